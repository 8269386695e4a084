/*
 * Edits one NF-e: the header in a dataset handed in by the caller, the items in cdsItem.
 * doNovaNfe() and doAbrirNfe() prepare the header and run the window, whose first showEvent loads
 * the lists and items and binds the controls. From then on a calculation stores the controls in
 * the header, lets a service change the datasets and shows the header again, so nothing typed is
 * lost. Items are added, changed and removed in memory, and doGravar() writes them with the
 * header. fMostrando and the suspended client search keep programmatic filling from passing for
 * typing.
 */
#include "TfrmNfeCadastro.h"

#include "TCampoData.h"
#include "TCampoLista.h"
#include "TCampoNumerico.h"
#include "TLayoutFormulario.h"
#include "TModeloGrade.h"
#include "TPesquisaRapida.h"
#include "TfrmNfeCadastroProduto.h"
#include "core/ERecusaCampo.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TTransacao.h"
#include "data/TdmDados.h"
#include "nfe/TServiceNfeCadastro.h"
#include "nfe/TServiceNfeItem.h"
#include "registries/TServiceCliente.h"
#include "registries/TServiceProduto.h"
#include "registries/forms/TGrupoOpcoes.h"
#include "registries/forms/THelperControles.h"
#include "registries/forms/THelperMascara.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The item grid: "Não existem produtos" when it is empty.
class TGradeItens : public QTableView
{
public:
    using QTableView::QTableView;

protected:
    // The base paints first, since the message has to lie on top of the empty grid. The painter
    // opens on the viewport, because a scroll area such as QTableView draws its contents there and
    // not on the view itself.
    void paintEvent(QPaintEvent* aEvento) override
    {
        QTableView::paintEvent(aEvento);
        if (model() && model()->rowCount() == 0) {
            QPainter p(viewport());
            p.setPen(QColor(120, 120, 120));
            p.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("Não existem produtos"));
        }
    }
};

QString Moeda(double aValor) { return TModeloGrade::doMoeda(aValor, 2); }

} // namespace

// Only builds widgets and connections. The lists, the items and the field bindings wait for the
// first showEvent, so fInserindo and SomenteLeitura can still be set between construction and
// exec().
TfrmNfeCadastro::TfrmNfeCadastro(TClientDataSet& aCabecalho, QWidget* aPai)
    : TfrmPadraoCadastro(aCabecalho, QStringLiteral("NOTA FISCAL ELETRÔNICA"), aPai)
{
    setObjectName(QStringLiteral("frmNfeCadastro"));
    auto* conteudo = new QWidget(this);
    auto* raiz = new QVBoxLayout(conteudo);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(doCriaCabecalho());

    pgcPaginas = new QTabWidget(conteudo);
    pgcPaginas->setObjectName(QStringLiteral("pgcPaginas"));
    pgcPaginas->addTab(doCriaPaginaProdutos(), QStringLiteral("Produtos"));
    pgcPaginas->addTab(doCriaPaginaTransportadora(), QStringLiteral("Transportadora"));
    pgcPaginas->addTab(doCriaPaginaInfComplementar(), QStringLiteral("Inf. Complementar"));
    pgcPaginas->addTab(doCriaPaginaReferenciadas(), QStringLiteral("NF-e Referênciada"));
    pgcPaginas->addTab(doCriaPaginaOutrasInformacoes(), QStringLiteral("Outras Informações"));
    pgcPaginas->addTab(doCriaPaginaTotalizadores(), QStringLiteral("Totalizadores"));
    raiz->addWidget(pgcPaginas, 1);
    fFormulario->addRow(conteudo);

    // Has to follow doCriaCabecalho(), which creates the CLIENTE box that the search attaches to.
    doCriaPesquisaCliente();

    // A QShortcut works for the whole window, so Insert adds a product from whichever tab or field
    // has the focus. It calls the same slot as the button but is not disabled along with it, which
    // is why the slot tests fSomenteLeitura itself.
    auto* incluir = new QShortcut(QKeySequence(Qt::Key_Insert), this);
    connect(incluir, &QShortcut::activated, this, &TfrmNfeCadastro::sSpeedButton4Click);

    // The callback reads the header when it runs, not when it is assigned, so a new item takes the
    // number, series and environment that the header holds at that moment.
    cdsItem.OnNewRecord = [this](TClientDataSet& aItens) {
        const auto valor = [this](const char* aCampo) { return dts.FieldByName(QLatin1String(aCampo)).Value(); };
        TServiceNfeCadastroProduto::doNovoItem(aItens, IdEmpresa(), valor("NUMERO").toInt(), valor("SERIE").toInt(),
            valor("AMBIENTE").toString().trimmed());
    };
    // doAbreItem() runs the item window through this function and compares the result with
    // QDialog::Accepted. A replacement must therefore return a dialog code too.
    fExecutarItem = [](TfrmNfeCadastroProduto& aJanela) { return aJanela.exec(); };
    // the height follows the layout: a window shorter than its fields would squeeze them until unreadable
    setMinimumWidth(1180);
}

QWidget* TfrmNfeCadastro::doCriaPaginaInfComplementar()
{
    auto* pagina = new QWidget(pgcPaginas);
    pagina->setObjectName(QStringLiteral("tabInfComplementar"));
    auto* l = new QVBoxLayout(pagina);
    MENSAGEM = new TCampoLista(pagina);
    MENSAGEM->setObjectName(QStringLiteral("MENSAGEM"));
    MENSAGEM->setPlaceholderText(QStringLiteral("Selecione uma mensagem pré-cadastrada"));
    MENSAGEM->setToolTip(QStringLiteral("Selecione uma mensagem pré-cadastrada: ela é acrescentada ao texto"));
    // activated is emitted for a choice made by the user, not for setCurrentIndex(), so filling
    // and resetting the list in doCarregaLookups() adds no text to the NF-e.
    connect(MENSAGEM, &QComboBox::activated, this, &TfrmNfeCadastro::MENSAGEMClick);
    INFO_COMPLEMENTAR = new QPlainTextEdit(pagina);
    INFO_COMPLEMENTAR->setObjectName(QStringLiteral("INFO_COMPLEMENTAR"));
    l->addWidget(new QLabel(QStringLiteral("Selecione uma mensagem pré-cadastrada"), pagina));
    l->addWidget(MENSAGEM);
    l->addWidget(new QLabel(QStringLiteral("Informações Complementares"), pagina));
    l->addWidget(INFO_COMPLEMENTAR, 1);
    return pagina;
}

QWidget* TfrmNfeCadastro::doCriaPaginaReferenciadas()
{
    auto* pagina = new QWidget(pgcPaginas);
    pagina->setObjectName(QStringLiteral("tabNfeReferenciada"));
    auto* l = new QVBoxLayout(pagina);
    NOTAS_REFERENCIADAS = new QPlainTextEdit(pagina);
    NOTAS_REFERENCIADAS->setObjectName(QStringLiteral("NOTAS_REFERENCIADAS"));
    const QString dica = QStringLiteral("Chave de Acesso NF-e Referenciada separadas por \",\" vírgula. (Casos de "
                                        "NF-e Complementar ou NF-e de Devolução ou SAT CF-e Referenciado)");
    NOTAS_REFERENCIADAS->setToolTip(dica);
    auto* rotulo = new QLabel(dica, pagina);
    rotulo->setWordWrap(true);
    l->addWidget(rotulo);
    l->addWidget(NOTAS_REFERENCIADAS, 1);
    return pagina;
}

