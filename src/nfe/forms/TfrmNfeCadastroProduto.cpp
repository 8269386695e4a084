/*
 * Builds and runs the window that edits one item of an electronic invoice: product, quantities and
 * values on top, one tax tab per subject below. The constructor only creates controls and connects
 * triggers; the first showEvent reads the emitter's regime, loads the lists and binds the controls
 * to the columns of dts. After that a value edit that is left copies the controls into the record,
 * runs one operation of the calculation service on it and shows the record again. fMostrando is
 * raised while the record is written into the controls, so those changes start no calculation.
 * Contexto() gathers the invoice and emitter settings that calculation, grouping and validation
 * depend on, so the regime must be read before lists, filters and bindings.
 */
#include "TfrmNfeCadastroProduto.h"

#include "TCampoLista.h"
#include "TCampoNumerico.h"
#include "TLayoutFormulario.h"
#include "TModeloGrade.h"
#include "TPesquisaRapida.h"
#include "TfrmMemoriaCalculo.h"
#include "core/ERecusaCampo.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "registries/TServiceProduto.h"
#include "registries/forms/THelperControles.h"
#include "registries/forms/TfrmConsultaRapidaCClasstrib.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// The ICMS tab of one regime: "Simples Nacional" or "Regime Normal". Both exist; only the emitter's regime's
// tab is shown and bound (the two write the same columns).
struct TfrmNfeCadastroProduto::TAbaIcms
{
    // Set by doCriaAbaIcms and read by doVinculaCampos, which uses it to bind the fields that
    // exist in one regime and not in the other.
    bool Simples = false;
    QWidget* Aba = nullptr;
    TCampoLista* Origem = nullptr;
    TCampoLista* Cst = nullptr;
    QGroupBox* grpIcms = nullptr; // "ICMS Próprio" / "Destaque Imposto ( CSOSN 900 )"
    TCampoNumerico *IcmsBase = nullptr, *IcmsAliquota = nullptr, *IcmsValor = nullptr, *IcmsReducao = nullptr;
    // Created for Regime Normal alone; in the Simples Nacional tab both pointers stay null, so
    // code that loops over the two tabs must not touch them.
    TCampoNumerico *IcmsDiferimento = nullptr, *IcmsValorDiferido = nullptr;
    QGroupBox* grpST = nullptr;
    TCampoNumerico *StBase = nullptr, *StMva = nullptr, *StAliquota = nullptr, *StReducao = nullptr, *StValor = nullptr;
    QGroupBox* grpRepasse = nullptr;
    // Amounts for the whole item. Leaving the base, the substitute or the retained value also
    // fills a per-unit column through doRetidoPorUnidade; the rate has no such trigger.
    TCampoNumerico *RetBase = nullptr, *RetSubstituto = nullptr, *RetAliquota = nullptr, *RetRetido = nullptr;
    QGroupBox* grpFcp = nullptr;
    TCampoNumerico *FcpBase = nullptr, *FcpAliquota = nullptr, *FcpValor = nullptr;
    QGroupBox* grpCredito = nullptr;
    // Credit fields of Simples Nacional; these three and grpCredito stay null in the Regime Normal
    // tab.
    TCampoNumerico *SnBase = nullptr, *SnAliquota = nullptr, *SnCredito = nullptr;
};

namespace {

// Installs a QGridLayout on the group at once, because Grade() casts the group's layout to that
// type without checking it.
QGroupBox* Grupo(const QString& aNome, const QString& aTitulo, QWidget* aPai)
{
    auto* g = new QGroupBox(aTitulo, aPai);
    g->setObjectName(aNome);
    new QGridLayout(g);
    return g;
}

// The cast is unchecked: pass only a widget whose layout is a QGridLayout, such as one made by
// Grupo().
QGridLayout* Grade(QWidget* aWidget) { return static_cast<QGridLayout*>(aWidget->layout()); }

// Keeps the object names of the two ICMS tabs apart, as in ICMS_VBASE and ICMS_VBASE_SN. The
// suffix belongs to the control name alone; both controls are bound to the column ICMS_VBASE.
QString Sufixo(bool aSimples) { return aSimples ? QStringLiteral("_SN") : QString(); }

// Qt does not re-evaluate style sheet rules that depend on a property when that property changes.
// Removing and applying the style again makes a switch of read-only state visible.
void Repolir(QWidget* aWidget)
{
    aWidget->style()->unpolish(aWidget);
    aWidget->style()->polish(aWidget);
}

} // namespace

TfrmNfeCadastroProduto::TfrmNfeCadastroProduto(TClientDataSet& aItens, QWidget* aPai)
    : TfrmPadraoCadastro(aItens, QStringLiteral("PRODUTO - NOTA FISCAL ELETRÔNICA"), aPai)
    , fSimples(std::make_unique<TAbaIcms>())
    , fNormal(std::make_unique<TAbaIcms>())
{
    setObjectName(QStringLiteral("frmNfeCadastroProduto"));
    auto* conteudo = new QWidget(this);
    auto* raiz = new QVBoxLayout(conteudo);
    raiz->setContentsMargins(0, 0, 0, 0);
    fFormulario->addRow(conteudo);

    raiz->addWidget(doCriaItem(conteudo));

    pgcImpostos = new QTabWidget(conteudo);
    pgcImpostos->setObjectName(QStringLiteral("pgcImpostos"));
    // Both regimes are built here because the emitter's regime is not read until the first show,
    // when doAjustaAbaSimplesNacional hides one of the two.
    tabSimplesNacional = doCriaAbaIcms(*fSimples, true);
    tabRegimeNormal = doCriaAbaIcms(*fNormal, false);
    pgcImpostos->addTab(tabSimplesNacional, QStringLiteral("Simples Nacional"));
    pgcImpostos->addTab(tabRegimeNormal, QStringLiteral("Regime Normal"));
    // From here to grpST the members are shortcuts to controls owned by the two tabs, not further
    // controls. CSOSN and CST are two combos for the same column.
    CSOSN = fSimples->Cst;
    CST = fNormal->Cst;
    grpCredito = fSimples->grpCredito;
    grpCsosn900 = fSimples->grpIcms;
    grpSTSimples = fSimples->grpST;
    grpIcmsProprio = fNormal->grpIcms;
    grpST = fNormal->grpST;

    doCriaAbaIpi();
    doCriaAbasPisCofins();
    doCriaAbaInfAdicionais();
    doCriaAbaCombustivel();
    doCriaAbaPartilha();
    doCriaAbaReforma();
    raiz->addWidget(pgcImpostos, 1);

    doCriaPesquisaProduto();
    // Must come after every tab is built: many controls are looked up by object name, and
    // doGatilho ignores a null control, so one created later would get no calculation and no
    // error.
    doLigaCalculos();
    // Calculated amounts that doAjustaGrupos opens for typing or locks, according to
    // fGrupos.ValoresSomenteLeitura. A name that is not found leaves a null entry, which that
    // method skips.
    fValoresVariaveis = { fNormal->IcmsValor, fSimples->IcmsValor, fNormal->StValor, fSimples->StValor,
        findChild<TCampoNumerico*>(QStringLiteral("PIS_VIMPOSTO")),
        findChild<TCampoNumerico*>(QStringLiteral("COFINS_VIMPOSTO")),
        findChild<TCampoNumerico*>(QStringLiteral("IPI_VIMPOSTO")) };
    // the height follows the layout (groups shown by the CST make it grow): fields are never squeezed
    setMinimumWidth(1100);
}