QWidget* TfrmNfeCadastro::doCriaPaginaOutrasInformacoes()
{
    auto* pagina = new QWidget(pgcPaginas);
    pagina->setObjectName(QStringLiteral("tabOutrasInformacoes"));
    auto* g = new QGridLayout(pagina);
    cmbTipoAtendimento = new TCampoLista(pagina);
    cmbTipoAtendimento->setObjectName(QStringLiteral("cmbTipoAtendimento"));
    const QStringList atendimentos = { QStringLiteral("0 - Não se aplica"), QStringLiteral("1 - Operação Presencial"),
        QStringLiteral("2 - Operação NÂO Presencial, pela INTERNET"),
        QStringLiteral("3 - Operação NÂO Presencial, pela TELEATENDIMENTO"),
        QStringLiteral("4 - Operação NÂO Presencial, OUTROS") };
    // The loop index becomes the value kept with the caption, so the order of the list matters:
    // the TELEATENDIMENTO caption is at index 3 and gets 3, the digit it starts with. A caption
    // inserted in the middle would shift the values of those after it.
    for (int i = 0; i < atendimentos.size(); ++i)
        cmbTipoAtendimento->doAdicionar(atendimentos.at(i), i);
    DATA_PREVISAO = new TCampoData(false, pagina);
    DATA_PREVISAO->setObjectName(QStringLiteral("DATA_PREVISAO"));
    DATA_PREVISAO->setToolTip(QStringLiteral("* Deve ser maior ou igual a Data de Emissão"));
    Celula(g, 0, 0, QStringLiteral("Tipo de Atendimento"), cmbTipoAtendimento, 2);
    Celula(g, 0, 2, QStringLiteral("Data Previsão Entrega"), DATA_PREVISAO);
    g->addWidget(new QLabel(QStringLiteral("* Deve ser maior ou igual a Data de Emissão"), pagina), 0, 3);
    auto* guia = new QGroupBox(QStringLiteral("Guia de Trânsito Animal"), pagina);
    guia->setObjectName(QStringLiteral("grpGuia"));
    auto* gg = new QGridLayout(guia);
    cmbTipoGuia = new TCampoLista(guia);
    cmbTipoGuia->setObjectName(QStringLiteral("cmbTipoGuia"));
    const QStringList guias = { QStringLiteral("tpgNenhum"), QStringLiteral("tpgGTA"), QStringLiteral("tpgTTA"),
        QStringLiteral("tpgDTA"), QStringLiteral("tpgATV"), QStringLiteral("tpgPTV"), QStringLiteral("tpgGTV"),
        QStringLiteral("tpgGuiaFlorestal") };
    // Here too the position is the value, from 0 for tpgNenhum to 7 for tpgGuiaFlorestal. New
    // types belong at the end, or the values already stored would point at other captions.
    for (int i = 0; i < guias.size(); ++i)
        cmbTipoGuia->doAdicionar(guias.at(i), i);
    // The three guide boxes have no member pointer. doVinculaCampos() finds them by object name,
    // so the name must stay the same in both places.
    auto* ufGuia = new QLineEdit(guia);
    ufGuia->setObjectName(QStringLiteral("UF_GUIA"));
    auto* serieGuia = new QLineEdit(guia);
    serieGuia->setObjectName(QStringLiteral("SERIE_GUIA"));
    auto* numeroGuia = new QLineEdit(guia);
    numeroGuia->setObjectName(QStringLiteral("N_GUIA"));
    Celula(gg, 0, 0, QStringLiteral("Tipo de Guia"), cmbTipoGuia);
    Celula(gg, 0, 1, QStringLiteral("UF Guia"), ufGuia);
    Celula(gg, 0, 2, QStringLiteral("Série da Guia"), serieGuia);
    Celula(gg, 0, 3, QStringLiteral("Nº da Guia"), numeroGuia);
    g->addWidget(guia, 1, 0, 1, 4);
    g->setRowStretch(2, 1);
    return pagina;
}

// client search in the CLIENTE box
void TfrmNfeCadastro::doCriaPesquisaCliente()
{
    // The first callback queries into cdsCliente as the user types and the second takes the chosen
    // row. Both report their own exceptions, because an exception must not travel through Qt's
    // event handling. The first one also uses fPesquisa, which is assigned only when this
    // constructor returns, so the search cannot run during construction.
    fPesquisa = new TPesquisaRapida(
        CLIENTE, this, cdsCliente,
        { { QStringLiteral("NOME"), QStringLiteral("Nome") },
            { QStringLiteral("CNPJ_CPF"), QStringLiteral("CNPJ/CPF"),
                [](const QVariant& v) {
                    return THelperMascara::doFormata(TMascara::tmCnpjCpf, v.toString().trimmed());
                } },
            { QStringLiteral("UF"), QStringLiteral("UF") } },
        { 300, 150, 40 },
        [this](const QString& aTexto) {
            try {
                TServiceCliente::doPesquisaAutoComplete(aTexto, cdsCliente, fPesquisa->Limite());
            } catch (const std::exception& e) {
                doMostraErro(e);
            }
        },
        [this] {
            try {
                doCarregaCliente();
            } catch (const std::exception& e) {
                doMostraErro(e);
            }
        });
    fPesquisa->Grade()->setObjectName(QStringLiteral("grdCliente"));
    // a name typed over the chosen client is no longer that client
    connect(CLIENTE, &QLineEdit::textEdited, this, [this] {
        // The first keystroke clears ID_PESSOA and leaves the name alone; later ones find it null
        // and do nothing. While the window fills itself the flag keeps the stored client linked.
        if (!fMostrando)
            if (TField* p = dts.FindField(QStringLiteral("ID_PESSOA")); p && !p->IsNull()) {
                // A dataset that is merely browsing has to enter edit mode before a field can
                // change.
                if (dts.State() == TDataSetState::dsBrowse)
                    dts.Edit();
                p->Clear();
            }
    });
}

// findChildren() searches the whole widget tree, so it also reaches models that belong to a grid,
// such as fModeloItens, whose parent is grdItens.
TfrmNfeCadastro::~TfrmNfeCadastro()
{
    // The grids' models listen to datasets that are members of this window: they go while those still exist
    // (the widgets themselves are deleted by the base after the members).
    qDeleteAll(findChildren<TModeloGrade*>());
}

// Lays the header out on a grid of nine columns and fills the member pointers that the rest of the
// window uses. The widget is created without a parent; the constructor's layout adopts it, and the
// window deletes it from then on.
QWidget* TfrmNfeCadastro::doCriaCabecalho()
{
    auto* w = new QWidget();
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    NUMERO = new QLineEdit(w);
    NUMERO->setObjectName(QStringLiteral("NUMERO"));
    NUMERO->setReadOnly(true);
    // With ClickFocus the Tab key skips the number, yet it can still be clicked, selected and
    // copied.
    NUMERO->setFocusPolicy(Qt::ClickFocus);
    SERIE = new QLineEdit(w);
    SERIE->setObjectName(QStringLiteral("SERIE"));
    SERIE->setReadOnly(true);
    SERIE->setFocusPolicy(Qt::ClickFocus);
    DT_EMISSAO = new TCampoData(true, w);
    DT_EMISSAO->setObjectName(QStringLiteral("DT_EMISSAO"));
    DTHR_SAIDA = new TCampoData(true, w);
    DTHR_SAIDA->setObjectName(QStringLiteral("DTHR_SAIDA"));
    NATUREZA_OPERACAO = new TCampoLista(w);
    NATUREZA_OPERACAO->setObjectName(QStringLiteral("NATUREZA_OPERACAO"));
    NATUREZA_OPERACAO->setPlaceholderText(QStringLiteral("Escolha a natureza da operação"));
    lblTotalNfe = new QLabel(QStringLiteral("R$ 0,00"), w);
    lblTotalNfe->setObjectName(QStringLiteral("lblTotalNfe"));
    lblTotalNfe->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTotalNfe->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: bold; color: rgb(20,58,116);"));
    lblTotalNfe->setToolTip(QStringLiteral("Total da NF-e"));
    Celula(g, 0, 0, QStringLiteral("Número"), NUMERO);
    Celula(g, 0, 1, QStringLiteral("Série"), SERIE);
    Celula(g, 0, 2, QStringLiteral("Emissão"), DT_EMISSAO);
    Celula(g, 0, 3, QStringLiteral("Saída"), DTHR_SAIDA);
    Celula(g, 0, 4, QStringLiteral("Natureza da Operação"), NATUREZA_OPERACAO, 3);
    g->addWidget(lblTotalNfe, 0, 7, 1, 2);

    CLIENTE = new QLineEdit(w);
    CLIENTE->setObjectName(QStringLiteral("CLIENTE"));
    CLIENTE->setPlaceholderText(QStringLiteral("Digite o nome ou o CNPJ/CPF do cliente e escolha na lista"));
    CLIENTE->setToolTip(QStringLiteral("Digite parte do nome ou do CNPJ/CPF; ↓ ou Enter vão para a lista, Enter "
                                       "escolhe; duplo clique mostra todos"));
    MEIO_PAGAMENTO = new TCampoLista(w);
    MEIO_PAGAMENTO->setObjectName(QStringLiteral("MEIO_PAGAMENTO"));
    CONSUMIDOR_FINAL = new QCheckBox(QStringLiteral("Consumidor Final"), w);
    CONSUMIDOR_FINAL->setObjectName(QStringLiteral("CONSUMIDOR_FINAL"));
    USAR_ENDERECO_ENTREGA = new QCheckBox(QStringLiteral("Usar Endereço de Entrega"), w);
    USAR_ENDERECO_ENTREGA->setObjectName(QStringLiteral("USAR_ENDERECO_ENTREGA"));
    PEDIDO = new QLineEdit(w);
    PEDIDO->setObjectName(QStringLiteral("PEDIDO"));
    Celula(g, 1, 0, QStringLiteral("Cliente"), CLIENTE, 4);
    Celula(g, 1, 4, QStringLiteral("Meio de Pagamento"), MEIO_PAGAMENTO, 2);
    Celula(g, 1, 6, QStringLiteral("Nº Pedido (opcional)"), PEDIDO);
    auto* marcas = new QWidget(w);
    auto* lm = new QVBoxLayout(marcas);
    lm->setContentsMargins(0, 0, 0, 0);
    lm->addWidget(CONSUMIDOR_FINAL);
    lm->addWidget(USAR_ENDERECO_ENTREGA);
    g->addWidget(marcas, 1, 7, 1, 2);

    TIPO_OPERACAO = new TGrupoOpcoes(QStringLiteral("Tipo"), 2, w);
    TIPO_OPERACAO->setObjectName(QStringLiteral("TIPO_OPERACAO"));
    TIPO_OPERACAO->doAdiciona(QStringLiteral("Entrada"), 0);
    TIPO_OPERACAO->doAdiciona(QStringLiteral("Saída"), 1);
    DESTINO_OPERACAO = new TGrupoOpcoes(QStringLiteral("Destino da Operação"), 1, w);
    DESTINO_OPERACAO->setObjectName(QStringLiteral("DESTINO_OPERACAO"));
    DESTINO_OPERACAO->doAdiciona(QStringLiteral("Dentro do Estado"), 0);
    DESTINO_OPERACAO->doAdiciona(QStringLiteral("Fora do Estado"), 1);
    FINALIDADE = new TGrupoOpcoes(QStringLiteral("Finalidade"), 2, w);
    FINALIDADE->setObjectName(QStringLiteral("FINALIDADE"));
    // The number beside a caption is the value of that option, not its position: this group starts
    // at 1, while Tipo and Destino start at 0.
    FINALIDADE->doAdiciona(QStringLiteral("Normal"), 1);
    FINALIDADE->doAdiciona(QStringLiteral("Complementar"), 2);
    FINALIDADE->doAdiciona(QStringLiteral("Ajuste"), 3);
    FINALIDADE->doAdiciona(QStringLiteral("Devolução"), 4);
    FORMA_PAGAMENTO = new TGrupoOpcoes(QStringLiteral("Forma de Pagamento"), 1, w);
    FORMA_PAGAMENTO->setObjectName(QStringLiteral("FORMA_PAGAMENTO"));
    FORMA_PAGAMENTO->doAdiciona(QStringLiteral("À Vista"), 0);
    FORMA_PAGAMENTO->doAdiciona(QStringLiteral("À Prazo"), 1);
    MODALIDADE_FRETE = new TGrupoOpcoes(QStringLiteral("Frete por Conta"), 3, w);
    MODALIDADE_FRETE->setObjectName(QStringLiteral("MODALIDADE_FRETE"));
    const QList<QPair<QString, int>> fretes
        = { { QStringLiteral("0 - Emitente (CIF)"), 0 }, { QStringLiteral("1 - Destinatário (FOB)"), 1 },
              { QStringLiteral("2 - Terceiros"), 2 }, { QStringLiteral("3 - Remetente"), 3 },
              { QStringLiteral("4 - Destinatário"), 4 }, { QStringLiteral("9 - Sem Frete"), 9 } };
    // The values have a gap: "9 - Sem Frete" is the sixth entry but carries 9, so the list
    // position cannot stand in for the value.
    for (const auto& [caption, valor] : fretes)
        MODALIDADE_FRETE->doAdiciona(caption, valor);
    auto* grupos = new QHBoxLayout();
    grupos->addWidget(TIPO_OPERACAO);
    grupos->addWidget(DESTINO_OPERACAO);
    grupos->addWidget(FINALIDADE);
    grupos->addWidget(FORMA_PAGAMENTO);
    grupos->addWidget(MODALIDADE_FRETE, 1);
    g->addLayout(grupos, 2, 0, 1, 9);
    // Columns 4 to 6 get weight 2 and the other six weight 1, 12 in all. Natureza da Operação
    // spans those three columns and so takes 6 of 12, half of the stretch.
    for (int c = 0; c < 9; ++c)
        g->setColumnStretch(c, c >= 4 && c <= 6 ? 2 : 1);
    return w;
}