// the item: product, quantities and values above the tax tabs
QWidget* TfrmNfeCadastroProduto::doCriaItem(QWidget* aConteudo)
{
    auto* topo = new QWidget(aConteudo);
    auto* g = new QGridLayout(topo);
    g->setContentsMargins(0, 0, 0, 0);
    // doTexto, doNumero and doLista create each control as a child of the window; the control is
    // then moved to the widget that displays it.
    DESCRICAO = doTexto(QStringLiteral("DESCRICAO"), 120, true);
    DESCRICAO->setParent(topo);
    DESCRICAO->setPlaceholderText(QStringLiteral("Digite o Código Interno, Descrição do Produto ou GTIN"));
    DESCRICAO->setToolTip(QStringLiteral("Digite o Código Interno, Descrição do Produto ou GTIN; ↓ ou Enter vão para "
                                         "a lista, Enter escolhe"));
    Celula(g, 0, 0, QStringLiteral("Produto (Digite o Código Interno, Descrição do Produto ou GTIN)"), DESCRICAO, 6);
    btnMemoria = new QPushButton(QStringLiteral("MEMÓRIA DE CÁLCULO"), topo);
    btnMemoria->setObjectName(QStringLiteral("btnMemoria"));
    btnMemoria->setToolTip(QStringLiteral("Como cada valor deste item foi calculado (F9)"));
    btnMemoria->setShortcut(QKeySequence(Qt::Key_F9));
    // In a dialog a QPushButton is auto-default unless told otherwise, and Enter pressed in a
    // field could then click it.
    btnMemoria->setAutoDefault(false);
    connect(btnMemoria, &QPushButton::clicked, this, &TfrmNfeCadastroProduto::doMostraMemoria);
    g->addWidget(btnMemoria, 0, 6, Qt::AlignBottom);

    const auto emTopo = [topo](QWidget* w) {
        w->setParent(topo);
        return w;
    };
    QUANTIDADE = doNumero(QStringLiteral("QUANTIDADE"), 4);
    UND = doLista(QStringLiteral("UND"));
    CFOP = doLista(QStringLiteral("CFOP"));
    VL_UNITARIO = doNumero(QStringLiteral("VL_UNITARIO"), 4);
    VL_DESCONTO = doNumero(QStringLiteral("VL_DESCONTO"), 2);
    // The two totals are read-only results. SUB_TOTAL is shown under the label "Total Produto" and
    // VL_TOTAL under "Vl. Total", so check the column name, not the label, when changing either.
    SUB_TOTAL = doNumero(QStringLiteral("SUB_TOTAL"), 2, true);
    VL_TOTAL = doNumero(QStringLiteral("VL_TOTAL"), 2, true);
    VL_SEGURO = doNumero(QStringLiteral("VL_SEGURO"), 2);
    VL_FRETE = doNumero(QStringLiteral("VL_FRETE"), 2);
    VL_OUTROS = doNumero(QStringLiteral("VL_OUTROS"), 2);
    PEDIDO = doTexto(QStringLiteral("PEDIDO"), 60);
    ITEM_PEDIDO = doTexto(QStringLiteral("ITEM_PEDIDO"), 6);
    C_BENEF = doTexto(QStringLiteral("C_BENEF"), 10, true);
    Celula(g, 1, 0, QStringLiteral("Quantidade"), emTopo(QUANTIDADE));
    Celula(g, 1, 1, QStringLiteral("UND"), emTopo(UND));
    Celula(g, 1, 2, QStringLiteral("CFOP"), emTopo(CFOP), 2);
    Celula(g, 1, 4, QStringLiteral("Vl. Unitário"), emTopo(VL_UNITARIO));
    Celula(g, 1, 5, QStringLiteral("Vl. Desconto"), emTopo(VL_DESCONTO));
    Celula(g, 1, 6, QStringLiteral("Vl. Total"), emTopo(VL_TOTAL));
    Celula(g, 2, 0, QStringLiteral("Vl. Seguro"), emTopo(VL_SEGURO));
    Celula(g, 2, 1, QStringLiteral("Vl. Frete"), emTopo(VL_FRETE));
    Celula(g, 2, 2, QStringLiteral("Outras Despesas"), emTopo(VL_OUTROS));
    Celula(g, 2, 3, QStringLiteral("Nº Pedido"), emTopo(PEDIDO));
    Celula(g, 2, 4, QStringLiteral("Item Pedido"), emTopo(ITEM_PEDIDO));
    Celula(g, 2, 5, QStringLiteral("cBenef (por UF)"), emTopo(C_BENEF));
    Celula(g, 2, 6, QStringLiteral("Total Produto"), emTopo(SUB_TOTAL));
    return topo;
}

// The fields of this tab get no member of their own, apart from the check box and the return
// group. Their object names equal the column names, and doLigaCalculos and doVinculaCampos find
// them by that name, so renaming one breaks its trigger and its binding.
void TfrmNfeCadastroProduto::doCriaAbaIpi()
{
    tabIPI = new QWidget(pgcImpostos);
    tabIPI->setObjectName(QStringLiteral("tabIPI"));
    auto* gi = new QGridLayout(tabIPI);
    auto* ipiCst = doLista(QStringLiteral("IPI_CST"));
    Celula(gi, 0, 0, QStringLiteral("CST IPI"), ipiCst, 3);
    Celula(gi, 1, 0, QStringLiteral("B.C. IPI"), doNumero(QStringLiteral("IPI_VBASE"), 2));
    Celula(gi, 1, 1, QStringLiteral("% IPI"), doNumero(QStringLiteral("IPI_ALIQUOTA"), 2));
    Celula(gi, 1, 2, QStringLiteral("Vl. IPI"), doNumero(QStringLiteral("IPI_VIMPOSTO"), 2, true));
    Celula(gi, 2, 0, QStringLiteral("Enquadramento"), doTexto(QStringLiteral("IPI_ENQUADRAMENTO"), 3));
    Celula(gi, 2, 1, QStringLiteral("Classe"), doTexto(QStringLiteral("IPI_CLASSE"), 5, true));
    Celula(gi, 2, 2, QStringLiteral("Selo"), doTexto(QStringLiteral("IPI_SELO"), 60, true));
    Celula(gi, 3, 0, QStringLiteral("Qtde Selo"), doNumero(QStringLiteral("IPI_SELOQT"), 0));
    Celula(gi, 3, 1, QStringLiteral("CNPJ Produtor"), doTexto(QStringLiteral("IPI_CNPJPRODUTO"), 14));
    INCIDE_IPI_NO_ICMS = new QCheckBox(QStringLiteral("IPI integra B.C. do ICMS"), tabIPI);
    INCIDE_IPI_NO_ICMS->setObjectName(QStringLiteral("INCIDE_IPI_NO_ICMS"));
    gi->addWidget(INCIDE_IPI_NO_ICMS, 3, 2);
    grpIpiDevolucao = Grupo(QStringLiteral("grpIpiDevolucao"), QStringLiteral("Destaque de IPI na Devolução"), tabIPI);
    Celula(Grade(grpIpiDevolucao), 0, 0, QStringLiteral("% Devolução"),
        doNumero(QStringLiteral("DEVOLUCAO_PORCENTAGEM"), 2));
    Celula(Grade(grpIpiDevolucao), 0, 1, QStringLiteral("Vl. IPI Devolvido"),
        doNumero(QStringLiteral("IPI_VDEVOLUCAO"), 2));
    auto* dica = new QLabel(QStringLiteral("** Preencher em NF-e de devolução quando o emitente for devolver IPI e "
                                           "não for contribuinte de IPI **"),
        grpIpiDevolucao);
    dica->setWordWrap(true);
    Grade(grpIpiDevolucao)->addWidget(dica, 1, 0, 1, 2);
    // Stays hidden until doAjustaGrupos shows it according to fGrupos.IpiDevolucao.
    grpIpiDevolucao->hide();
    gi->addWidget(grpIpiDevolucao, 4, 0, 1, 3);
    gi->setRowStretch(5, 1);
    pgcImpostos->addTab(tabIPI, QStringLiteral("IPI"));
}

void TfrmNfeCadastroProduto::doCriaAbasPisCofins()
{
    // PIS and COFINS have the same layout, so the names are composed from the tax: "PIS" gives
    // tabPIS, PIS_CST, PIS_VBASE, PIS_ALIQUOTA and PIS_VIMPOSTO. Code elsewhere looks up these
    // composed names as literals, so a text search for them will not lead here.
    for (const QString& imposto : { QStringLiteral("PIS"), QStringLiteral("COFINS") }) {
        auto* aba = new QWidget(pgcImpostos);
        aba->setObjectName(QStringLiteral("tab") + imposto);
        auto* ga = new QGridLayout(aba);
        auto* cst = doLista(imposto + QStringLiteral("_CST"));
        cst->setParent(aba);
        Celula(ga, 0, 0, QStringLiteral("CST ") + imposto, cst, 3);
        auto* base = doNumero(imposto + QStringLiteral("_VBASE"), 2);
        auto* aliquota = doNumero(imposto + QStringLiteral("_ALIQUOTA"), 4);
        // Starts read-only, but it is one of fValoresVariaveis, so doAjustaGrupos may open it for
        // typing.
        auto* valor = doNumero(imposto + QStringLiteral("_VIMPOSTO"), 2, true);
        // The fields have to descend from the tab page: doValidar climbs the parents of a refused
        // field to find which tab to bring forward.
        for (QWidget* w :
            { static_cast<QWidget*>(base), static_cast<QWidget*>(aliquota), static_cast<QWidget*>(valor) })
            w->setParent(aba);
        Celula(ga, 1, 0, QStringLiteral("B.C. ") + imposto, base);
        Celula(ga, 1, 1, QStringLiteral("% ") + imposto, aliquota);
        Celula(ga, 1, 2, QStringLiteral("Vl. ") + imposto, valor);
        auto* dica = new QLabel(QStringLiteral("* % da B.C. = 0 o sistema considera 100% sobre o Valor Total\n"
                                               "** Quando FRETE for por conta do Destinatário, o valor não compõe a "
                                               "Base de Cálculo"),
            aba);
        ga->addWidget(dica, 2, 0, 1, 3);
        ga->setRowStretch(3, 1);
        pgcImpostos->addTab(aba, imposto);
    }
}

void TfrmNfeCadastroProduto::doCriaAbaInfAdicionais()
{
    auto* aba = new QWidget(pgcImpostos);
    aba->setObjectName(QStringLiteral("tabInfAdicionais"));
    auto* l = new QVBoxLayout(aba);
    auto* memo = new QPlainTextEdit(aba);
    // This name is what ties the memo to its column in doVinculaCampos.
    memo->setObjectName(QStringLiteral("INF_ADICIONAL"));
    l->addWidget(new QLabel(QStringLiteral("Informações adicionais do produto (infAdProd)"), aba));
    l->addWidget(memo);
    pgcImpostos->addTab(aba, QStringLiteral("Inf. Adicionais"));
}

void TfrmNfeCadastroProduto::doCriaAbaCombustivel()
{
    auto* aba = new QWidget(pgcImpostos);
    aba->setObjectName(QStringLiteral("tabCombustivel"));
    auto* ga = new QGridLayout(aba);
    auto* und = doLista(QStringLiteral("UND_TRIBUTAVEL"));
    auto* qtde = doNumero(QStringLiteral("QUANTIDADE_TRIBUTAVEL"), 4);
    // None of the three fields of this tab has a calculation trigger; their values reach the
    // record with the next doControlesParaRegistro.
    auto* anp = doTexto(QStringLiteral("ANP"), 9);
    for (QWidget* w : { static_cast<QWidget*>(und), static_cast<QWidget*>(qtde), static_cast<QWidget*>(anp) })
        w->setParent(aba);
    Celula(ga, 0, 0, QStringLiteral("UND Tributável"), und);
    Celula(ga, 0, 1, QStringLiteral("Qtde Tributável"), qtde);
    Celula(ga, 0, 2, QStringLiteral("Cód. ANP"), anp);
    ga->setRowStretch(1, 1);
    pgcImpostos->addTab(aba, QStringLiteral("Combustível"));
}

// interstate sale to a final consumer
void TfrmNfeCadastroProduto::doCriaAbaPartilha()
{
    tabPartilha = new QWidget(pgcImpostos);
    tabPartilha->setObjectName(QStringLiteral("tabPartilha"));
    auto* ga = new QGridLayout(tabPartilha);
    int c = 0;
    // The first row spells out std::tuple because the element type of the list is deduced from it;
    // the braced rows after it only convert to that type.
    for (const auto& [nome, rotulo, casas, leitura] : { std::tuple { "V_BC_UF_DEST", "B.C. UF Destino", 2, false },
             { "P_ICMS_UF_DEST", "% ICMS UF Destino", 4, false }, { "P_ICMS_INTER", "% ICMS Interestadual", 4, false },
             { "P_ICMS_INTER_PART", "% Partilha", 4, false }, { "V_ICMS_UF_DEST", "Vl. ICMS UF Destino", 2, true },
             { "V_ICMS_UF_REMET", "Vl. ICMS UF Remetente", 2, true } }) {
        auto* e = doNumero(QLatin1String(nome), casas, leitura);
        e->setParent(tabPartilha);
        // Fills four columns per row: the sixth field has c = 5 and lands in row 5 / 4 = 1, column
        // 5 % 4 = 1. That leaves columns 2 and 3 of row 1 for the button below.
        Celula(ga, c / 4, c % 4, QString::fromUtf8(rotulo), e);
        ++c;
    }
    btnDifalBaseDupla = new QPushButton(QStringLiteral("Calcular Difal \"Base dupla\""), tabPartilha);
    btnDifalBaseDupla->setObjectName(QStringLiteral("btnDifalBaseDupla"));
    btnDifalBaseDupla->setAutoDefault(false);
    connect(btnDifalBaseDupla, &QPushButton::clicked, this, &TfrmNfeCadastroProduto::doCalcularDifalBaseDupla);
    ga->addWidget(btnDifalBaseDupla, 1, 2, 1, 2, Qt::AlignBottom);
    ga->setRowStretch(2, 1);
    pgcImpostos->addTab(tabPartilha, QStringLiteral("Partilha de ICMS"));
}

// tax reform
void TfrmNfeCadastroProduto::doCriaAbaReforma()
{
    tabReforma = new QWidget(pgcImpostos);
    tabReforma->setObjectName(QStringLiteral("tabReforma"));
    auto* ga = new QGridLayout(tabReforma);
    IBSCBS_CST = doTexto(QStringLiteral("IBSCBS_CST"), 3);
    // Not typed by hand: CST and cClassTrib come together from the line chosen in the lookup
    // window, which keeps the pair and its reductions consistent.
    IBSCBS_CST->setReadOnly(true);
    CCLASSTRIB = doTexto(QStringLiteral("CCLASSTRIB"), 6);
    CCLASSTRIB->setReadOnly(true);
    btnCstReforma = new QToolButton(tabReforma);
    btnCstReforma->setObjectName(QStringLiteral("btnCstReforma"));
    btnCstReforma->setText(QStringLiteral("…"));
    btnCstReforma->setToolTip(QStringLiteral("Escolher o CST do IBS/CBS"));
    btnCClassTrib = new QToolButton(tabReforma);
    btnCClassTrib->setObjectName(QStringLiteral("btnCClassTrib"));
    btnCClassTrib->setText(QStringLiteral("…"));
    btnCClassTrib->setToolTip(QStringLiteral("Escolher o cClassTrib do CST informado"));
    connect(btnCstReforma, &QToolButton::clicked, this, &TfrmNfeCadastroProduto::doPickCst);
    connect(btnCClassTrib, &QToolButton::clicked, this, &TfrmNfeCadastroProduto::doPickCClassTrib);
    auto* linhaCst = new QWidget(tabReforma);
    auto* lc = new QHBoxLayout(linhaCst);
    lc->setContentsMargins(0, 0, 0, 0);
    IBSCBS_CST->setParent(linhaCst);
    btnCstReforma->setParent(linhaCst);
    lc->addWidget(IBSCBS_CST);
    lc->addWidget(btnCstReforma);
    auto* linhaClass = new QWidget(tabReforma);
    auto* lk = new QHBoxLayout(linhaClass);
    lk->setContentsMargins(0, 0, 0, 0);
    CCLASSTRIB->setParent(linhaClass);
    btnCClassTrib->setParent(linhaClass);
    lk->addWidget(CCLASSTRIB);
    lk->addWidget(btnCClassTrib);
    Celula(ga, 0, 0, QStringLiteral("CST IBS/CBS"), linhaCst);
    Celula(ga, 0, 1, QStringLiteral("cClassTrib"), linhaClass);
    // Starts at 2 because the CST and the cClassTrib occupy the first two cells. The four values
    // take c = 2 to 5, which with six columns all fall in row 0.
    int c = 2;
    for (const auto& [nome, rotulo] : { std::pair { "IBSCBS_V_BC", "B.C. IBS/CBS" }, { "V_ITEM", "Vl. Item" },
             { "IBSCBS_V_IBS", "Vl. IBS" }, { "IBSCBS_V_FED", "Vl. CBS" } }) {
        auto* e = doNumero(QLatin1String(nome), 2);
        e->setParent(tabReforma);
        Celula(ga, c / 6, c % 6, QString::fromUtf8(rotulo), e);
        ++c;
    }
    auto* doacao = new QCheckBox(QStringLiteral("Indicador de Doação"), tabReforma);
    doacao->setObjectName(QStringLiteral("IND_DOACAO"));
    ga->addWidget(doacao, 1, 0);
    btnRecalcularIbsCbs = new QPushButton(QStringLiteral("RECALCULAR IBS/CBS"), tabReforma);
    btnRecalcularIbsCbs->setObjectName(QStringLiteral("btnRecalcularIbsCbs"));
    btnRecalcularIbsCbs->setAutoDefault(false);
    connect(btnRecalcularIbsCbs, &QPushButton::clicked, this, &TfrmNfeCadastroProduto::doRecalcularIbsCbs);
    ga->addWidget(btnRecalcularIbsCbs, 1, 1);
    auto* esferas = new QTabWidget(tabReforma);
    esferas->setObjectName(QStringLiteral("pgcReforma"));
    // One inner tab per sphere, each with the same six fields. The sphere is the end of the column
    // name, so "IBSCBS_P_RED_" and "UF" make IBSCBS_P_RED_UF.
    for (const auto& [sufixo, titulo] :
        { std::pair { "MUN", "IBS Mun." }, std::pair { "UF", "IBS UF" }, std::pair { "FED", "CBS" } }) {
        auto* aba = new QWidget(esferas);
        auto* ge = new QGridLayout(aba);
        const QString s = QLatin1String(sufixo);
        int k = 0;
        for (const auto& [prefixo, rotulo, casas, leitura] :
            { std::tuple { "IBSCBS_P_", "% Alíquota", 4, false }, { "IBSCBS_P_RED_", "% Redução", 4, false },
                { "IBSCBS_P_ALIQ_EFET_", "% Alíq. Efetiva", 4, false }, { "IBSCBS_V_", "Valor", 2, false },
                { "IBSCBS_P_DIF_", "% Diferimento", 4, false }, { "IBSCBS_V_DIF_", "Vl. Diferido", 2, false } }) {
            auto* e = doNumero(QLatin1String(prefixo) + s, casas, leitura);
            e->setParent(aba);
            // Three columns per row, so the fourth field (k = 3) opens row 1. Labels contain
            // accents and are decoded as UTF-8, while the column names are plain ASCII and can use
            // QLatin1String.
            Celula(ge, k / 3, k % 3, QString::fromUtf8(rotulo), e);
            ++k;
        }
        esferas->addTab(aba, QString::fromUtf8(titulo));
    }
    {
        auto* aba = new QWidget(esferas);
        auto* ge = new QGridLayout(aba);
        auto* nItem = doTexto(QStringLiteral("N_ITEM"), 7);
        // Restricts typing to digits; the width of 7 is repeated in doVinculaCampos, and both
        // should change together.
        THelperControles::doSomenteDigitos(nItem, 7);
        auto* chave = doTexto(QStringLiteral("CHAVE_ACESSO"), 50);
        nItem->setParent(aba);
        chave->setParent(aba);
        Celula(ge, 0, 0, QStringLiteral("Nº Item"), nItem);
        Celula(ge, 0, 1, QStringLiteral("Chave da NF-e"), chave, 2);
        ge->setRowStretch(1, 1);
        esferas->addTab(aba, QStringLiteral("Item Referenciado"));
    }
    ga->addWidget(esferas, 2, 0, 1, 6);
    pgcImpostos->addTab(tabReforma, QStringLiteral("Reforma Tributária"));
}