// Builds the item grid over cdsItem and routes its mouse actions to doEditarItem() and
// doExcluirItem(). Enter and Delete reach the same two methods through eventFilter().
QWidget* TfrmNfeCadastro::doCriaPaginaProdutos()
{
    auto* pagina = new QWidget();
    pagina->setObjectName(QStringLiteral("tabProdutos"));
    auto* l = new QVBoxLayout(pagina);
    auto* barra = new QHBoxLayout();
    sSpeedButton4 = new QPushButton(QStringLiteral("+ INCLUIR PRODUTO [Insert]"), pagina);
    sSpeedButton4->setObjectName(QStringLiteral("sSpeedButton4"));
    sSpeedButton4->setAutoDefault(false);
    sSpeedButton4->setToolTip(QStringLiteral("Incluir um produto na NF-e (Insert)"));
    sSpeedButton4->setStyleSheet(QStringLiteral("background: rgb(41,128,185); color: white; font-weight: bold; "
                                                "padding: 6px 16px; border: none;"));
    connect(sSpeedButton4, &QPushButton::clicked, this, &TfrmNfeCadastro::sSpeedButton4Click);
    barra->addWidget(sSpeedButton4);
    barra->addWidget(new QLabel(QStringLiteral("Enter altera o item da linha, Delete exclui"), pagina));
    barra->addStretch();
    l->addLayout(barra);

    grdItens = new TGradeItens(pagina);
    grdItens->setObjectName(QStringLiteral("grdItens"));
    // The first two columns have no field; they act as buttons and are found by name in the click
    // handler. The product code is padded to three digits, so 7 shows as 007 while 1234 stays
    // whole. Quantity and unit price show four decimals, discount and total two.
    fModeloItens = new TModeloGrade(cdsItem,
        { { QString(), QStringLiteral("Editar"), {}, Qt::AlignCenter, QStringLiteral("Editar") },
            { QString(), QStringLiteral("Excluir"), {}, Qt::AlignCenter, QStringLiteral("Excluir") },
            { QStringLiteral("ID_PRODUTO"), QStringLiteral("Código"),
                [](const QVariant& v) { return QStringLiteral("%1").arg(v.toLongLong(), 3, 10, QLatin1Char('0')); },
                Qt::AlignCenter },
            { QStringLiteral("DESCRICAO"), QStringLiteral("Produto") },
            { QStringLiteral("CFOP"), QStringLiteral("CFOP"), {}, Qt::AlignCenter },
            { QStringLiteral("QUANTIDADE"), QStringLiteral("Qtde"),
                [](const QVariant& v) { return TModeloGrade::doNumero(v, 4); }, Qt::AlignRight | Qt::AlignVCenter },
            { QStringLiteral("VL_UNITARIO"), QStringLiteral("Vl. Unit."),
                [](const QVariant& v) { return TModeloGrade::doMoeda(v, 4); }, Qt::AlignRight | Qt::AlignVCenter },
            { QStringLiteral("VL_DESCONTO"), QStringLiteral("Vl. Desc."),
                [](const QVariant& v) { return TModeloGrade::doMoeda(v, 2); }, Qt::AlignRight | Qt::AlignVCenter },
            { QStringLiteral("VL_TOTAL"), QStringLiteral("Vl. Total"),
                [](const QVariant& v) { return TModeloGrade::doMoeda(v, 2); }, Qt::AlignRight | Qt::AlignVCenter } },
        grdItens);
    grdItens->setModel(fModeloItens);
    grdItens->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdItens->setSelectionMode(QAbstractItemView::SingleSelection);
    grdItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdItens->verticalHeader()->hide();
    grdItens->verticalHeader()->setDefaultSectionSize(26);
    // One width per column, in the order of the model above. The 0 leaves out column 3, the
    // product description, which stretches over the remaining space. A column added to the model
    // needs an entry here, a new loop limit and a check of that index 3.
    const int larguras[] = { 64, 64, 70, 0, 60, 100, 130, 110, 120 };
    for (int i = 0; i < 9; ++i)
        if (larguras[i] > 0)
            grdItens->setColumnWidth(i, larguras[i]);
    grdItens->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    grdItens->installEventFilter(this);
    connect(grdItens, &QTableView::clicked, this, [this](const QModelIndex& aIndice) {
        if (aIndice.column() == fModeloItens->doColunaBotao(QStringLiteral("Editar")))
            doEditarItem(aIndice.row());
        else if (aIndice.column() == fModeloItens->doColunaBotao(QStringLiteral("Excluir")))
            doExcluirItem(aIndice.row());
    });
    // Columns 0 and 1 are left out because a double click also emits clicked, which already acts
    // on the buttons. Without the test, a double click on Excluir would go on to open an item for
    // editing.
    connect(grdItens, &QTableView::doubleClicked, this, [this](const QModelIndex& aIndice) {
        if (aIndice.column() > 1)
            doEditarItem(aIndice.row());
    });
    l->addWidget(grdItens, 1);
    return pagina;
}