// product search under the description
void TfrmNfeCadastroProduto::doCriaPesquisaProduto()
{
    // The first function runs the search for the typed text, the second loads the chosen line.
    // Both use fPesquisa, which is assigned only when this expression ends, so neither may run
    // during the construction of the search object. The code column pads to six digits: 42 is
    // shown as 000042.
    fPesquisa = new TPesquisaRapida(
        DESCRICAO, this, cdsProdutosPesquisa,
        { { QStringLiteral("ID_PRODUTO"), QStringLiteral("Código"),
              [](const QVariant& v) { return QStringLiteral("%1").arg(v.toLongLong(), 6, 10, QLatin1Char('0')); } },
            { QStringLiteral("DESCRICAO"), QStringLiteral("Descrição") } },
        { 70, 600 },
        [this](const QString& aTexto) {
            // Qt does not support exceptions that escape from a slot or event handler, so a failed
            // search ends here as a message.
            try {
                TServiceProduto::doPesquisaAutoComplete(aTexto, cdsProdutosPesquisa, fPesquisa->Limite());
            } catch (const std::exception& e) {
                TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
            }
        },
        [this] {
            // doCarregaProduto reports an empty selection or a product that is not found by
            // throwing; this is where those errors become a message to the user.
            try {
                doCarregaProduto();
            } catch (const std::exception& e) {
                TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
            }
        });
    fPesquisa->Grade()->setObjectName(QStringLiteral("grdProduto"));
}

// what leaving each value runs (the engine keeps the own-tax handlers quiet on a return NF-e)
void TfrmNfeCadastroProduto::doLigaCalculos()
{
    // Recalculates the whole item. The second argument true makes doCalcula clear the calculation
    // memory first; the operations on a single tax below pass false and leave the earlier steps in
    // it.
    const auto inteiro = [this] { doCalcula([](TCalculoImpostoItem& c) { c.doCalculaValorProduto(); }, true); };
    for (const char* nome : { "QUANTIDADE", "VL_UNITARIO", "VL_DESCONTO", "VL_SEGURO", "VL_FRETE", "VL_OUTROS",
             "IBSCBS_V_BC", "V_ITEM", "IBSCBS_V_IBS", "IBSCBS_V_FED", "IBSCBS_V_DIF_FED" })
        doGatilho(findChild<QWidget*>(QLatin1String(nome)), inteiro);
    const auto icmsProprio = [this] { doCalcula([](TCalculoImpostoItem& c) { c.doAoAlterarIcmsProprio(); }, false); };
    // Besides the three fields both regimes share, Regime Normal has the deferral rate. The
    // Simples Nacional tab has its own operation, for CSOSN 900, in the next loop.
    for (QWidget* w : { fNormal->IcmsBase, fNormal->IcmsAliquota, fNormal->IcmsReducao, fNormal->IcmsDiferimento })
        doGatilho(w, icmsProprio);
    for (QWidget* w : { fSimples->IcmsBase, fSimples->IcmsAliquota, fSimples->IcmsReducao })
        doGatilho(w, [this] { doCalcula([](TCalculoImpostoItem& c) { c.doAoAlterarIcmsCsosn900(); }, false); });
    // The ST operation is the same in both regimes. Triggers are put on both tabs since the regime
    // is still unknown here; the fields of the hidden tab cannot be left by the user.
    for (TAbaIcms* aba : { fSimples.get(), fNormal.get() })
        for (QWidget* w : { aba->StBase, aba->StMva, aba->StAliquota, aba->StReducao })
            doGatilho(w, [this] { doCalcula([](TCalculoImpostoItem& c) { c.doAoAlterarIcmsST(); }, false); });
    for (QWidget* w : { fSimples->SnBase, fSimples->SnAliquota })
        doGatilho(
            w, [this] { doCalcula([](TCalculoImpostoItem& c) { c.doAoAlterarCreditoSimplesNacional(); }, false); });
    for (const char* nome : { "IPI_VBASE", "IPI_ALIQUOTA" })
        doGatilho(findChild<QWidget*>(QLatin1String(nome)),
            [this] { doCalcula([](TCalculoImpostoItem& c) { c.doAoAlterarIPI(); }, false); });
    for (const char* nome : { "PIS_VBASE", "PIS_ALIQUOTA" })
        doGatilho(findChild<QWidget*>(QLatin1String(nome)),
            [this] { doCalcula([](TCalculoImpostoItem& c) { c.doAoAlterarPIS(); }, false); });
    for (const char* nome : { "COFINS_VBASE", "COFINS_ALIQUOTA" })
        doGatilho(findChild<QWidget*>(QLatin1String(nome)),
            [this] { doCalcula([](TCalculoImpostoItem& c) { c.doAoAlterarCOFINS(); }, false); });
    // These are the four inputs of the tab; its two amounts are read-only results. The trigger
    // runs the simple-base calculation, while the double-base one runs only from its button.
    for (const char* nome : { "V_BC_UF_DEST", "P_ICMS_UF_DEST", "P_ICMS_INTER", "P_ICMS_INTER_PART" })
        doGatilho(findChild<QWidget*>(QLatin1String(nome)),
            [this] { doCalcula([](TCalculoImpostoItem& c) { c.doCalculaDilfalBaseSimples(); }, false); });
    for (const char* sufixo : { "MUN", "UF", "FED" }) {
        const QString s = QLatin1String(sufixo);
        // The three lambdas have different types, so each is wrapped in std::function to give the
        // conditional expression a single type.
        std::function<void(TCalculoImpostoItem&)> op = s == QLatin1String("MUN")
            ? std::function<void(TCalculoImpostoItem&)>([](TCalculoImpostoItem& c) { c.doCalculaIbsMun(); })
            : s == QLatin1String("UF")
            ? std::function<void(TCalculoImpostoItem&)>([](TCalculoImpostoItem& c) { c.doCalculaIbsUf(); })
            : std::function<void(TCalculoImpostoItem&)>([](TCalculoImpostoItem& c) { c.doCalculaCbs(); });
        // Only the percentages start the calculation of a sphere. The operation is captured by
        // value because the trigger outlives this loop.
        for (const QString& prefixo : { QStringLiteral("IBSCBS_P_"), QStringLiteral("IBSCBS_P_RED_"),
                 QStringLiteral("IBSCBS_P_ALIQ_EFET_"), QStringLiteral("IBSCBS_P_DIF_") })
            doGatilho(findChild<QWidget*>(prefixo + s), [this, op] { doCalcula(op, false); });
    }
    // A check box has no editingFinished and does not pass through doGatilho, so it is connected
    // directly. Showing a record can toggle it as well, hence the test of fMostrando.
    connect(INCIDE_IPI_NO_ICMS, &QCheckBox::toggled, this, [this] {
        if (!fMostrando)
            doCalcula([](TCalculoImpostoItem& c) { c.doAoAlterarIcmsProprio(); }, false);
    });
    // the retained-ST amounts are typed for the item; the calculation keeps them per unit
    for (TAbaIcms* aba : { fSimples.get(), fNormal.get() }) {
        doGatilho(aba->RetBase, [this] {
            doRetidoPorUnidade(QStringLiteral("ICMSST_RETVALOR_BASE"), QStringLiteral("ICMSST_RETVALOR_BASE_UN"));
        });
        doGatilho(aba->RetRetido, [this] {
            doRetidoPorUnidade(
                QStringLiteral("ICMSSTRET_RETIDO_ANTERIORMENTE"), QStringLiteral("ICMSSTRET_RETIDO_ANT_UN"));
        });
        doGatilho(aba->RetSubstituto, [this] {
            doRetidoPorUnidade(QStringLiteral("ICMSSTRET_SUBSTITUTO"), QStringLiteral("ICMSSTRET_SUBSTITUTO_UN"));
        });
        // activated is emitted when the user picks an entry, not when code sets the combo. Whoever
        // changes the CST through the record must therefore call doAjustaGrupos, as
        // doCarregaProduto does.
        connect(aba->Cst, &QComboBox::activated, this, [this] { doAjustaGrupos(); });
        connect(aba->Origem, &QComboBox::activated, this, [this] { doAjustaGrupos(); });
    }
}

TfrmNfeCadastroProduto::~TfrmNfeCadastroProduto()
{
    // The grids' models listen to datasets that are members of this window: they go while those still exist
    // (the widgets themselves are deleted by the base after the members).
    qDeleteAll(findChildren<TModeloGrade*>());
    // Closing with the cursor in a value edit makes it lose the focus while the base deletes the widgets: its
    // calculation would then run on members already gone.
    for (auto it = fGatilhos.cbegin(); it != fGatilhos.cend(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
}

TCampoNumerico* TfrmNfeCadastroProduto::doNumero(const QString& aNome, int aCasas, bool aSomenteLeitura)
{
    auto* e = new TCampoNumerico(aCasas, this);
    e->setObjectName(aNome);
    e->setReadOnly(aSomenteLeitura);
    // Tab skips a calculated value, but a click still reaches it, so its text can be selected and
    // copied.
    if (aSomenteLeitura)
        e->setFocusPolicy(Qt::ClickFocus);
    return e;
}

// The length limit and the upper-case conversion act on typing in the control; some columns get
// their size again as a rule in doVinculaCampos.
QLineEdit* TfrmNfeCadastroProduto::doTexto(const QString& aNome, int aTamanho, bool aMaiusculas)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(aNome);
    e->setMaxLength(aTamanho);
    if (aMaiusculas)
        THelperControles::doMaiusculas(e);
    return e;
}

// The combo is created empty; doCarregaListas, or doAjustaCFOP for the CFOP, fills it on the first
// show.
TCampoLista* TfrmNfeCadastroProduto::doLista(const QString& aNome)
{
    auto* c = new TCampoLista(this);
    c->setObjectName(aNome);
    return c;
}

// Builds the ICMS tab of one regime and stores its controls in the given structure. Object names
// get the regime's suffix, groups that depend on the CST start hidden, and fields of the other
// regime are left null. The page is returned for the caller to add to pgcImpostos.
QWidget* TfrmNfeCadastroProduto::doCriaAbaIcms(TAbaIcms& a, bool aSimples)
{
    const QString s = Sufixo(aSimples);
    a.Simples = aSimples;
    a.Aba = new QWidget(pgcImpostos);
    a.Aba->setObjectName(aSimples ? QStringLiteral("tabSimplesNacional") : QStringLiteral("tabRegimeNormal"));
    auto* g = new QGridLayout(a.Aba);
    // Creates a numeric field, appends the regime's suffix to its name and puts it in its group.
    // Callers pass the plain column name.
    const auto numero = [&](const QString& aNome, int aCasas, bool aLeitura, QWidget* aPai) {
        auto* e = doNumero(aNome + s, aCasas, aLeitura);
        e->setParent(aPai);
        return e;
    };
    a.Origem = doLista(QStringLiteral("ORIGEM") + s);
    a.Origem->setParent(a.Aba);
    // These two need no suffix because the names already differ. Both combos are bound to the
    // column CST.
    a.Cst = doLista(aSimples ? QStringLiteral("CSOSN") : QStringLiteral("CST"));
    a.Cst->setParent(a.Aba);
    Celula(g, 0, 0, QStringLiteral("Origem"), a.Origem, 2);
    Celula(g, 0, 2, aSimples ? QStringLiteral("CSOSN") : QStringLiteral("CST"), a.Cst, 2);

    a.grpIcms = Grupo(aSimples ? QStringLiteral("grpCsosn900") : QStringLiteral("grpIcmsProprio"),
        aSimples ? QStringLiteral("Destaque Imposto ( CSOSN 900 )") : QStringLiteral("ICMS Próprio"), a.Aba);
    a.IcmsBase = numero(QStringLiteral("ICMS_VBASE"), 2, false, a.grpIcms);
    a.IcmsAliquota = numero(QStringLiteral("ICMS_ALIQUOTA"), 4, false, a.grpIcms);
    a.IcmsValor = numero(QStringLiteral("ICMS_VIMPOSTO"), 2, true, a.grpIcms);
    a.IcmsReducao = numero(QStringLiteral("REDUCAO_BC_ICMS"), 2, false, a.grpIcms);
    Celula(Grade(a.grpIcms), 0, 0, QStringLiteral("B.C. ICMS"), a.IcmsBase);
    Celula(Grade(a.grpIcms), 0, 1, QStringLiteral("% ICMS"), a.IcmsAliquota);
    Celula(Grade(a.grpIcms), 0, 2, QStringLiteral("Vl. ICMS"), a.IcmsValor);
    Celula(Grade(a.grpIcms), 1, 0, QStringLiteral("% Red. B.C."), a.IcmsReducao);
    // The same condition guards the binding of these two fields in doVinculaCampos; changing one
    // without the other would bind null controls.
    if (!aSimples) {
        a.IcmsDiferimento = numero(QStringLiteral("ALIQUOTA_ICMS_DIFERIMENTO"), 2, false, a.grpIcms);
        a.IcmsValorDiferido = numero(QStringLiteral("VIMPOSTO_ICMS_DIFERIMENTO"), 2, true, a.grpIcms);
        Celula(Grade(a.grpIcms), 1, 1, QStringLiteral("% ICMS Dif."), a.IcmsDiferimento);
        Celula(Grade(a.grpIcms), 1, 2, QStringLiteral("Vl. ICMS Dif."), a.IcmsValorDiferido);
    }

    a.grpST = Grupo(aSimples ? QStringLiteral("grpSTSimples") : QStringLiteral("grpST"),
        QStringLiteral("ICMS Substituição Tributária"), a.Aba);
    a.StBase = numero(QStringLiteral("ICMSST_VBASE"), 2, false, a.grpST);
    a.StMva = numero(QStringLiteral("ICMSST_MVA"), 4, false, a.grpST);
    a.StAliquota = numero(QStringLiteral("ICMSST_ALIQUOTA"), 4, false, a.grpST);
    a.StReducao = numero(QStringLiteral("REDUCAO_BC_ICMS_ST"), 2, false, a.grpST);
    a.StValor = numero(QStringLiteral("ICMSST_VIMPOSTO"), 2, true, a.grpST);
    Celula(Grade(a.grpST), 0, 0, QStringLiteral("B.C. ST"), a.StBase);
    Celula(Grade(a.grpST), 0, 1, QStringLiteral("% MVA"), a.StMva);
    Celula(Grade(a.grpST), 0, 2, QStringLiteral("% ICMS ST"), a.StAliquota);
    Celula(Grade(a.grpST), 1, 0, QStringLiteral("% Red. B.C. ST"), a.StReducao);
    Celula(Grade(a.grpST), 1, 1, QStringLiteral("Vl. ICMS ST"), a.StValor);

    a.grpFcp = Grupo(QStringLiteral("grpFcp") + s, QStringLiteral("ICMS FCP"), a.Aba);
    a.FcpBase = numero(QStringLiteral("FCP_VBASE"), 2, false, a.grpFcp);
    a.FcpAliquota = numero(QStringLiteral("FCP_ALIQUOTA"), 4, false, a.grpFcp);
    a.FcpValor = numero(QStringLiteral("FCP_VIMPOSTO"), 2, true, a.grpFcp);
    Celula(Grade(a.grpFcp), 0, 0, QStringLiteral("B.C. FCP"), a.FcpBase);
    Celula(Grade(a.grpFcp), 0, 1, QStringLiteral("% FCP"), a.FcpAliquota);
    Celula(Grade(a.grpFcp), 0, 2, QStringLiteral("Vl. FCP"), a.FcpValor);

    a.grpRepasse = Grupo(QStringLiteral("grpRepasse") + s, QStringLiteral("Repasse de ICMS ST"), a.Aba);
    a.RetBase = numero(QStringLiteral("ICMST_RETVALOR_BASE"), 2, false, a.grpRepasse);
    // Replaces the name given at creation, so that the object name is the bound column,
    // ICMSST_RETVALOR_BASE, plus the regime's suffix.
    a.RetBase->setObjectName(QStringLiteral("ICMSST_RETVALOR_BASE") + s);
    a.RetSubstituto = numero(QStringLiteral("ICMSSTRET_SUBSTITUTO"), 2, false, a.grpRepasse);
    a.RetAliquota = numero(QStringLiteral("ICMSSTRET_ALIQUOTA"), 4, false, a.grpRepasse);
    a.RetRetido = numero(QStringLiteral("ICMSSTRET_RETIDO_ANTERIORMENTE"), 2, false, a.grpRepasse);
    Celula(Grade(a.grpRepasse), 0, 0, QStringLiteral("B.C. ST Retido"), a.RetBase);
    Celula(Grade(a.grpRepasse), 0, 1, QStringLiteral("ICMS Substituto"), a.RetSubstituto);
    Celula(Grade(a.grpRepasse), 1, 0, QStringLiteral("% ST Retido"), a.RetAliquota);
    Celula(Grade(a.grpRepasse), 1, 1, QStringLiteral("ICMS ST Retido Ant."), a.RetRetido);

    if (aSimples) {
        a.grpCredito = Grupo(QStringLiteral("grpCredito"), QStringLiteral("Créditos ICMS Simples Nacional"), a.Aba);
        a.SnBase = numero(QStringLiteral("SN_VBASE"), 2, false, a.grpCredito);
        a.SnAliquota = numero(QStringLiteral("SN_ALIQCREDITO"), 4, false, a.grpCredito);
        a.SnCredito = numero(QStringLiteral("SN_VCREDITO"), 2, true, a.grpCredito);
        Celula(Grade(a.grpCredito), 0, 0, QStringLiteral("B.C. Crédito"), a.SnBase);
        Celula(Grade(a.grpCredito), 0, 1, QStringLiteral("% Crédito"), a.SnAliquota);
        Celula(Grade(a.grpCredito), 0, 2, QStringLiteral("Vl. Crédito"), a.SnCredito);
        a.grpCredito->hide();
        // Credit and CSOSN 900 share row 1, two columns each. In Regime Normal the ICMS group
        // takes all four columns of that row.
        g->addWidget(a.grpCredito, 1, 0, 1, 2);
        g->addWidget(a.grpIcms, 1, 2, 1, 2);
        a.grpIcms->hide();
    } else {
        g->addWidget(a.grpIcms, 1, 0, 1, 4);
    }
    g->addWidget(a.grpST, 2, 0, 1, 2);
    a.grpST->hide();
    // doAjustaGrupos does not switch the Repasse and FCP groups, so they stay visible for every
    // CST.
    g->addWidget(a.grpRepasse, 2, 2, 1, 2);
    g->addWidget(a.grpFcp, 3, 0, 1, 2);
    // An empty stretching row takes the spare height, so groups keep their natural size as others
    // appear and disappear.
    g->setRowStretch(4, 1);
    return a.Aba;
}

// Built afresh from the members on each call, so it reflects the latest settings. Called before
// doAjustaAbaSimplesNacional, it would still carry the previous regime, rate and reform flag.
TContextoItemNfe TfrmNfeCadastroProduto::Contexto() const
{
    TContextoItemNfe c;
    c.TipoNfe = int(fTipoNotaFiscal);
    c.Finalidade = int(fFinalidadeNotaFiscal);
    c.Destino = int(fDestinoOperacao);
    c.ModalidadeFrete = int(fModalidadeFrete);
    // The enum counts from 0 and the CRT code from 1: CRT 3 is stored as 2 and comes back here as
    // 3.
    c.CRT = int(fEnquadramentoEmpresa) + 1;
    c.AliquotaSN = fAliquotaSN;
    c.Reforma = fReforma;
    return c;
}

// Registers the action to run when an edit is left. A control that is null or not a QLineEdit is
// skipped without error, so a misspelt name in doLigaCalculos shows up only as a value that does
// not recalculate.
void TfrmNfeCadastroProduto::doGatilho(QWidget* aControle, std::function<void()> aAcao)
{
    auto* e = qobject_cast<QLineEdit*>(aControle);
    if (!e)
        return;
    // Kept as well as connected: doValidar runs the action of the edit that still has the focus,
    // and the destructor walks these keys to disconnect.
    fGatilhos.insert(aControle, aAcao);
    connect(e, &QLineEdit::editingFinished, this, [this, aAcao] {
        // Showing the record can take the focus from an edit or change its text; nothing must be
        // calculated from a half-filled window.
        if (!fMostrando)
            aAcao();
    });
}

// Runs the action of a control as if it had been left, without moving the focus. Controls with no
// action are ignored. The test of fMostrando is made inside the actions themselves.
void TfrmNfeCadastroProduto::doSaiuDoCampo(QWidget* aControle)
{
    const auto it = fGatilhos.constFind(aControle);
    if (it != fGatilhos.cend())
        (*it)();
}

// Reads the emitter's CRT and Simples Nacional rate and shows the matching tabs. Lists, CFOP
// filter and bindings all ask Contexto() for the regime, so this has to run before them.
void TfrmNfeCadastroProduto::doAjustaAbaSimplesNacional()
{
    // Used when there is no emitter data, or when its CRT is null; the rate falls back to 0 in the
    // same way.
    int crt = 3;
    fAliquotaSN = 0;
    if (TdmDados* dm = TdmDados::Instancia(); dm && dm->cdsEmissores.Active() && !dm->cdsEmissores.IsEmpty()) {
        // Must precede the field reads below, which take their values from the emitter record the
        // dataset is standing on.
        dm->doLocalizaEmissor();
        const TField* f = dm->cdsEmissores.FindField(QStringLiteral("CRT"));
        if (f && !f->IsNull())
            crt = f->AsInteger();
        if (const TField* sn = dm->cdsEmissores.FindField(QStringLiteral("ALIQUOTA_SN")); sn && !sn->IsNull())
            fAliquotaSN = sn->AsFloat();
    }
    // Limits the index to the enum's four values: CRT 1 gives 0 and CRT 4 gives 3, while 0 would
    // give -1 and is raised to 0, and 9 would give 8 and is lowered to 3.
    fEnquadramentoEmpresa = TpcnCRT(std::clamp(crt - 1, 0, 3));
    fReforma = TServiceNfeCadastroProduto::IsPreencheTagsRTC(crt);
    // Correct only after fEnquadramentoEmpresa is set, because Contexto() derives the CRT from it.
    const bool simples = Contexto().IsSimples();
    pgcImpostos->setTabVisible(pgcImpostos->indexOf(tabSimplesNacional), simples);
    pgcImpostos->setTabVisible(pgcImpostos->indexOf(tabRegimeNormal), !simples);
    // The interstate share goes with Regime Normal; doVinculaCampos leaves its fields unbound for
    // Simples Nacional under the same rule.
    pgcImpostos->setTabVisible(pgcImpostos->indexOf(tabPartilha), !simples);
}

void TfrmNfeCadastroProduto::doAjustaCFOP()
{
    TdmDados* dm = TdmDados::Instancia();
    if (!dm || !dm->cdsCfop.Active())
        return;
    // The CFOP dataset belongs to the shared data module. The filter is switched on just long
    // enough to fill the combo and then off again, so that other users of the dataset see all its
    // rows.
    dm->cdsCfop.SetFilter(TServiceNfeCadastroProduto::doFiltroCfop(Contexto()));
    dm->cdsCfop.SetFiltered(true);
    CFOP->doCarregar(dm->cdsCfop, QStringLiteral("CFOP"), QStringLiteral("DESCRICAO"));
    dm->cdsCfop.SetFiltered(false);
}

// Applies the return CST to a new item only; a stored item keeps the CST it was saved with. It
// writes to the record, not to the combo, so it has to run before the record is shown.
void TfrmNfeCadastroProduto::doAjustaCampoDevolucao()
{
    if (fInserindo && Contexto().IsDevolucao())
        dts.FieldByName(QStringLiteral("CST")).SetValue(TServiceNfeCadastroProduto::doCstDevolucao(Contexto()));
}

void TfrmNfeCadastroProduto::doCarregaListas()
{
    TdmDados* dm = TdmDados::Instancia();
    if (!dm)
        return;
    // Loads the fiscal code tables that the combos below are filled from, so it comes first.
    dm->doCarregaCodigosFiscais();
    const bool simples = Contexto().IsSimples();
    // Only the visible regime's combos are filled. Both would take their codes from the same
    // cdsCstCsosn.
    TAbaIcms& aba = simples ? *fSimples : *fNormal;
    aba.Origem->doCarregar(dm->cdsOrigem, QStringLiteral("ID_ORIGEM"), QStringLiteral("ROTULO"));
    aba.Cst->doCarregar(dm->cdsCstCsosn, QStringLiteral("ID_CST"), QStringLiteral("ROTULO"));
    UND->doCarregar(dm->cdsUnidade, QStringLiteral("ID_UNIDADE"), QStringLiteral("UNIDADE"));
    // This and the next three lookups are used without a null test: the names must match those
    // given when the tabs were built.
    findChild<TCampoLista*>(QStringLiteral("UND_TRIBUTAVEL"))
        ->doCarregar(dm->cdsUnidadeTributavel, QStringLiteral("ID_UNIDADE"), QStringLiteral("UNIDADE"));
    findChild<TCampoLista*>(QStringLiteral("PIS_CST"))
        ->doCarregar(dm->cdsPis, QStringLiteral("ID_CSTPIS"), QStringLiteral("ROTULO"));
    findChild<TCampoLista*>(QStringLiteral("COFINS_CST"))
        ->doCarregar(dm->cdsCofins, QStringLiteral("ID_CSTCOFINS"), QStringLiteral("ROTULO"));
    findChild<TCampoLista*>(QStringLiteral("IPI_CST"))
        ->doCarregar(dm->cdsIpi, QStringLiteral("ID_CSTIPI"), QStringLiteral("ROTULO"));
}

// Ties each control to its column. It runs once, on the first show, since the regime decides which
// of the two ICMS tabs is bound. A control left out here is neither filled from the record nor
// found by doControleDoCampo.
void TfrmNfeCadastroProduto::doVinculaCampos()
{
    // declaration order = Tab order: the item, then the tabs from left to right
    doVincula(DESCRICAO, QStringLiteral("DESCRICAO")).Rotulo(QStringLiteral("PRODUTO")).Tamanho(120);
    doVincula(QUANTIDADE, QStringLiteral("QUANTIDADE"));
    doVincula(UND, QStringLiteral("UND"));
    doVincula(CFOP, QStringLiteral("CFOP"));
    doVincula(VL_UNITARIO, QStringLiteral("VL_UNITARIO"));
    doVincula(VL_DESCONTO, QStringLiteral("VL_DESCONTO"));
    doVincula(VL_TOTAL, QStringLiteral("VL_TOTAL"));
    doVincula(VL_SEGURO, QStringLiteral("VL_SEGURO"));
    doVincula(VL_FRETE, QStringLiteral("VL_FRETE"));
    doVincula(VL_OUTROS, QStringLiteral("VL_OUTROS"));
    doVincula(PEDIDO, QStringLiteral("PEDIDO")).Tamanho(60);
    doVincula(ITEM_PEDIDO, QStringLiteral("ITEM_PEDIDO")).Tamanho(6);
    doVincula(C_BENEF, QStringLiteral("C_BENEF")).Mascara(TMascara::tmMaiusculas).Tamanho(10);
    doVincula(SUB_TOTAL, QStringLiteral("SUB_TOTAL"));

    // Both tabs write the same columns, so binding both would let the hidden tab's stale values
    // compete with the visible ones.
    TAbaIcms& a = Contexto().IsSimples() ? *fSimples : *fNormal;
    doVincula(a.Origem, QStringLiteral("ORIGEM"));
    doVincula(a.Cst, QStringLiteral("CST"));
    if (a.Simples) {
        doVincula(a.SnBase, QStringLiteral("SN_VBASE"));
        doVincula(a.SnAliquota, QStringLiteral("SN_ALIQCREDITO"));
        doVincula(a.SnCredito, QStringLiteral("SN_VCREDITO"));
    }
    doVincula(a.IcmsBase, QStringLiteral("ICMS_VBASE"));
    doVincula(a.IcmsAliquota, QStringLiteral("ICMS_ALIQUOTA"));
    doVincula(a.IcmsValor, QStringLiteral("ICMS_VIMPOSTO"));
    doVincula(a.IcmsReducao, QStringLiteral("REDUCAO_BC_ICMS"));
    if (!a.Simples) {
        doVincula(a.IcmsDiferimento, QStringLiteral("ALIQUOTA_ICMS_DIFERIMENTO"));
        doVincula(a.IcmsValorDiferido, QStringLiteral("VIMPOSTO_ICMS_DIFERIMENTO"));
    }
    doVincula(a.StBase, QStringLiteral("ICMSST_VBASE"));
    doVincula(a.StMva, QStringLiteral("ICMSST_MVA"));
    doVincula(a.StAliquota, QStringLiteral("ICMSST_ALIQUOTA"));
    doVincula(a.StReducao, QStringLiteral("REDUCAO_BC_ICMS_ST"));
    doVincula(a.StValor, QStringLiteral("ICMSST_VIMPOSTO"));
    doVincula(a.RetBase, QStringLiteral("ICMSST_RETVALOR_BASE"));
    doVincula(a.RetSubstituto, QStringLiteral("ICMSSTRET_SUBSTITUTO"));
    doVincula(a.RetAliquota, QStringLiteral("ICMSSTRET_ALIQUOTA"));
    doVincula(a.RetRetido, QStringLiteral("ICMSSTRET_RETIDO_ANTERIORMENTE"));
    doVincula(a.FcpBase, QStringLiteral("FCP_VBASE"));
    doVincula(a.FcpAliquota, QStringLiteral("FCP_ALIQUOTA"));
    doVincula(a.FcpValor, QStringLiteral("FCP_VIMPOSTO"));

    // In this list the control's object name and the column name are the same text, so one string
    // serves for the lookup and for the binding.
    for (const char* nome : { "IPI_CST", "IPI_VBASE", "IPI_ALIQUOTA", "IPI_VIMPOSTO", "IPI_ENQUADRAMENTO", "IPI_CLASSE",
             "IPI_SELO", "IPI_SELOQT", "IPI_CNPJPRODUTO", "INCIDE_IPI_NO_ICMS", "DEVOLUCAO_PORCENTAGEM",
             "IPI_VDEVOLUCAO", "PIS_CST", "PIS_VBASE", "PIS_ALIQUOTA", "PIS_VIMPOSTO", "COFINS_CST", "COFINS_VBASE",
             "COFINS_ALIQUOTA", "COFINS_VIMPOSTO", "INF_ADICIONAL", "UND_TRIBUTAVEL", "QUANTIDADE_TRIBUTAVEL", "ANP" })
        doVincula(findChild<QWidget*>(QLatin1String(nome)), QLatin1String(nome));
    if (!a.Simples)
        for (const char* nome : { "V_BC_UF_DEST", "P_ICMS_UF_DEST", "P_ICMS_INTER", "P_ICMS_INTER_PART",
                 "V_ICMS_UF_DEST", "V_ICMS_UF_REMET" })
            doVincula(findChild<QWidget*>(QLatin1String(nome)), QLatin1String(nome));
    doVincula(IBSCBS_CST, QStringLiteral("IBSCBS_CST")).Tamanho(3);
    doVincula(CCLASSTRIB, QStringLiteral("CCLASSTRIB")).Tamanho(6);
    for (const char* nome : { "IBSCBS_V_BC", "V_ITEM", "IBSCBS_V_IBS", "IBSCBS_V_FED", "IND_DOACAO" })
        doVincula(findChild<QWidget*>(QLatin1String(nome)), QLatin1String(nome));
    for (const char* sufixo : { "MUN", "UF", "FED" })
        for (const char* prefixo :
            { "IBSCBS_P_", "IBSCBS_P_RED_", "IBSCBS_P_ALIQ_EFET_", "IBSCBS_V_", "IBSCBS_P_DIF_", "IBSCBS_V_DIF_" }) {
            const QString nome = QLatin1String(prefixo) + QLatin1String(sufixo);
            doVincula(findChild<QWidget*>(nome), nome);
        }
    doVincula(findChild<QWidget*>(QStringLiteral("N_ITEM")), QStringLiteral("N_ITEM")).Tamanho(7);
    doVincula(findChild<QWidget*>(QStringLiteral("CHAVE_ACESSO")), QStringLiteral("CHAVE_ACESSO")).Tamanho(50);
}

void TfrmNfeCadastroProduto::showEvent(QShowEvent* aEvento)
{
    if (!fPreparado) {
        // Set before the work starts, so a failed preparation shows its message once and is not
        // repeated each time the window is shown.
        fPreparado = true;
        // Covers the whole preparation, including the base class's showEvent, so that filling
        // controls and moving the focus start no calculation.
        fMostrando = true;
        try {
            VL_DESCONTO->setEnabled(fPermiteDesconto);
            // The regime comes first because the lists, the CFOP filter, the initial tab, the
            // return CST and the bindings below all depend on it.
            doAjustaAbaSimplesNacional();
            doCarregaListas();
            doAjustaCFOP();
            pgcImpostos->setCurrentIndex(Contexto().IsSimples() ? pgcImpostos->indexOf(tabSimplesNacional)
                                                                : pgcImpostos->indexOf(tabRegimeNormal));
            // Resources handed over before the window is shown are kept; they are loaded here only
            // when one of the two is absent.
            if (!fRecursos.Ibpt || !fRecursos.Regra)
                fRecursos = TRecursosCalculo::doCarregar();
            doAjustaCampoDevolucao();
            if (fInserindo) {
                // An invoice without an order number stores null in the column instead of an empty
                // text.
                dts.FieldByName(QStringLiteral("PEDIDO")).SetValue(fPedido.isEmpty() ? QVariant() : QVariant(fPedido));
            } else if (const TField* p = dts.FindField(QStringLiteral("ID_PRODUTO")); p && !p->IsNull()) {
                // A stored item needs its product again: the calculation bases are read from the
                // product dataset and not from the item. A new item gets them when a product is
                // chosen in doCarregaProduto.
                TServiceProduto::doConsultarPorId(p->AsInteger(), cdsProduto);
                fBases.doLerDoDataSet(cdsProduto);
                // a stored item lost its NCM working copy: the approximate tax needs it when recomputed
                TField& ncm = dts.FieldByName(QStringLiteral("NCM_TEMP"));
                // Fills the column only when it is blank and the product was found; a value
                // already in the item is kept.
                if ((ncm.IsNull() || ncm.AsString().trimmed().isEmpty()) && !cdsProduto.IsEmpty())
                    ncm.SetValue(cdsProduto.FieldByName(QStringLiteral("NCM")).AsString().trimmed());
            }
            doVinculaCampos();
        } catch (const std::exception& e) {
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        }
        // Text put into DESCRICAO by code while the window opens must not start a product search
        // as typing does.
        fPesquisa->SetSuspensa(true);
        TfrmPadraoCadastro::showEvent(aEvento);
        fPesquisa->SetSuspensa(false);
        // Reads the CST from the combo, so it has to wait until the base class's showEvent has
        // run.
        doAjustaGrupos();
        fMostrando = false;
        return;
    }
    TfrmPadraoCadastro::showEvent(aEvento);
}

void TfrmNfeCadastroProduto::doMostraRegistro()
{
    // The earlier value is restored instead of false, because the method can be called while the
    // flag is already raised by an outer step that still needs it.
    const bool anterior = fMostrando;
    fMostrando = true;
    fPesquisa->SetSuspensa(true);
    doRegistroParaControles();
    fPesquisa->SetSuspensa(false);
    fMostrando = anterior;
}

// Shows or hides the tax groups for the CST chosen in the combo and opens or locks the calculated
// amounts. It reads the combo and not the record, so call it after the record has been shown.
void TfrmNfeCadastroProduto::doAjustaGrupos()
{
    const TContextoItemNfe c = Contexto();
    const TAbaIcms& a = c.IsSimples() ? *fSimples : *fNormal;
    // The previous state goes in along with the code and the context, so the result can depend on
    // what was visible before and not on the CST alone.
    fGrupos = TServiceNfeCadastroProduto::doGrupos(fGrupos, a.Cst->Codigo(), c);
    if (c.IsSimples()) {
        grpCredito->setVisible(fGrupos.Credito);
        grpSTSimples->setVisible(fGrupos.ST);
        grpCsosn900->setVisible(fGrupos.Csosn900);
    } else {
        grpIcmsProprio->setVisible(fGrupos.IcmsProprio);
        grpST->setVisible(fGrupos.ST);
    }
    grpIpiDevolucao->setVisible(fGrupos.IpiDevolucao);
    for (TCampoNumerico* e : fValoresVariaveis) {
        if (!e)
            continue;
        e->setReadOnly(fGrupos.ValoresSomenteLeitura);
        // Matches doNumero: a locked amount is skipped by Tab, an open one takes part in the Tab
        // order again.
        e->setFocusPolicy(fGrupos.ValoresSomenteLeitura ? Qt::ClickFocus : Qt::StrongFocus);
        Repolir(e);
    }
}

// The common path of the calculations: controls to record, operation on the record, record back to
// controls. aItemInteiro says that the operation covers the whole item, so the previous
// calculation steps no longer apply. Errors are shown here and do not reach the caller.
void TfrmNfeCadastroProduto::doCalcula(const std::function<void(TCalculoImpostoItem&)>& aOperacao, bool aItemInteiro)
{
    if (fMostrando)
        return;
    try {
        // The operation works on dts, so values just typed must be copied there first or it would
        // use the old ones.
        doControlesParaRegistro();
        if (aItemInteiro)
            fMemoria.doLimpar();
        TServiceNfeCadastroProduto::doCalcular(dts, fBases, Contexto(), fRecursos, aOperacao, &fMemoria);
        doMostraRegistro();
    } catch (const std::exception& e) {
        // After an error the controls are refilled too, so the window shows what the record
        // actually holds before the message appears.
        doMostraRegistro();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

// Stores the per-unit share of an amount typed for the item: 100.00 with quantity 4 stores 25.00.
// With quantity 0 or less the total itself is stored, which avoids a division by zero. The
// per-unit column has no control in this window, so nothing has to be shown again.
void TfrmNfeCadastroProduto::doRetidoPorUnidade(const QString& aCampo, const QString& aCampoUnidade)
{
    if (fMostrando)
        return;
    try {
        doControlesParaRegistro();
        const double quantidade = dts.FieldByName(QStringLiteral("QUANTIDADE")).AsFloat();
        const double total = dts.FieldByName(aCampo).AsFloat();
        dts.FieldByName(aCampoUnidade).SetValue(quantidade > 0 ? total / quantidade : total);
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmNfeCadastroProduto::doRecalcularIbsCbs()
{
    // the base is the item value as it stands now (quantity, price, discount and charges typed since)
    doCalcula(
        [](TCalculoImpostoItem& c) {
            // The base has to be renewed before the taxes, which are worked out from it.
            c.doCalculaBaseIbsCbs();
            c.doRecalculaIbsCbs();
        },
        false);
}

void TfrmNfeCadastroProduto::doCalcularDifalBaseDupla()
{
    doCalcula([](TCalculoImpostoItem& c) { c.doCalculaDilfalBaseDupla(); }, false);
}

// Brings the product selected in the search grid into the item and calculates it at once. It
// reports failures by throwing; the callback given to the search in doCriaPesquisaProduto shows
// them.
void TfrmNfeCadastroProduto::doCarregaProduto()
{
    const QModelIndex atual = fPesquisa->Grade()->currentIndex();
    if (!atual.isValid() || !cdsProdutosPesquisa.Active() || cdsProdutosPesquisa.IsEmpty())
        throw EErro(QStringLiteral("Seleciona um PRODUTO na grade !"));
    // Reads the identifier by the grid's row number, so the rows of the grid must keep the order
    // of the dataset.
    const int id
        = cdsProdutosPesquisa.Valor(atual.row(), cdsProdutosPesquisa.FieldByName(QStringLiteral("ID_PRODUTO")).Index())
              .toInt();
    TServiceProduto::doConsultarPorId(id, cdsProduto);
    if (cdsProduto.IsEmpty())
        throw EErro(QStringLiteral("PRODUTO não encontrado !"));
    // Saves what was already typed, such as the quantity, before the record is shown again. It
    // comes before the product is copied, so the product's values replace the old ones and not the
    // reverse.
    doControlesParaRegistro();
    TServiceNfeCadastroProduto::doCopiaProduto(dts, cdsProduto, Contexto());
    fBases.doLerDoDataSet(cdsProduto);
    // the figures follow the product at once (the price just copied), not only after the next edit is left
    fMemoria.doLimpar();
    // Calls the service directly instead of doCalcula, which would first copy the controls, still
    // showing the previous product, over the data just written to the record.
    TServiceNfeCadastroProduto::doCalculaValorProduto(dts, fBases, Contexto(), fRecursos, &fMemoria);
    fPesquisa->doEsconder();
    doMostraRegistro();
    // The copied product may bring another CST, and setting the combo by code does not emit
    // activated.
    doAjustaGrupos();
    UND->setFocus(Qt::OtherFocusReason);
}

// Opens the classification lookup and applies the chosen line to the item. With a CST the lookup
// is locked to it; with an empty text it is left unlocked. Cancelling, or an empty result, leaves
// the record untouched.
void TfrmNfeCadastroProduto::doEscolheClassificacao(const QString& aCstTravado)
{
    TfrmConsultaRapidaCClasstrib frm(this);
    if (!aCstTravado.isEmpty())
        frm.doTravaCST(aCstTravado);
    if (frm.exec() != QDialog::Accepted || !frm.cdsConsulta.Active() || frm.cdsConsulta.IsEmpty())
        return;
    doControlesParaRegistro();
    const auto valor
        = [&frm](const char* aCampo) { return frm.cdsConsulta.FieldByName(QLatin1String(aCampo)).Value(); };
    // the chosen line brings its CST, its cClassTrib and the reductions of IBS (both spheres) and CBS
    for (const auto& [campo, coluna] :
        { std::pair { "IBSCBS_CST", "CST" }, { "CCLASSTRIB", "CCLASSTRIB" }, { "IBSCBS_P_RED_MUN", "P_RED_IBS" },
            { "IBSCBS_P_RED_UF", "P_RED_IBS" }, { "IBSCBS_P_RED_FED", "P_RED_CBS" } })
        dts.FieldByName(QLatin1String(campo)).SetValue(valor(coluna));
    // Must come before doCalcula, which begins by copying the controls into the record: the old
    // CST, cClassTrib and reductions still on screen would overwrite the ones just chosen.
    doMostraRegistro();
    // a code of the IBS/CBS group gets its base and taxes from the item as it stands, not from a stale base
    doCalcula([](TCalculoImpostoItem& c) { c.doCalculaValorProduto(); }, true);
}

void TfrmNfeCadastroProduto::doPickCst() { doEscolheClassificacao(QString()); }

// Needs a CST first, because the lookup is locked to it; without one the user gets a warning and
// the focus goes to the CST field.
void TfrmNfeCadastroProduto::doPickCClassTrib()
{
    if (IBSCBS_CST->text().trimmed().isEmpty()) {
        TfrmWindowsAlert::doExibeDialogWarning(QStringLiteral("ALERTA !"), QStringLiteral("Informe primeiro o CST."));
        IBSCBS_CST->setFocus(Qt::OtherFocusReason);
        return;
    }
    doEscolheClassificacao(IBSCBS_CST->text().trimmed());
}

void TfrmNfeCadastroProduto::doMostraMemoria()
{
    QString aviso;
    // A copy, so the simulated steps below are shown without entering fMemoria; the next click
    // simulates again until a real calculation has recorded steps.
    TMemoriaCalculo memoria = fMemoria;
    try {
        if (memoria.Passos().isEmpty()) {
            // The simulation reads the record, so the values on screen are copied there first.
            doControlesParaRegistro();
            memoria = TServiceNfeCadastroProduto::doSimularMemoria(dts, fBases, Contexto(), fRecursos);
            aviso
                = QStringLiteral("Nenhum valor foi calculado nesta janela: esta é a memória do cálculo do item inteiro "
                                 "com os dados atuais. Nada foi alterado.");
        }
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        return;
    }
    TfrmMemoriaCalculo frm(memoria, aviso, this);
    frm.exec();
}

// Looks through the bound fields. Since one ICMS tab is bound, a column such as CST leads to the
// combo of the visible regime. Returns null for a column with no bound control.
QWidget* TfrmNfeCadastroProduto::doControleDoCampo(const QString& aCampo) const
{
    for (const auto& c : Campos())
        if (c->Campo() == aCampo)
            return c->Controle();
    return nullptr;
}

// Checks the item before it is saved. A refusal that names a column becomes an EValidacao carrying
// the matching control; other exceptions pass through unchanged.
void TfrmNfeCadastroProduto::doValidar()
{
    // a value typed in the edit that still has the focus is computed before it is checked
    if (QWidget* foco = focusWidget(); foco && fGatilhos.contains(foco))
        doSaiuDoCampo(foco);
    // Needed even after the action above: the focused control may have none, and other fields have
    // no trigger at all.
    doControlesParaRegistro();
    try {
        TServiceNfeCadastroProduto::doValidarItem(dts, Contexto());
    } catch (const ERecusaCampo& e) {
        QWidget* controle = doControleDoCampo(e.Campo);
        if (controle) {
            // the tab that holds it comes to the front
            for (QWidget* w = controle->parentWidget(); w; w = w->parentWidget())
                if (const int i = pgcImpostos->indexOf(w); i >= 0)
                    pgcImpostos->setCurrentIndex(i);
        }
        throw EValidacao(e.Mensagem(), controle);
    }
}

void TfrmNfeCadastroProduto::doGravar()
{
    // A dataset in browse mode has to enter edit mode before a field is set; one that is already
    // inserting or editing is left as it is.
    if (dts.State() == TDataSetState::dsBrowse)
        dts.Edit();
    // the donation flag is part of every item written
    TField& doacao = dts.FieldByName(QStringLiteral("IND_DOACAO"));
    // Only a null flag becomes 0; a value chosen by the user is kept. It has to be set before
    // Post, which ends the editing.
    if (doacao.IsNull())
        doacao.SetValue(0);
    dts.Post();
}