QWidget* TfrmNfeCadastro::doCriaPaginaTransportadora()
{
    auto* pagina = new QWidget();
    pagina->setObjectName(QStringLiteral("tabTransportadora"));
    auto* g = new QGridLayout(pagina);
    TRANSPORTADORA = new TCampoLista(pagina);
    TRANSPORTADORA->setObjectName(QStringLiteral("TRANSPORTADORA"));
    Celula(g, 0, 0, QStringLiteral("Transportadora"), TRANSPORTADORA, 4);
    int c = 0;
    // Only the first entry spells out std::tuple; that fixes the element type of the list for the
    // entries after it. The same string names the widget here and the header field in
    // doVinculaCampos(), which looks the box up by that name.
    for (const auto& [nome, rotulo, tamanho] :
        { std::tuple { "VOL_ESPECIE", "Espécie", 60 }, { "VOL_MARCA", "Marca", 60 }, { "VOL_NUMERO", "Número", 60 } }) {
        auto* e = new QLineEdit(pagina);
        e->setObjectName(QLatin1String(nome));
        e->setMaxLength(tamanho);
        THelperControles::doMaiusculas(e);
        Celula(g, 1, c++, QString::fromUtf8(rotulo), e);
    }
    auto* quantidade = new TCampoNumerico(0, pagina);
    quantidade->setObjectName(QStringLiteral("VOL_QUANTIDADE"));
    Celula(g, 1, 3, QStringLiteral("Quantidade"), quantidade);
    auto* bruto = new TCampoNumerico(3, pagina);
    bruto->setObjectName(QStringLiteral("VOL_PESOBRUTO"));
    auto* liquido = new TCampoNumerico(3, pagina);
    liquido->setObjectName(QStringLiteral("VOL_PESOLIQUIDO"));
    Celula(g, 2, 0, QStringLiteral("Peso Bruto"), bruto);
    Celula(g, 2, 1, QStringLiteral("Peso Líquido"), liquido);
    auto* placa = new QLineEdit(pagina);
    placa->setObjectName(QStringLiteral("CARRO_PLACA"));
    // The plate length of 8 appears again as Tamanho(8) in doVinculaCampos(); the same holds for
    // RNTC with 20 and the plate's UF with 2. Change both together, or the box and its binding
    // disagree.
    placa->setMaxLength(8);
    THelperControles::doMaiusculas(placa);
    auto* rntc = new QLineEdit(pagina);
    rntc->setObjectName(QStringLiteral("RNTC"));
    rntc->setMaxLength(20);
    auto* uf = new QLineEdit(pagina);
    uf->setObjectName(QStringLiteral("CARRO_PLACA_UF"));
    uf->setMaxLength(2);
    THelperControles::doMaiusculas(uf);
    uf->setToolTip(QStringLiteral("* Não informar UF para placas Mercosul"));
    Celula(g, 3, 0, QStringLiteral("Placa do Veículo"), placa);
    Celula(g, 3, 1, QStringLiteral("RNTC"), rntc);
    Celula(g, 3, 2, QStringLiteral("UF da Placa"), uf);
    g->addWidget(new QLabel(QStringLiteral("* Não informar UF para placas Mercosul"), pagina), 3, 3, Qt::AlignBottom);
    g->setRowStretch(4, 1);
    return pagina;
}

// Builds the totals tab: four groups of read-only figures and, below them, the buttons that
// recalculate, clear or share out the discount. The figures are bound to header fields, so they
// change when a calculation updates the header and doMostraRegistro() shows it again.
QWidget* TfrmNfeCadastro::doCriaPaginaTotalizadores()
{
    auto* pagina = new QWidget();
    pagina->setObjectName(QStringLiteral("tabTotalizadores"));
    auto* l = new QGridLayout(pagina);
    const auto grupo = [&](const QString& aTitulo, std::initializer_list<std::pair<const char*, const char*>> aCampos,
                           int aLinha, int aColuna) {
        auto* box = new QGroupBox(aTitulo, pagina);
        auto* g = new QGridLayout(box);
        int i = 0;
        for (const auto& [campo, rotulo] : aCampos) {
            auto* e = new TCampoNumerico(2, box);
            // The object name is the header field's name. doVinculaCampos() repeats these names to
            // find the boxes, so a total added here needs an entry there as well.
            e->setObjectName(QLatin1String(campo));
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::ClickFocus);
            // Three figures per row: i = 4 goes to row 1, column 1. In the group of seven,
            // VL_TOTAL_NF has i = 6 and starts the third row.
            Celula(g, i / 3, i % 3, QString::fromUtf8(rotulo), e);
            ++i;
        }
        l->addWidget(box, aLinha, aColuna);
    };
    grupo(QStringLiteral("Total ICMS"),
        { { "VL_BASE_ICMS", "B.C. ICMS" }, { "VL_ICMS", "Vl. ICMS" }, { "VL_BASE_ICMS_ST", "B.C. ICMS ST" },
            { "VL_ICMS_ST", "Vl. ICMS ST" }, { "V_ICMS_UF_REMET", "ICMS UF Remet." },
            { "V_ICMS_UF_DEST", "ICMS UF Dest." } },
        0, 0);
    grupo(QStringLiteral("Outros Impostos"),
        { { "VL_PIS", "Vl. PIS" }, { "VL_COFINS", "Vl. COFINS" }, { "VL_IPI", "Vl. IPI" },
            { "VL_IPI_DEVOLUCAO", "Vl. IPI Devolvido" } },
        0, 1);
    grupo(QStringLiteral("Totalizadores NF-e"),
        { { "VL_PRODUTOS", "Vl. Produtos" }, { "VL_DESCONTO", "Vl. Desconto" }, { "VL_SEGURO", "Vl. Seguro" },
            { "VL_FRETE", "Vl. Frete" }, { "VL_OUTRAS", "Outras Despesas" }, { "VL_APROXI_IMPOSTO", "Total Lei 12741" },
            { "VL_TOTAL_NF", "Total NF-e" } },
        1, 0);
    grupo(QStringLiteral("Reforma Tributária"),
        { { "IBSCBS_V_BC", "B.C. IBS/CBS" }, { "IBSCBS_V_IBS_MUN", "IBS Mun." }, { "IBSCBS_V_IBS_UF", "IBS UF" },
            { "IBSCBS_V_CBS", "CBS" } },
        1, 1);
    auto* botoes = new QHBoxLayout();
    btnRecalcularTotalizador = new QPushButton(QStringLiteral("RECALCULAR TOTALIZADOR"), pagina);
    btnRecalcularTotalizador->setObjectName(QStringLiteral("btnRecalcularTotalizador"));
    btnRecalcularTotalizador->setAutoDefault(false);
    connect(btnRecalcularTotalizador, &QPushButton::clicked, this, [this] {
        try {
            doCalculaTotalItens(true);
        } catch (const std::exception& e) {
            doMostraErro(e);
        }
    });
    btnZerarDescontos = new QPushButton(QStringLiteral("ZERAR DESCONTOS NOS ITENS"), pagina);
    btnZerarDescontos->setObjectName(QStringLiteral("btnZerarDescontos"));
    btnZerarDescontos->setAutoDefault(false);
    connect(btnZerarDescontos, &QPushButton::clicked, this, [this] {
        try {
            // Clearing touches the items only, so the header totals have to be recalculated
            // afterwards, or they would still carry the old discount.
            doZerarDescontoItens();
            doCalculaTotalItens(true);
        } catch (const std::exception& e) {
            doMostraErro(e);
        }
    });
    // This box is not bound to a header field. Its number is read when doRatearDesconto() runs,
    // and the discount reaches the header through the items and their totals.
    edtDescontoRateio = new TCampoNumerico(2, pagina);
    edtDescontoRateio->setObjectName(QStringLiteral("edtDescontoRateio"));
    edtDescontoRateio->setToolTip(QStringLiteral("Desconto da NF-e a ratear entre os itens, proporcional ao valor de "
                                                 "cada um"));
    btnRatearDesconto = new QPushButton(QStringLiteral("RATEAR DESCONTO NOS ITENS"), pagina);
    btnRatearDesconto->setObjectName(QStringLiteral("btnRatearDesconto"));
    btnRatearDesconto->setAutoDefault(false);
    connect(btnRatearDesconto, &QPushButton::clicked, this, &TfrmNfeCadastro::doRatearDesconto);
    botoes->addWidget(btnRecalcularTotalizador);
    botoes->addWidget(btnZerarDescontos);
    botoes->addStretch();
    botoes->addWidget(new QLabel(QStringLiteral("Desconto da NF-e R$"), pagina));
    botoes->addWidget(edtDescontoRateio);
    botoes->addWidget(btnRatearDesconto);
    l->addLayout(botoes, 2, 0, 1, 2);
    l->setRowStretch(3, 1);
    return pagina;
}

// Ties the controls to the header fields, with the label used in messages and the size limit. Runs
// once, in the first showEvent, after the lists are loaded, so a stored code can find its entry.
// Boxes without a member pointer are looked up by object name, and a misspelt name would hand a
// null widget to doVincula().
void TfrmNfeCadastro::doVinculaCampos()
{
    // declaration order = Tab order
    doVincula(NATUREZA_OPERACAO, QStringLiteral("ID_NATOPERACAO")).Rotulo(QStringLiteral("NATUREZA DA OPERAÇÃO"));
    doVincula(CLIENTE, QStringLiteral("NOME")).Rotulo(QStringLiteral("CLIENTE")).Tamanho(150);
    doVincula(MEIO_PAGAMENTO, QStringLiteral("MEIO_PAGAMENTO"));
    doVincula(PEDIDO, QStringLiteral("PEDIDO")).Tamanho(60);
    doVincula(CONSUMIDOR_FINAL, QStringLiteral("CLIENTE_CONSUMIDOR_FINAL"));
    doVincula(USAR_ENDERECO_ENTREGA, QStringLiteral("USAR_ENDERECO_ENTREGA"));
    doVincula(TIPO_OPERACAO, QStringLiteral("TIPO_NFE"));
    doVincula(DESTINO_OPERACAO, QStringLiteral("DESTINO_OPERACAO"));
    doVincula(FINALIDADE, QStringLiteral("FINALIDADE"));
    doVincula(FORMA_PAGAMENTO, QStringLiteral("FORMA_PAGAMENTO"));
    doVincula(MODALIDADE_FRETE, QStringLiteral("TIPOFRETE"));
    doVincula(DT_EMISSAO, QStringLiteral("DT_EMISSAO")).Rotulo(QStringLiteral("EMISSÃO"));
    doVincula(DTHR_SAIDA, QStringLiteral("DTHR_SAIDA")).Rotulo(QStringLiteral("SAÍDA"));
    doVincula(NUMERO, QStringLiteral("NUMERO"));
    doVincula(SERIE, QStringLiteral("SERIE"));
    doVincula(TRANSPORTADORA, QStringLiteral("ID_TRANSPORTADORA")).SempreGravar();
    for (const auto& [nome, tamanho] : { std::pair { "VOL_ESPECIE", 60 }, { "VOL_MARCA", 60 }, { "VOL_NUMERO", 60 } })
        doVincula(findChild<QWidget*>(QLatin1String(nome)), QLatin1String(nome)).Tamanho(tamanho);
    for (const char* nome : { "VOL_QUANTIDADE", "VOL_PESOBRUTO", "VOL_PESOLIQUIDO" })
        doVincula(findChild<QWidget*>(QLatin1String(nome)), QLatin1String(nome));
    doVincula(findChild<QWidget*>(QStringLiteral("CARRO_PLACA")), QStringLiteral("CARRO_PLACA"))
        .Rotulo(QStringLiteral("PLACA DO VEÍCULO"))
        .Tamanho(8);
    doVincula(findChild<QWidget*>(QStringLiteral("RNTC")), QStringLiteral("RNTC")).Tamanho(20);
    doVincula(findChild<QWidget*>(QStringLiteral("CARRO_PLACA_UF")), QStringLiteral("CARRO_PLACA_UF"))
        .Rotulo(QStringLiteral("UF DA PLACA"))
        .Tamanho(2);
    doVincula(INFO_COMPLEMENTAR, QStringLiteral("OBSERVACAO"))
        .SempreGravar()
        .Rotulo(QStringLiteral("INFORMAÇÕES COMPLEMENTARES"));
    // An access key has 44 digits. With one comma between keys, 88 keys take 3959 characters and
    // fit; 89 would need 4004.
    doVincula(NOTAS_REFERENCIADAS, QStringLiteral("NFE_REFERENCIADA")).Tamanho(4000);
    doVincula(cmbTipoAtendimento, QStringLiteral("TIPO_ATENDIMENTO"));
    doVincula(DATA_PREVISAO, QStringLiteral("D_PREV_ENTREGA")).Rotulo(QStringLiteral("DATA PREVISÃO ENTREGA"));
    doVincula(cmbTipoGuia, QStringLiteral("TP_GUIA"));
    doVincula(findChild<QWidget*>(QStringLiteral("UF_GUIA")), QStringLiteral("UF_GUIA"))
        .Mascara(TMascara::tmMaiusculas)
        .Tamanho(2);
    doVincula(findChild<QWidget*>(QStringLiteral("SERIE_GUIA")), QStringLiteral("SERIE_GUIA")).Tamanho(9);
    doVincula(findChild<QWidget*>(QStringLiteral("N_GUIA")), QStringLiteral("N_GUIA")).Tamanho(9);
    // The 21 names repeat those of the four groups in doCriaPaginaTotalizadores(): six, four,
    // seven and four.
    for (const char* nome : { "VL_BASE_ICMS", "VL_ICMS", "VL_BASE_ICMS_ST", "VL_ICMS_ST", "V_ICMS_UF_REMET",
             "V_ICMS_UF_DEST", "VL_PIS", "VL_COFINS", "VL_IPI", "VL_IPI_DEVOLUCAO", "VL_PRODUTOS", "VL_DESCONTO",
             "VL_SEGURO", "VL_FRETE", "VL_OUTRAS", "VL_APROXI_IMPOSTO", "VL_TOTAL_NF", "IBSCBS_V_BC",
             "IBSCBS_V_IBS_MUN", "IBSCBS_V_IBS_UF", "IBSCBS_V_CBS" })
        doVincula(findChild<QWidget*>(QLatin1String(nome)), QLatin1String(nome));
}

// Gives 0 when there is no data module. doNovaNfe() and doAbrirNfe() refuse to open the window
// without a positive company id, so windows opened through them start with a real one.
int TfrmNfeCadastro::IdEmpresa() const
{
    TdmDados* dm = TdmDados::Instancia();
    return dm ? dm->fIdEmpresaEmissora : 0;
}

// Takes a snapshot of what the item calculation needs to know about the NF-e. The options are read
// from the controls and not from dts, so a choice counts even before it is stored in the header. A
// group with nothing selected gives a negative index, which becomes 0.
TContextoItemNfe TfrmNfeCadastro::Contexto() const
{
    TContextoItemNfe c;
    c.TipoNfe = std::max(0, TIPO_OPERACAO->ItemIndex());
    c.Finalidade = std::max(0, FINALIDADE->ItemIndex());
    c.Destino = std::max(0, DESTINO_OPERACAO->ItemIndex());
    c.ModalidadeFrete = std::max(0, MODALIDADE_FRETE->ItemIndex());
    if (TdmDados* dm = TdmDados::Instancia(); dm && dm->cdsEmissores.Active() && !dm->cdsEmissores.IsEmpty()) {
        const TField* crt = dm->cdsEmissores.FindField(QStringLiteral("CRT"));
        // An emitter whose CRT is null, or whose dataset has no such field, counts as 3. With no
        // emitter loaded at all this block is skipped and the defaults of TContextoItemNfe stay.
        c.CRT = crt && !crt->IsNull() ? crt->AsInteger() : 3;
        if (const TField* sn = dm->cdsEmissores.FindField(QStringLiteral("ALIQUOTA_SN")); sn && !sn->IsNull())
            c.AliquotaSN = sn->AsFloat();
    }
    // Depends on the CRT, so it has to come after the emitter has been read.
    c.Reforma = TServiceNfeCadastroProduto::IsPreencheTagsRTC(c.CRT);
    return c;
}

// EAbort means that the operation was given up on purpose, as doValidar() does on a read-only
// NF-e, so it shows no message.
void TfrmNfeCadastro::doMostraErro(const std::exception& aErro)
{
    if (dynamic_cast<const EAbort*>(&aErro))
        return;
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(aErro));
}

// Fills the four lists from the database. Must run before doVinculaCampos() and before the default
// message is looked for, since showEvent takes that message from cdsMensagem.
void TfrmNfeCadastro::doCarregaLookups()
{
    TServiceNfeCadastro::doConsultarNaturezas(cdsNatureza);
    NATUREZA_OPERACAO->doCarregar(cdsNatureza, QStringLiteral("ID_NATOPERACAO"), QStringLiteral("DESCRICAO"), false);
    // a fresh database has none: the box says where they are registered
    NATUREZA_OPERACAO->setPlaceholderText(NATUREZA_OPERACAO->count() == 0
            ? QStringLiteral("Nenhuma cadastrada: Cadastros Auxiliares > Natureza da Operação")
            : QStringLiteral("Escolha a natureza da operação"));
    TServiceNfeCadastro::doConsultarMeiosPagamento(cdsMeioPagamento);
    MEIO_PAGAMENTO->doCarregar(cdsMeioPagamento, QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"));
    TServiceNfeCadastro::doConsultarMensagens(cdsMensagem);
    MENSAGEM->doCarregar(cdsMensagem, QStringLiteral("DESCRICAO"), QStringLiteral("DESCRICAO"), false);
    // With no entry selected the box shows its placeholder and MENSAGEMClick() has nothing to add.
    MENSAGEM->setCurrentIndex(-1);
    TServiceNfeCadastro::doConsultarTransportadoras(cdsTransportadora);
    TRANSPORTADORA->clear();
    // NENHUMA goes in first because doAposCarregar() falls back to index 0 when the stored carrier
    // matches no entry.
    TRANSPORTADORA->doAdicionar(QStringLiteral("NENHUMA"), QString());
    // The columns are read by position, 1 for the caption and 0 for the value, so the order of the
    // columns in the carrier query matters here.
    for (int i = 0; i < cdsTransportadora.RecordCount(); ++i)
        TRANSPORTADORA->doAdicionar(cdsTransportadora.Valor(i, 1).toString().trimmed(), cdsTransportadora.Valor(i, 0));
}

void TfrmNfeCadastro::doCarregaItensNfe()
{
    // the items of this NF-e: its own environment (the emitter's may have changed since it was typed)
    const auto valor = [this](const char* aCampo) { return dts.FieldByName(QLatin1String(aCampo)).Value(); };
    // The environment stored in the header comes first. The emitter's current one is used only
    // when the header's is blank, as the items are searched by number, series, environment and
    // company together.
    QString ambiente = valor("AMBIENTE").toString().trimmed();
    if (ambiente.isEmpty())
        if (TdmDados* dm = TdmDados::Instancia(); dm && dm->cdsEmissores.Active() && !dm->cdsEmissores.IsEmpty())
            ambiente = dm->cdsEmissores.FieldByName(QStringLiteral("WS_TIPO_AMBIENTE")).AsString().trimmed();
    TServiceNfeItem::doConsultarItemNfe(
        valor("NUMERO").toInt(), valor("SERIE").toInt(), cdsItem, ambiente, IdEmpresa());
    // The list holds item numbers deleted since the last load. After a fresh load they are back in
    // cdsItem and must not be deleted by the next save.
    fItensExcluidos.clear();
}

// Prepares the window on its first showing: lists, default message, items, calculation resources,
// bindings, and then the base class with everything bound. Qt sends this event again whenever the
// window is shown anew; fPreparado sends those later ones straight to the base, so a second
// showing does not reload the items over what was typed.
void TfrmNfeCadastro::showEvent(QShowEvent* aEvento)
{
    if (!fPreparado) {
        fPreparado = true;
        fMostrando = true;
        try {
            pgcPaginas->setCurrentIndex(0);
            doCarregaLookups();
            if (TdmDados* dm = TdmDados::Instancia())
                dm->doLocalizaEmissor();
            // the default message starts a new NF-e (or one without any); a text already stored is never replaced
            const QString padrao = TServiceNfeCadastro::doMensagemPadrao(cdsMensagem);
            TField& observacao = dts.FieldByName(QStringLiteral("OBSERVACAO"));
            if (!padrao.isEmpty() && (fInserindo || observacao.IsNull() || observacao.AsString().trimmed().isEmpty())) {
                // The header may come here still browsing, for example when opened for reading,
                // and a field can only be set in edit mode.
                if (dts.State() == TDataSetState::dsBrowse)
                    dts.Edit();
                observacao.SetValue(padrao);
            }
            doCarregaItensNfe();
            fRecursos = TRecursosCalculo::doCarregar();
            doVinculaCampos();
        } catch (const std::exception& e) {
            doMostraErro(e);
        }
        // The base fills the controls during its own showEvent. The search is suspended meanwhile,
        // so that the client's name appearing in the box does not start a query or open the list.
        fPesquisa->SetSuspensa(true);
        TfrmPadraoCadastro::showEvent(aEvento);
        fPesquisa->SetSuspensa(false);
        doMostraTotal();
        // Comes last on purpose: it locks controls that now hold their values, and it suspends the
        // client search for good. Placed before SetSuspensa(false), that suspension would be
        // undone.
        if (fSomenteLeitura)
            doAplicaSomenteLeitura();
        fMostrando = false;
        return;
    }
    TfrmPadraoCadastro::showEvent(aEvento);
}

// Creates the label on the first call and only updates it later, since doAposCarregar() calls this
// after every reload of the controls.
void TfrmNfeCadastro::doMostraAmbiente()
{
    if (!lblAmbiente) {
        lblAmbiente = new QLabel(pnlTopo);
        lblAmbiente->setObjectName(QStringLiteral("lblAmbiente"));
        if (auto* faixa = qobject_cast<QHBoxLayout*>(pnlTopo->layout()))
            faixa->insertWidget(1, lblAmbiente);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        lblAmbiente->show();
    }
    const TField* campo = dts.FindField(QStringLiteral("AMBIENTE"));
    // Only P counts as production, ignoring case and surrounding spaces. A missing, null or
    // different value shows the banner that says the NF-e has no fiscal value.
    const bool producao = campo && !campo->IsNull() && campo->AsString().trimmed().toUpper() == QLatin1String("P");
    // what the NF-e is worth, in a colour that cannot be missed: production in red
    lblAmbiente->setText(producao ? QStringLiteral("PRODUÇÃO") : QStringLiteral("HOMOLOGAÇÃO – SEM VALOR FISCAL"));
    lblAmbiente->setStyleSheet(producao
            ? QStringLiteral("background: rgb(192,57,43); color: white; font-weight: bold; padding: 2px 8px;")
            : QStringLiteral("background: rgb(243,156,18); color: black; font-weight: bold; padding: 2px 8px;"));
    // The series is chosen when the NF-e is numbered; say where it came from, as the emitter shows two of them.
    SERIE->setToolTip(producao
            ? QStringLiteral("Série da NF-e em produção: a \"Série\" do emitente (ou o \"Nº Série Inicial\", se for "
                             "maior), em Configurações NF-e do cadastro do emitente.")
            : QStringLiteral("Série da NF-e em homologação: o \"Nº Série Inicial\" do emitente, em Configurações "
                             "NF-e do cadastro do emitente; a \"Série\" vale para a produção."));
}

// Finishes the controls after the record has been copied into them. A stored value that matches no
// entry leaves a list at index -1; the service type and the carrier then show their first entry
// instead of a blank box.
void TfrmNfeCadastro::doAposCarregar()
{
    doMostraAmbiente();
    if (cmbTipoAtendimento->currentIndex() < 0)
        cmbTipoAtendimento->setCurrentIndex(0);
    if (fInserindo || cmbTipoGuia->currentIndex() < 0)
        cmbTipoGuia->setCurrentIndex(0);
    if (TRANSPORTADORA->currentIndex() < 0)
        TRANSPORTADORA->setCurrentIndex(0);
}

// Copies the header into the controls, the way back from doControlesParaRegistro(). Whatever was
// typed and not yet stored is overwritten, so callers store the controls first.
void TfrmNfeCadastro::doMostraRegistro()
{
    // The earlier value is put back instead of a plain false, so that a call made while the window
    // is already filling itself does not end that state too soon.
    const bool anterior = fMostrando;
    fMostrando = true;
    fPesquisa->SetSuspensa(true);
    doRegistroParaControles();
    doAposCarregar();
    fPesquisa->SetSuspensa(false);
    fMostrando = anterior;
    doMostraTotal();
}

// A missing or null total shows as zero.
void TfrmNfeCadastro::doMostraTotal()
{
    const TField* total = dts.FindField(QStringLiteral("VL_TOTAL_NF"));
    lblTotalNfe->setText(Moeda(total && !total->IsNull() ? total->AsFloat() : 0.0));
}

// Copies the client chosen in the search into the header. An empty result returns at once and
// leaves the NF-e untouched.
void TfrmNfeCadastro::doCarregaCliente()
{
    if (!cdsCliente.Active() || cdsCliente.IsEmpty())
        return;
    // Stores what is on screen first, because doMostraRegistro() below rewrites the controls from
    // the header.
    doControlesParaRegistro();
    QString ufEmitente;
    if (TdmDados* dm = TdmDados::Instancia(); dm && dm->cdsEmissores.Active() && !dm->cdsEmissores.IsEmpty()) {
        // Positions the emitters on the selected company before the UF is read; otherwise the
        // state of another company could decide the destination. With no emitters loaded,
        // ufEmitente stays empty.
        dm->doLocalizaEmissor();
        ufEmitente = dm->cdsEmissores.FieldByName(QStringLiteral("UF")).AsString();
    }
    const auto cliente = [this](const char* aCampo) { return cdsCliente.FieldByName(QLatin1String(aCampo)).Value(); };
    dts.FieldByName(QStringLiteral("DESTINO_OPERACAO"))
        .SetValue(TServiceNfeCadastro::doDestinoOperacao(cliente("UF").toString(), ufEmitente));
    dts.FieldByName(QStringLiteral("NOME")).SetValue(cliente("NOME").toString().trimmed());
    dts.FieldByName(QStringLiteral("ID_PESSOA")).SetValue(cliente("ID_PESSOA"));
    // Exactly 1 marks a final consumer; null or another number is stored as 0.
    dts.FieldByName(QStringLiteral("CLIENTE_CONSUMIDOR_FINAL"))
        .SetValue(cliente("CONSUMIDOR_FINAL").toInt() == 1 ? 1 : 0);
    fPesquisa->doEsconder();
    doMostraRegistro();
    // The client is settled, so the focus goes on to the next box of the header.
    MEIO_PAGAMENTO->setFocus(Qt::OtherFocusReason);
}

void TfrmNfeCadastro::MENSAGEMClick()
{
    if (MENSAGEM->currentIndex() < 0)
        return;
    const QString atual = INFO_COMPLEMENTAR->toPlainText();
    // The message goes after the existing text, parted from it by a blank line; nothing typed is
    // replaced. Choosing the same message twice adds it twice.
    INFO_COMPLEMENTAR->setPlainText(atual + QStringLiteral("\r\n\r\n") + MENSAGEM->currentText());
}

// Makes the full round trip: controls to header, service over header and items, header back to
// controls. Without the first step the last one would wipe out unsaved typing. The flag is passed
// on to the service: deleting an item passes false, while adding, editing, clearing or sharing out
// the discount passes true.
void TfrmNfeCadastro::doCalculaTotalItens(bool aRecalculaDesconto)
{
    doControlesParaRegistro();
    TServiceNfeCadastro::doCalculaTotalItens(dts, cdsItem, aRecalculaDesconto);
    doMostraRegistro();
}

// Same round trip as doCalculaTotalItens(), but through the service's calculation for the NF-e as
// a whole.
void TfrmNfeCadastro::doCalculaTotalNFe()
{
    doControlesParaRegistro();
    TServiceNfeCadastro::doCalculaTotalNFe(dts, cdsItem);
    doMostraRegistro();
}

// Changes cdsItem only and leaves the header totals as they were; the button's handler
// recalculates them right after.
void TfrmNfeCadastro::doZerarDescontoItens() { TServiceNfeCadastro::doZerarDescontoItens(cdsItem); }

// Shares the typed discount among the items. The service works out the shares and calls back for
// an item whose values must be worked out again; the header totals follow once all of that is
// done.
void TfrmNfeCadastro::doRatearDesconto()
{
    try {
        // Taken once before the loop, so the items are calculated under the same header options.
        const TContextoItemNfe contexto = Contexto();
        TServiceNfeCadastro::doRatearDesconto(cdsItem, edtDescontoRateio->Numero(), [&](TClientDataSet& aItens) {
            const int produto = aItens.FieldByName(QStringLiteral("ID_PRODUTO")).AsInteger();
            // The registered data of a product is read at its first use and kept in fBasesProdutos
            // while the window exists. Two items of product 7 cost one query, but a change to the
            // product's registration made meanwhile is not seen here.
            if (!fBasesProdutos.contains(produto)) {
                TClientDataSet cds;
                TServiceProduto::doConsultarPorId(produto, cds);
                TProdutoCalculo bases;
                bases.doLerDoDataSet(cds);
                fBasesProdutos.insert(produto, bases);
            }
            TServiceNfeCadastroProduto::doCalculaValorProduto(
                aItens, fBasesProdutos.value(produto), contexto, fRecursos);
        });
        doCalculaTotalItens(true);
    } catch (const std::exception& e) {
        doMostraErro(e);
    }
}

// Opens the item window on the current record of cdsItem, which the caller has already put in
// insert or edit mode. Returns true when it was accepted; on false the caller still has to cancel
// the pending record.
bool TfrmNfeCadastro::doAbreItem(bool aNovo)
{
    const TContextoItemNfe c = Contexto();
    TfrmNfeCadastroProduto frm(cdsItem, this);
    frm.fInserindo = aNovo;
    // The header choices arrive as plain integers and are cast straight to the enums, so the
    // numbers from Contexto() must agree with the order of the enum values.
    frm.fFinalidadeNotaFiscal = TpcnFinalidadeNFe(c.Finalidade);
    frm.fDestinoOperacao = TpcnDestinoOperacao(c.Destino);
    frm.fTipoNotaFiscal = TTipoNFe(c.TipoNfe);
    frm.fModalidadeFrete = TpcnModalidadeFrete(c.ModalidadeFrete);
    frm.fPermiteDesconto = true;
    if (aNovo)
        frm.fPedido = PEDIDO->text().trimmed();
    frm.fRecursos = fRecursos;
    return fExecutarItem(frm) == QDialog::Accepted;
}

// Adds a product in two stages. The header must first have an operation nature, a client and a
// means of payment; only then is a record appended and the item window opened. doValidar() runs
// the service's own check again when the NF-e is saved.
void TfrmNfeCadastro::sSpeedButton4Click()
{
    if (fSomenteLeitura)
        return;
    try {
        doControlesParaRegistro();
        TValidacaoNfe d = TServiceNfeCadastro::doDadosValidacao(dts, CLIENTE->text(), IdEmpresa());
        // Null and 0 both count as not chosen.
        if (d.IdNatOperacao.isNull() || d.IdNatOperacao.toLongLong() == 0)
            throw EValidacao(doSemNatureza(QStringLiteral("Informe a NATUREZA DA OPERAÇÃO !")), NATUREZA_OPERACAO);
        if (d.Cliente.trimmed().isEmpty())
            throw EValidacao(QStringLiteral("Informe a RAZÃO SOCIAL do cliente !"), CLIENTE);
        if (d.MeioPagamento.isEmpty())
            throw EValidacao(QStringLiteral("Informe o MEIO DE PAGAMENTO !"), MEIO_PAGAMENTO);
    } catch (const EValidacao& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), e.Mensagem());
        if (e.Controle)
            e.Controle->setFocus(Qt::OtherFocusReason);
        return;
    } catch (const std::exception& e) {
        doMostraErro(e);
        return;
    }
    try {
        cdsItem.Append();
        if (doAbreItem(true)) {
            // A confirmed item changes the sums, so the header totals are recalculated at once.
            doCalculaTotalItens(true);
        } else if (cdsItem.State() != TDataSetState::dsBrowse) {
            cdsItem.Cancel();
        }
    } catch (const std::exception& e) {
        // The failure may come before or after the record was posted. Cancelling only outside
        // dsBrowse drops a half-typed item and leaves a posted one alone.
        if (cdsItem.State() != TDataSetState::dsBrowse)
            cdsItem.Cancel();
        doMostraErro(e);
    }
    grdItens->setFocus(Qt::OtherFocusReason);
}

// Opens the item at a grid row. The range test also covers -1, which stands for no current row.
void TfrmNfeCadastro::doEditarItem(int aLinha)
{
    if (fSomenteLeitura || aLinha < 0 || aLinha >= cdsItem.RecordCount())
        return;
    try {
        // Grid rows count from 0 and record numbers from 1, so row 0 is record 1.
        cdsItem.SetRecNo(aLinha + 1);
        cdsItem.Edit();
        if (doAbreItem(false))
            doCalculaTotalItens(true);
        else if (cdsItem.State() != TDataSetState::dsBrowse)
            cdsItem.Cancel();
    } catch (const std::exception& e) {
        // The record must not stay in edit mode after a failure, or the next action on the grid
        // would start with this one still pending.
        if (cdsItem.State() != TDataSetState::dsBrowse)
            cdsItem.Cancel();
        doMostraErro(e);
    }
}

// Removes an item after a question; any answer other than yes keeps it. The deletion reaches only
// cdsItem here, and doGravar() carries it to the database.
void TfrmNfeCadastro::doExcluirItem(int aLinha)
{
    if (fSomenteLeitura || aLinha < 0 || aLinha >= cdsItem.RecordCount())
        return;
    if (TfrmWindowsAlert::doExibeConfirmationNao(QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("Deseja Excluir esse Registro ?"), TTipoMensagem::tmQuestionDanger)
        != TModalResult::mrYes)
        return;
    try {
        cdsItem.SetRecNo(aLinha + 1);
        // A stored item leaves the database with the save, in its transaction: closing without saving keeps it.
        if (cdsItem.FieldByName(QStringLiteral("STATUS")).AsString().trimmed() == QLatin1String("E"))
            fItensExcluidos << cdsItem.FieldByName(QStringLiteral("ITEM")).AsInteger();
        // The item number has to be noted before this call, because afterwards the current record
        // is a different one or none.
        cdsItem.Delete();
        doCalculaTotalItens(false);
    } catch (const std::exception& e) {
        doMostraErro(e);
    }
}

// Goes through the bindings made in doVinculaCampos() and returns the control of the first one
// with that field, or null when the field has no control.
QWidget* TfrmNfeCadastro::doControleDoCampo(const QString& aCampo) const
{
    for (const auto& c : Campos())
        if (c->Campo() == aCampo)
            return c->Controle();
    return nullptr;
}

// Checks the NF-e before it is saved. The service knows fields and not widgets, so its refusal
// names a field; here that becomes an EValidacao holding the matching control, with its tab
// already in front.
void TfrmNfeCadastro::doValidar()
{
    if (fSomenteLeitura)
        throw EAbort();
    doControlesParaRegistro();
    try {
        TServiceNfeCadastro::doValidarPreenchimento(
            TServiceNfeCadastro::doDadosValidacao(dts, CLIENTE->text(), IdEmpresa()));
    } catch (const ERecusaCampo& e) {
        QWidget* controle = doControleDoCampo(e.Campo);
        // Climbs from the control through its parents; indexOf() gives -1 except for a tab page.
        // UF_GUIA goes through grpGuia to tabOutrasInformacoes and selects index 4. A header
        // control meets no page, so the current tab stays, and a null control skips the loop.
        for (QWidget* w = controle; w; w = w->parentWidget())
            if (const int i = pgcPaginas->indexOf(w); i >= 0)
                pgcPaginas->setCurrentIndex(i);
        throw EValidacao(
            e.Campo == QLatin1String("ID_NATOPERACAO") ? doSemNatureza(e.Mensagem()) : e.Mensagem(), controle);
    }
}

// Extends the message only when the list is empty, since the user cannot choose what was not
// registered.
QString TfrmNfeCadastro::doSemNatureza(const QString& aMensagem) const
{
    if (NATUREZA_OPERACAO->count() > 0)
        return aMensagem;
    return aMensagem
        + QStringLiteral("\r\n\r\nNenhuma natureza da operação está cadastrada: cadastre as que a empresa usa em "
                         "Cadastros Auxiliares > Natureza da Operação.");
}

// Writes the deletions first, then the header and the remaining items. If anything throws, the
// clearing at the end is not reached, so the next attempt still knows which items to delete.
void TfrmNfeCadastro::doGravar()
{
    const auto gravar = [this] {
        const auto valor = [this](const char* aCampo) { return dts.FieldByName(QLatin1String(aCampo)).Value(); };
        // as_const keeps the loop from detaching, and so copying, the shared Qt container.
        for (const int item : std::as_const(fItensExcluidos))
            TServiceNfeItem::doExcluir(valor("NUMERO").toInt(), valor("SERIE").toInt(),
                valor("AMBIENTE").toString().trimmed(), item, IdEmpresa());
        TServiceNfeCadastro::doGravar(dts, cdsItem);
    };
    // With deletions pending, they and the save go into one transaction, so a failed save also
    // brings the deleted items back. Without them the service's save runs by itself.
    if (fItensExcluidos.isEmpty())
        gravar();
    else
        TTransacao::Executar(TdmDados::Conexao(), gravar);
    fItensExcluidos.clear();
}

// Tells reject() whether closing would lose something: header changes, stored items marked for
// deletion, or changes in cdsItem. It looks at the rows through Valor(), which takes a row index,
// so the current record does not have to move.
bool TfrmNfeCadastro::IsAlteradoTudo() const
{
    if (IsAlterado() || !fItensExcluidos.isEmpty())
        return true;
    if (!cdsItem.Active())
        return false;
    if (cdsItem.ChangeCount() > 0)
        return true;
    const TField* status = cdsItem.FindField(QStringLiteral("STATUS"));
    for (int i = 0; status && i < cdsItem.RecordCount(); ++i)
        if (cdsItem.Valor(i, status->Index()).toString().trimmed() == QLatin1String("I"))
            return true;
    return false;
}

// QDialog calls this for Esc and for the window's close button, so the question covers those ways
// out too. A read-only or unchanged NF-e closes without it.
void TfrmNfeCadastro::reject()
{
    if (!fSomenteLeitura && IsAlteradoTudo()
        && TfrmWindowsAlert::doExibeConfirmationNao(QStringLiteral("CONFIRMAÇÃO"),
               QStringLiteral("Descartar o que foi digitado nesta NF-e ?"), TTipoMensagem::tmQuestionWarning)
            != TModalResult::mrYes)
        return;
    QDialog::reject();
}

// Gives the item grid its keys; everything else goes on to the base filter.
bool TfrmNfeCadastro::eventFilter(QObject* aObjeto, QEvent* aEvento)
{
    if (aObjeto == grdItens && aEvento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(aEvento);
        const int linha = grdItens->currentIndex().isValid() ? grdItens->currentIndex().row() : -1;
        // Qt reports the main Enter key and the one on the numeric pad as different keys.
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            if (linha >= 0)
                doEditarItem(linha);
            // The key is consumed even without a current row, so that Enter on an empty grid does
            // not go on to the dialog and press a button there.
            return true;
        }
        if (tecla->key() == Qt::Key_Delete) {
            if (linha >= 0)
                doExcluirItem(linha);
            return true;
        }
    }
    return TfrmPadraoCadastro::eventFilter(aObjeto, aEvento);
}

// Creates the header of a new NF-e and runs the window on it. Throws when no issuing company is
// selected, so the caller has to handle the error. Returns true only if the window was accepted.
bool TfrmNfeCadastro::doNovaNfe(QWidget* aPai)
{
    TdmDados* dm = TdmDados::Instancia();
    if (!dm || dm->fIdEmpresaEmissora <= 0)
        throw EErro(QStringLiteral("Selecione uma Empresa Emissora !"));
    Tdm::doVerificaPermissao();
    // The emitter has to be the current record first, since doNovoRegistro() takes the new
    // header's values from cdsEmissores.
    dm->doLocalizaEmissor();
    // Declared before the window, which works on it by reference; locals are destroyed in reverse
    // order, so the dataset outlives the window.
    TClientDataSet cabecalho;
    TServiceNfeCadastro::doEstrutura(cabecalho);
    cabecalho.Append();
    TServiceNfeCadastro::doNovoRegistro(cabecalho, dm->cdsEmissores);
    TfrmNfeCadastro frm(cabecalho, aPai);
    // Has to be set before exec(), because the first showEvent reads it to decide on the default
    // message.
    frm.fInserindo = true;
    const bool gravada = frm.exec() == QDialog::Accepted;
    if (!gravada && cabecalho.State() != TDataSetState::dsBrowse)
        cabecalho.Cancel();
    return gravada;
}

// Locks the window for reading. Text boxes become read-only instead of disabled, so their contents
// can still be selected and copied; lists and option groups have no such use and are disabled. It
// acts on the widgets that exist when called, so anything created later would stay open to change.
void TfrmNfeCadastro::doAplicaSomenteLeitura()
{
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setReadOnly(true);
    for (QPlainTextEdit* e : findChildren<QPlainTextEdit*>())
        e->setReadOnly(true);
    for (QComboBox* c : findChildren<QComboBox*>())
        c->setEnabled(false);
    // Two kinds of button stay active: imgFechar, so that the window can be closed, and those
    // inside a tab bar, such as its scroll arrows, so that all tabs can be reached.
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        if (b->objectName() != QLatin1String("imgFechar") && !qobject_cast<QTabBar*>(b->parentWidget()))
            b->setEnabled(false);
    for (TGrupoOpcoes* g : findChildren<TGrupoOpcoes*>())
        g->setEnabled(false);
    // Buttons that could do nothing here are hidden and not just greyed out. A name that finds no
    // widget is skipped.
    for (const char* nome : { "sSpeedButton1", "sSpeedButton4", "btnRecalcularTotalizador", "btnZerarDescontos",
             "btnRatearDesconto", "edtDescontoRateio" })
        if (QWidget* w = findChild<QWidget*>(QLatin1String(nome)))
            w->hide();
    fPesquisa->SetSuspensa(true);
}

// Opens a stored NF-e by number, series and environment, and throws if it does not exist; the
// message pads the number, so 42 reads as 000042. Returns true only when an editable NF-e was
// accepted, so a caller may take it as the sign to refresh its list.
bool TfrmNfeCadastro::doAbrirNfe(int aNumero, int aSerie, const QString& aAmbiente, QWidget* aPai, bool aSomenteLeitura)
{
    TdmDados* dm = TdmDados::Instancia();
    if (!dm || dm->fIdEmpresaEmissora <= 0)
        throw EErro(QStringLiteral("Selecione uma Empresa Emissora !"));
    dm->doLocalizaEmissor();
    TClientDataSet cabecalho;
    if (!TServiceNfeCadastro::doCarregarNfe(aNumero, aSerie, aAmbiente, cabecalho))
        throw EErro(
            QStringLiteral("NF-e nº %1 série %2 não encontrada !").arg(aNumero, 6, 10, QLatin1Char('0')).arg(aSerie));
    // Only situation A can be edited. The caller's flag can restrict further but not loosen: with
    // aSomenteLeitura false and another situation, the window is still read-only.
    const bool digitacao = cabecalho.FieldByName(QStringLiteral("SITUACAO")).AsString().trimmed() == QLatin1String("A");
    TfrmNfeCadastro frm(cabecalho, aPai);
    frm.SomenteLeitura(aSomenteLeitura || !digitacao);
    if (!frm.IsSomenteLeitura())
        cabecalho.Edit();
    const bool gravada = frm.exec() == QDialog::Accepted && !frm.IsSomenteLeitura();
    // Drops an edit left open when the window was closed without saving.
    if (cabecalho.State() != TDataSetState::dsBrowse)
        cabecalho.Cancel();
    return gravada;
}
