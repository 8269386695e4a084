/*
 * Shows the list of NF-e and runs every operation offered on them from two places, the buttons in
 * each row and the "OUTRAS AÇÕES" menu. One table decides by status which actions are enabled, and
 * both the menu and the row buttons read it. A handler first moves the dataset to the grid's
 * current row, because number, series, environment and client are read from the current record. It
 * then checks emitter or connection where needed and hands the work to an operations object, the
 * NF-e service, a dialog or a static hook. Most of that work runs through one wrapper that reports
 * errors and can reload the list.
 */
#include "TfrmNfeConsulta.h"

#include "TfrmNfeEventos.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "nfe/TServiceNfe.h"
#include "nfe/TSituacaoNfe.h"
#include "registries/forms/THelperErroBanco.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The grid's buttons after Editar (0) and Excluir (1), with their actions.
const char* const BOTOES[] = { "actAutorizar", "actCancelar", "actDanfe", "actEmail", "actClonarNFe" };

// Status colours of the list: text, background.
QPair<QColor, QColor> coresSituacao(TStatusNfe aStatus)
{
    // A status without a case gets two invalid colours, meaning the list sets none for it. The
    // SITUACAO column calls this twice per cell, taking the first for the text and the second for
    // the background.
    switch (aStatus) {
    case TStatusNfe::tnfAutorizada:
        return { Qt::white, QColor(39, 174, 96) };
    case TStatusNfe::tnfTimeout:
        return { QColor(56, 56, 56), QColor(241, 196, 15) };
    case TStatusNfe::tnfCancelada:
    case TStatusNfe::tnfDenegada:
        return { Qt::white, QColor(192, 57, 43) };
    case TStatusNfe::tnfProcessando:
        return { Qt::white, QColor(41, 128, 185) };
    case TStatusNfe::tnfConsumoIndevido:
        return { Qt::white, QColor(230, 126, 34) };
    case TStatusNfe::tnfDuplicada:
        return { Qt::white, QColor(142, 68, 173) };
    default:
        return { QColor(), QColor() };
    }
}

// Pads with zeros to six digits, so 42 becomes 000042. Six is a minimum width: 1234567 comes out
// whole.
QString numero6(int aNumero) { return QStringLiteral("%1").arg(aNumero, 6, 10, QLatin1Char('0')); }
} // namespace

// The hooks are static and shared by every instance of this window. The first three start empty,
// so callers test them before the call; calling an empty std::function would throw
// bad_function_call instead of a readable message. For the two that open the entry window, a true
// result makes the list reload.
std::function<bool(QWidget*)> TfrmNfeConsulta::AbrirNovaNfe;
// The bool argument is true when the NF-e must only be looked at; doAbreCadastro derives it from
// the row's status.
std::function<bool(int, int, const QString&, bool, QWidget*)> TfrmNfeConsulta::AbrirNfe;
std::function<void(int, int, const QString&, QWidget*)> TfrmNfeConsulta::EnviarEmail;
// Unlike the hooks above, this one has a default, the usual save dialog. Cancelling it yields an
// empty path, which actGravarXMLExecute takes as giving up.
std::function<QString(QWidget*, const QString&)> TfrmNfeConsulta::EscolherArquivoXml = [](QWidget* aPai,
                                                                                           const QString& aProposto) {
    return QFileDialog::getSaveFileName(aPai, QStringLiteral("Exportar XML"), aProposto, QStringLiteral("XML (*.xml)"));
};
// The cancellation deadline is measured against this clock, so replacing it allows the check to
// run at a chosen moment.
std::function<QDateTime()> TfrmNfeConsulta::Relogio = [] { return QDateTime::currentDateTime(); };

// Finds the action by its object name, then picks the column for the status. Statuses without a
// column of their own, including tnfNone for "no row", use the last one: on a timeout actDanfe
// gives 1 and actEmail gives 0. The result only drives what is enabled, so handlers still check
// that a row exists.
bool TfrmNfeConsulta::IsAcaoLiberada(const QString& aAcao, TStatusNfe aStatus)
{
    // Columns: A, E, C, D, and T/P/I/R (or no row).
    struct TLinha
    {
        // Must equal the object name given to the action in the constructor; a different spelling
        // would count as "not in the table" and leave the action enabled.
        const char* acao;
        bool a, e, c, d, outros;
    };
    static const TLinha tabela[] = {
        { "actEditar", 1, 0, 0, 0, 0 },
        { "actExcluir", 1, 0, 0, 0, 0 },
        { "actAutorizar", 1, 0, 0, 0, 1 },
        { "actCancelar", 0, 1, 0, 0, 0 },
        { "actDanfe", 1, 1, 1, 0, 1 },
        { "actEmail", 0, 1, 1, 0, 0 },
        { "actCartaCorrecao", 0, 1, 0, 0, 0 },
        { "actCartaCorrecaoImpressao", 0, 1, 0, 0, 0 },
        { "actConsultarNfe", 1, 1, 1, 1, 1 },
        { "actConsultarTimeout", 1, 0, 0, 0, 1 },
        { "actImprimirEventoCancelamento", 0, 0, 1, 0, 0 },
        { "actConsultaEventos", 0, 1, 1, 0, 0 },
    };
    // Each branch of the switch returns, so the search ends at the first matching line.
    for (const TLinha& l : tabela)
        if (aAcao == QLatin1String(l.acao))
            switch (aStatus) {
            case TStatusNfe::tnfEmDigitacao:
                return l.a;
            case TStatusNfe::tnfAutorizada:
                return l.e;
            case TStatusNfe::tnfCancelada:
                return l.c;
            case TStatusNfe::tnfDenegada:
                return l.d;
            default:
                return l.outros;
            }
    // Actions absent from the table do not depend on the status, such as actClonarNFe,
    // actGravarXML and actInutilizar.
    return true;
}

// True from exactly 24 hours on, because the division drops the fraction: 86399 seconds give 23
// and are in time, 86400 give 24 and are late. An authorization later than aAgora gives a negative
// or zero quotient and counts as in time.
bool TfrmNfeConsulta::IsCancelamentoForaDoPrazo(const QDateTime& aAutorizacao, const QDateTime& aAgora)
{
    // Without a valid authorization time there is nothing to measure, so no delay is reported.
    if (!aAutorizacao.isValid())
        return false;
    return aAutorizacao.secsTo(aAgora) / 3600 > 23;
}

TfrmNfeConsulta::TfrmNfeConsulta(QWidget* aPai)
    : TfrmPadraoConsulta(aPai)
{
    setObjectName(QStringLiteral("frmNfeConsulta"));
    doDefineTitulo(
        QStringLiteral("NOTA FISCAL ELETRÔNICA"), QStringLiteral("DIGITE O Nº DA NF-E OU RAZÃO SOCIAL DO CLIENTE"));
    // The order here fixes the logical column numbers. NUMERO has to stay at index 1, because
    // doExecuta looks there for the number when it restores the current row. The functions only
    // shape what is shown; the number itself is still read raw through Qt::EditRole.
    doDefineColunas({
        { QStringLiteral("SITUACAO"), QStringLiteral("Situação"), 150, Qt::AlignCenter,
            [](const QVariant& v) { return TSituacaoNfe::doLegenda(v.toString().trimmed()); },
            [](const QVariant& v) { return coresSituacao(TSituacaoNfe::doStatusNfe(v.toString().trimmed())).first; },
            [](const QVariant& v) { return coresSituacao(TSituacaoNfe::doStatusNfe(v.toString().trimmed())).second; } },
        { QStringLiteral("NUMERO"), QStringLiteral("Número"), 80, Qt::AlignCenter,
            [](const QVariant& v) { return numero6(v.toInt()); } },
        { QStringLiteral("NOME"), QStringLiteral("Cliente"), 230 }, // with the buttons, the total in sight at 1366 px
        { QStringLiteral("VL_TOTAL_NF"), QStringLiteral("Valor Total"), 120, Qt::AlignRight | Qt::AlignVCenter,
            [](const QVariant& v) {
                return QStringLiteral("R$ ")
                    + QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v.toDouble(), 'f', 2);
            } },
        { QStringLiteral("DHRECBTO"), QStringLiteral("Data Emissão"), 140, Qt::AlignCenter,
            [](const QVariant& v) { return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")); } },
        { QStringLiteral("CHAVE_ACESSO"), QStringLiteral("Chave de Acesso"), 330 },
    });
    // These must follow the order of BOTOES: after Editar and Excluir, button 2 is Autorizar and
    // runs BOTOES[0], button 6 is Clonar and runs BOTOES[4].
    doDefineBotoes({ { QStringLiteral("Autorizar"), QColor(22, 160, 133) },
        { QStringLiteral("Cancelar"), QColor(192, 57, 43) }, { QStringLiteral("DANFE"), QColor(52, 73, 94) },
        { QStringLiteral("E-mail"), QColor(142, 68, 173) }, { QStringLiteral("Clonar"), QColor(230, 126, 34) } });
    // The row's buttons right after its status, before number, client and key: always in sight.
    QHeaderView* cabecalho = cxGrid1->horizontalHeader();
    // Moves the seven buttons to visual positions 1 to 7. The visual index is asked for again in
    // each pass, since every move shifts the sections in between. Logical indexes do not change,
    // so model lookups by column number keep working.
    for (int i = 0; i < 2 + int(std::size(BOTOES)); ++i)
        cabecalho->moveSection(cabecalho->visualIndex(ColunaEditar() + i), 1 + i);

    edtQtdeRegistros = new QSpinBox(this);
    edtQtdeRegistros->setObjectName(QStringLiteral("edtQtdeRegistros"));
    // The range comes before the value: a QSpinBox starts with a maximum of 99 and would cut 100
    // down to it.
    edtQtdeRegistros->setRange(1, 1000000);
    edtQtdeRegistros->setValue(100);
    edtQtdeRegistros->setMinimumHeight(30);
    edtQtdeRegistros->setToolTip(QStringLiteral("Quantas NF-e a pesquisa traz (as de número maior primeiro)"));
    auto* caixaQtde = new QVBoxLayout();
    auto* lblQtde = new QLabel(QStringLiteral("Qtde Registros"), this);
    lblQtde->setObjectName(QStringLiteral("lblPesquisar"));
    caixaQtde->addWidget(lblQtde);
    caixaQtde->addWidget(edtQtdeRegistros);
    lytPesquisa->insertLayout(1, caixaQtde);
    // Connected after the initial value is set, so building the window does not start a search.
    // From then on each change of the limit searches again.
    connect(edtQtdeRegistros, &QSpinBox::valueChanged, this, [this] { doPesquisar(); });

    btnAcoes = new QPushButton(QStringLiteral("OUTRAS AÇÕES"), this);
    btnAcoes->setObjectName(QStringLiteral("btnAcoes"));
    btnAcoes->setCursor(Qt::PointingHandCursor);
    btnAcoes->setAutoDefault(false);
    btnAcoes->setStyleSheet(QStringLiteral("QPushButton { background: rgb(52,73,94); color: white; font-weight: bold;"
                                           " border: none; padding: 8px 18px; } QPushButton:hover,"
                                           " QPushButton:focus { background: rgb(36,51,66); }"));
    lytPesquisa->addWidget(btnAcoes, 0, Qt::AlignBottom);
    pmAcoes = new QMenu(this);
    pmAcoes->setObjectName(QStringLiteral("pmAcoes"));
    // Opens the menu at the button's lower left corner; the point is converted because QMenu::exec
    // expects screen coordinates.
    connect(btnAcoes, &QPushButton::clicked, this,
        [this] { pmAcoes->exec(btnAcoes->mapToGlobal(QPoint(0, btnAcoes->height()))); });

    // These three get no slot: they exist so that their enabled state follows the status table.
    // Opening and deleting go through doAbreCadastro and doExcluir.
    actIncluir = doAcao("actIncluir", QStringLiteral("Incluir"), nullptr);
    actEditar = doAcao("actEditar", QStringLiteral("Editar"), nullptr);
    actExcluir = doAcao("actExcluir", QStringLiteral("Excluir"), nullptr);
    actAutorizar = doAcao("actAutorizar", QStringLiteral("Autorizar"), &TfrmNfeConsulta::actAutorizarExecute);
    actCancelar = doAcao("actCancelar", QStringLiteral("Cancelar"), &TfrmNfeConsulta::actCancelarExecute);
    actDanfe = doAcao("actDanfe", QStringLiteral("DANFE"), &TfrmNfeConsulta::actDanfeExecute);
    actEmail = doAcao("actEmail", QStringLiteral("E-mail"), &TfrmNfeConsulta::actEmailExecute);
    actClonarNFe = doAcao("actClonarNFe", QStringLiteral("Clonar NF-e"), &TfrmNfeConsulta::actClonarNFeExecute);
    actCartaCorrecao = doAcao(
        "actCartaCorrecao", QStringLiteral("Enviar Carta de Correção"), &TfrmNfeConsulta::actCartaCorrecaoExecute);
    actCartaCorrecaoImpressao = doAcao("actCartaCorrecaoImpressao", QStringLiteral("Imprimir Carta Correção"),
        &TfrmNfeConsulta::actCartaCorrecaoImpressaoExecute);
    actConsultarNfe
        = doAcao("actConsultarNfe", QStringLiteral("Consultar NF-e"), &TfrmNfeConsulta::actConsultarNfeExecute);
    actConsultarTimeout = doAcao(
        "actConsultarTimeout", QStringLiteral("Consultar NF-e na SEFAZ"), &TfrmNfeConsulta::actConsultarTimeoutExecute);
    actConsultaEventos = doAcao(
        "actConsultaEventos", QStringLiteral("Consultar Eventos NF-e"), &TfrmNfeConsulta::actConsultaEventosExecute);
    actImprimirEventoCancelamento = doAcao("actImprimirEventoCancelamento",
        QStringLiteral("Imprimir Evento Cancelamento"), &TfrmNfeConsulta::actImprimirEventoCancelamentoExecute);
    actInutilizar
        = doAcao("actInutilizar", QStringLiteral("Inutilizar Numeração"), &TfrmNfeConsulta::actInutilizarExecute);
    actValidarOnline
        = doAcao("actValidarOnline", QStringLiteral("Validar NFe Online"), &TfrmNfeConsulta::actValidarOnlineExecute);
    actGravarXML = doAcao("actGravarXML", QStringLiteral("Exportar XML"), &TfrmNfeConsulta::actGravarXMLExecute);
    actStatusSefaz = doAcao("actStatusSefaz", QStringLiteral("Status SEFAZ"), &TfrmNfeConsulta::actStatusSefazExecute);
    actAjusteSuporteTecnico = doAcao("actAjusteSuporteTecnico", QStringLiteral("Ajuste Suporte Técnico"),
        &TfrmNfeConsulta::actAjusteSuporteTecnicoExecute);
    actConsultarTimeout->setToolTip(QStringLiteral("Consultar NF-e Timeout/Duplicidade"));

    pmAcoes->addAction(actCartaCorrecao);
    pmAcoes->addAction(actCartaCorrecaoImpressao);
    pmAcoes->addSeparator();
    pmAcoes->addAction(actConsultarNfe);
    pmAcoes->addAction(actConsultarTimeout);
    pmAcoes->addAction(actConsultaEventos);
    pmAcoes->addSeparator();
    pmAcoes->addAction(actImprimirEventoCancelamento);
    pmAcoes->addAction(actInutilizar);
    pmAcoes->addAction(actValidarOnline);
    pmAcoes->addAction(actGravarXML);
    pmAcoes->addSeparator();
    pmAcoes->addAction(actStatusSefaz);
    pmAcoes->addAction(actAjusteSuporteTecnico);

    // Both signals are needed: when the model is reset, the selection model drops its current row
    // without emitting currentRowChanged. They are connected, and the first update made, only
    // after all actions exist, since doLiberarControles walks through fAcoes.
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { doLiberarControles(); });
    connect(cxGrid1->model(), &QAbstractItemModel::modelReset, this, [this] { doLiberarControles(); });
    doLiberarControles();
}

TfrmNfeConsulta::~TfrmNfeConsulta()
{
    // The base lets its grid go after this part is gone: no more calls back here.
    disconnect(cxGrid1->model(), nullptr, this, nullptr);
    disconnect(cxGrid1->selectionModel(), nullptr, this, nullptr);
}

// Creates an action owned by this window and registers it under its object name, the key shared by
// the status table, BOTOES and doBotao. A null aSlot leaves it without a handler.
QAction* TfrmNfeConsulta::doAcao(const char* aNome, const QString& aCaption, void (TfrmNfeConsulta::*aSlot)())
{
    auto* a = new QAction(aCaption, this);
    a->setObjectName(QLatin1String(aNome));
    if (aSlot)
        connect(a, &QAction::triggered, this, aSlot);
    fAcoes.insert(a->objectName(), a);
    return a;
}

// Reads the status by row index without moving the dataset's current record, so it can be asked
// for any row. A negative or too large row, a closed dataset or a missing SITUACAO column gives
// tnfNone.
TStatusNfe TfrmNfeConsulta::StatusLinha(int aLinha) const
{
    if (aLinha < 0 || !cdsRegistro.Active() || aLinha >= cdsRegistro.RecordCount())
        return TStatusNfe::tnfNone;
    const TField* f = cdsRegistro.FindField(QStringLiteral("SITUACAO"));
    return f ? TSituacaoNfe::doStatusNfe(cdsRegistro.Valor(aLinha, f->Index()).toString().trimmed())
             : TStatusNfe::tnfNone;
}

// Applies the status of the current row to all registered actions at once, both those in the menu
// and those behind the row buttons.
void TfrmNfeConsulta::doLiberarControles()
{
    const TStatusNfe status = StatusLinha(doLinhaAtual());
    for (QAction* a : std::as_const(fAcoes))
        a->setEnabled(IsAcaoLiberada(a->objectName(), status));
    // Repaints the visible rows, so that the buttons are drawn again after the actions change.
    cxGrid1->viewport()->update();
}

// Judges the given row, not the current one, so each row shows its own state. Button 3, for
// instance, maps to BOTOES[1], actCancelar. A number past the last button gives an empty name,
// which is not in the table and therefore counts as enabled.
bool TfrmNfeConsulta::IsBotaoHabilitado(int aBotao, int aLinha) const
{
    const QString acao = aBotao == 0          ? QStringLiteral("actEditar")
        : aBotao == 1                         ? QStringLiteral("actExcluir")
        : aBotao - 2 < int(std::size(BOTOES)) ? QString::fromLatin1(BOTOES[aBotao - 2])
                                              : QString();
    return IsAcaoLiberada(acao, StatusLinha(aLinha));
}

// Handles only the buttons of BOTOES; 0 and 1 are ignored here. The clicked row has to become
// current before the trigger, because the handlers work on the current row and not on aLinha.
void TfrmNfeConsulta::doBotao(int aBotao, int aLinha)
{
    if (aBotao < 2 || aBotao - 2 >= int(std::size(BOTOES)) || aLinha < 0)
        return;
    cxGrid1->setCurrentIndex(cxGrid1->model()->index(aLinha, 0));
    // Grid rows count from 0 and dataset records from 1.
    cdsRegistro.SetRecNo(aLinha + 1);
    // Refreshes the actions for the row just chosen; without it the test below could use the state
    // of the row selected before.
    doLiberarControles();
    if (QAction* a = Acao(QString::fromLatin1(BOTOES[aBotao - 2])); a && a->isEnabled())
        a->trigger();
}

// Puts the dataset on the row selected in the grid. Call it before Numero(), Serie(), Ambiente(),
// CodigoCliente() or Situacao(), which read the current record and would otherwise answer for
// another NF-e. False means there is no usable row, and the caller stops.
bool TfrmNfeConsulta::doPosicionaAtual()
{
    const int linha = doLinhaAtual();
    if (linha < 0 || !cdsRegistro.Active() || linha >= cdsRegistro.RecordCount())
        return false;
    cdsRegistro.SetRecNo(linha + 1);
    return true;
}

int TfrmNfeConsulta::Numero() const { return cdsRegistro.FieldByName(QStringLiteral("NUMERO")).AsInteger(); }
int TfrmNfeConsulta::Serie() const { return cdsRegistro.FieldByName(QStringLiteral("SERIE")).AsInteger(); }
QString TfrmNfeConsulta::Ambiente() const
{
    return cdsRegistro.FieldByName(QStringLiteral("AMBIENTE")).AsString().trimmed();
}
QString TfrmNfeConsulta::CodigoCliente() const
{
    return cdsRegistro.FieldByName(QStringLiteral("ID_PESSOA")).AsString().trimmed();
}
QString TfrmNfeConsulta::Situacao() const
{
    return cdsRegistro.FieldByName(QStringLiteral("SITUACAO")).AsString().trimmed().toUpper();
}

// Gate for operations that need an issuing company. It shows its own message when it fails, so
// callers simply return on false.
bool TfrmNfeConsulta::IsEmissorLiberado()
{
    TdmDados* dm = TdmDados::Instancia();
    if (!dm || dm->fIdEmpresaEmissora <= 0) {
        TfrmWindowsAlert::doExibeDialogWarning(
            QStringLiteral("ALERTA !"), QStringLiteral("Selecione uma Empresa Emissora !"));
        return false;
    }
    // The emitter is located before the permission check. An EAbort from either step ends in false
    // without a message, while other exceptions are shown.
    try {
        dm->doLocalizaEmissor();
        Tdm::doVerificaPermissao();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        return false;
    }
}

bool TfrmNfeConsulta::IsConectado(iOperacoesNfe& aOperacoes)
{
    if (aOperacoes.IsConectado())
        return true;
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), QStringLiteral("SEM CONEXÃO COM A INTERNET !"));
    return false;
}

// Runs an action with the window's common error handling: EAbort is silent, anything else derived
// from std::exception is shown. It runs the action at once, before returning, so lambdas may
// capture the caller's locals by reference. With aPesquisar the list is reloaded even after a
// failure, since the attempt may already have changed the NF-e's status.
void TfrmNfeConsulta::doExecuta(const std::function<void()>& aAcao, bool aPesquisar)
{
    try {
        aAcao();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
    if (aPesquisar) {
        // Keeps the NF-e the user worked on as the current row.
        const int numero = cdsRegistro.Active() && !cdsRegistro.IsEmpty() ? Numero() : 0;
        // The number was taken before this call because the search refills the dataset. Zero
        // stands for "no row" and skips the lookup.
        doPesquisar();
        if (numero > 0 && cdsRegistro.Active())
            for (int i = 0; i < cdsRegistro.RecordCount(); ++i) {
                const QModelIndex indice = cxGrid1->model()->index(i, 1);
                // If the NF-e is no longer among the rows found, for example because of the search
                // limit, no match occurs and the selection stays as the search left it.
                if (indice.data(Qt::EditRole).toInt() == numero) {
                    cxGrid1->setCurrentIndex(cxGrid1->model()->index(i, 0));
                    break;
                }
            }
        doLiberarControles();
    }
}

// The spin box value is passed as the limit on how many NF-e the search brings.
void TfrmNfeConsulta::doConsultar(const QString& aTermo)
{
    TServiceNfe::doConsultar(aTermo, cdsRegistro, edtQtdeRegistros->value());
}

// No registration form is supplied to the base; doAbreCadastro opens the entry window through the
// hooks instead.
TfrmPadraoCadastro* TfrmNfeConsulta::doCriaCadastro() { return nullptr; }

// Four values identify the record to delete: number, series, environment and company. All are read
// from the dataset's current record.
void TfrmNfeConsulta::doExcluirRegistro()
{
    TServiceNfe::doExcluir(
        Numero(), Serie(), Ambiente(), cdsRegistro.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger());
}

// Only a new NF-e requires the emitter check at this point; an existing one needs just a current
// row. The list is searched again only when the hook reports that something was saved, and focus
// then returns to the grid.
void TfrmNfeConsulta::doAbreCadastro(bool aInserindo)
{
    try {
        bool gravada = false;
        if (aInserindo) {
            if (!IsEmissorLiberado())
                return;
            if (!AbrirNovaNfe)
                throw EErro(QStringLiteral("A digitação de NF-e não está disponível nesta instalação."));
            gravada = AbrirNovaNfe(this);
        } else {
            if (!doPosicionaAtual())
                return;
            if (!AbrirNfe)
                throw EErro(QStringLiteral("A digitação de NF-e não está disponível nesta instalação."));
            // Only an NF-e in typing can be changed; any other opens to be looked at.
            gravada = AbrirNfe(
                Numero(), Serie(), Ambiente(), StatusLinha(doLinhaAtual()) != TStatusNfe::tnfEmDigitacao, this);
        }
        if (gravada)
            doPesquisar();
        cxGrid1->setFocus(Qt::OtherFocusReason);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmNfeConsulta::doEditar(int aLinha)
{
    if (aLinha < 0 || !cdsRegistro.Active() || aLinha >= cdsRegistro.RecordCount())
        return;
    // doAbreCadastro works on the current row, so the row asked for is selected first.
    cxGrid1->setCurrentIndex(cxGrid1->model()->index(aLinha, 0));
    doAbreCadastro(false);
}

void TfrmNfeConsulta::doExcluir(int aLinha)
{
    if (aLinha < 0 || !cdsRegistro.Active() || aLinha >= cdsRegistro.RecordCount())
        return;
    // Checked here before the base takes over, so a refusal is explained to the user before any
    // deletion begins.
    if (!TSituacaoNfe::IsPodeExcluir(StatusLinha(aLinha))) {
        TfrmWindowsAlert::doExibeDialogWarning(
            QStringLiteral("ALERTA !"), QStringLiteral("Somente NF-e em digitação pode ser excluída !"));
        return;
    }
    TfrmPadraoConsulta::doExcluir(aLinha);
    doLiberarControles();
}

// The checks run from row to emitter to connection, and the user is asked to confirm only once all
// have passed.
void TfrmNfeConsulta::actAutorizarExecute()
{
    if (!doPosicionaAtual() || !IsEmissorLiberado())
        return;
    auto op = TOperacoesNfe::Nova();
    if (!IsConectado(*op))
        return;
    if (TfrmWindowsAlert::doExibeConfirmation(
            QStringLiteral("CONFIRMAÇÃO"), QStringLiteral("DESEJA AUTORIZAR ESSA NF-E ?"))
        != TModalResult::mrYes)
        return;
    doExecuta(
        [&] {
            // An NF-e whose outcome is unknown is settled by a query: it may already be authorized.
            if (StatusLinha(doLinhaAtual()) == TStatusNfe::tnfEmDigitacao)
                op->doPreparaAutorizaNFe(Numero(), Serie(), Ambiente(), CodigoCliente());
            else
                op->doConsultaNFeTimeout(Numero(), Serie(), Ambiente());
        },
        true);
}

// Needs a row and a connection but no emitter check. The list is reloaded because the answer may
// settle the status.
void TfrmNfeConsulta::actConsultarTimeoutExecute()
{
    if (!doPosicionaAtual())
        return;
    auto op = TOperacoesNfe::Nova();
    if (!IsConectado(*op))
        return;
    doExecuta([&] { op->doConsultaNFeTimeout(Numero(), Serie(), Ambiente()); }, true);
}

void TfrmNfeConsulta::actConsultarNfeExecute()
{
    if (!doPosicionaAtual())
        return;
    auto op = TOperacoesNfe::Nova();
    if (!IsConectado(*op))
        return;
    // The status query is made by access key alone, so an NF-e without one stops here. The list is
    // not reloaded afterwards.
    const QString chave = cdsRegistro.FieldByName(QStringLiteral("CHAVE_ACESSO")).AsString().trimmed();
    if (chave.isEmpty()) {
        TfrmWindowsAlert::doExibeDialogDanger(
            QStringLiteral("ERRO"), QStringLiteral("Essa NF-e ainda não possui CHAVE DE ACESSO !"));
        return;
    }
    doExecuta([&] { op->doConsultaStatusNFe(chave); }, false);
}

void TfrmNfeConsulta::actStatusSefazExecute()
{
    auto op = TOperacoesNfe::Nova();
    if (!IsConectado(*op))
        return;
    doExecuta([&] { op->doConsultaStatusSEFAZ(); }, false);
}

void TfrmNfeConsulta::actCancelarExecute()
{
    if (!doPosicionaAtual() || !IsEmissorLiberado())
        return;
    // A missing column or a null receipt time counts as not late. Being late does not block the
    // cancellation: the user is warned and the flag is passed on to the dialog.
    const TField* recebido = cdsRegistro.FindField(QStringLiteral("DHRECBTO"));
    const bool atrasado
        = recebido && !recebido->IsNull() && IsCancelamentoForaDoPrazo(recebido->AsDateTime(), Relogio());
    if (atrasado)
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ATENÇÃO !"),
            QStringLiteral(
                "ESSA NF-e ULTRAPASSOU O PRAZO LEGAL DE CANCELAMENTO.\r\n\r\nAPÓS 24 HORAS DA AUTORIZAÇÃO OS "
                "CANCELAMENTOS PODEM ESTAR SUJEITOS À MULTA."));
    // Declared before the dialog so that it outlives it, since the dialog receives it by
    // reference. The inner block destroys the dialog before the search refills the dataset it was
    // given.
    auto op = TOperacoesNfe::Nova();
    {
        TfrmNfeCancelamento frm(cdsRegistro, *op, atrasado, this);
        frm.exec();
    }
    // There is nothing left to run; the empty action is used for the reload that keeps this NF-e
    // selected. It happens however the dialog was closed.
    doExecuta([] {}, true);
}

void TfrmNfeConsulta::actCartaCorrecaoExecute()
{
    if (!doPosicionaAtual() || !IsEmissorLiberado())
        return;
    auto op = TOperacoesNfe::Nova();
    bool enviada = false;
    {
        TfrmNfeCartaCorrecao frm(cdsRegistro, *op, this);
        frm.exec();
        // Copied out before the block ends and the dialog is gone. The list is reloaded only if
        // the letter was sent.
        enviada = frm.fEnviada;
    }
    if (enviada)
        doExecuta([] {}, true);
}

void TfrmNfeConsulta::actCartaCorrecaoImpressaoExecute()
{
    if (!doPosicionaAtual())
        return;
    auto op = TOperacoesNfe::Nova();
    // The last argument selects the kind of event to print: CCE here, CANC for the cancellation.
    doExecuta([&] { op->doImprimirEvento(Numero(), Serie(), Ambiente(), QStringLiteral("CCE")); }, false);
}

void TfrmNfeConsulta::actImprimirEventoCancelamentoExecute()
{
    if (!doPosicionaAtual())
        return;
    auto op = TOperacoesNfe::Nova();
    doExecuta([&] { op->doImprimirEvento(Numero(), Serie(), Ambiente(), QStringLiteral("CANC")); }, false);
}

void TfrmNfeConsulta::actConsultaEventosExecute()
{
    if (!doPosicionaAtual())
        return;
    auto op = TOperacoesNfe::Nova();
    TfrmNfeHistoricoEventos frm(cdsRegistro, *op, this);
    frm.exec();
}

void TfrmNfeConsulta::actInutilizarExecute()
{
    // Works without a selected row, since it concerns numbering and not one NF-e.
    if (!IsEmissorLiberado())
        return;
    auto op = TOperacoesNfe::Nova();
    TfrmNfeInutilizacao frm(*op, this);
    frm.exec();
}

void TfrmNfeConsulta::actEmailExecute()
{
    if (!doPosicionaAtual() || !IsEmissorLiberado())
        return;
    doExecuta(
        [&] {
            // Tested inside the action, so that the error raised for an absent hook is shown by
            // doExecuta.
            if (!EnviarEmail)
                throw EErro(QStringLiteral("O envio de e-mail não está disponível nesta instalação."));
            EnviarEmail(Numero(), Serie(), Ambiente(), this);
        },
        false);
}

void TfrmNfeConsulta::actAjusteSuporteTecnicoExecute()
{
    if (!doPosicionaAtual())
        return;
    auto op = TOperacoesNfe::Nova();
    bool ajustada = false;
    {
        TfrmAjusteSuporteTecnico frm(cdsRegistro, *op, this);
        ajustada = frm.exec() == QDialog::Accepted;
    }
    if (ajustada)
        doExecuta([] {}, true);
}

// The status decides before anything is printed: a denied NF-e is refused with a message, one with
// an unknown outcome or status returns silently, and the rest go on to printing.
void TfrmNfeConsulta::actDanfeExecute()
{
    if (!doPosicionaAtual())
        return;
    const TStatusNfe status = StatusLinha(doLinhaAtual());
    if (status == TStatusNfe::tnfDenegada) {
        TfrmWindowsAlert::doExibeDialogDanger(
            QStringLiteral("ERRO"), QStringLiteral("NOTA FISCAL DENEGADA NÃO PODE SER IMPRESSA !"));
        return;
    }
    // The outcome is unknown: there is no document to print yet.
    if (TSituacaoNfe::IsAguardaConsulta(status) || status == TStatusNfe::tnfNone)
        return;
    // Only an NF-e still in typing needs the emitter here; those with a settled outcome print
    // without that check.
    if (status == TStatusNfe::tnfEmDigitacao && !IsEmissorLiberado())
        return;
    auto op = TOperacoesNfe::Nova();
    doExecuta(
        [&] {
            op->doImprimirDanfe(Numero(), Serie(), Ambiente(), CodigoCliente(), Situacao(),
                cdsRegistro.FieldByName(QStringLiteral("CHAVE_ACESSO")).AsString().trimmed());
        },
        false);
}

void TfrmNfeConsulta::actGravarXMLExecute()
{
    if (!doPosicionaAtual())
        return;
    // The proposed name is the padded number, such as 000042.xml. The file is chosen first, so
    // cancelling leaves before an operations object is created.
    const QString caminho
        = EscolherArquivoXml ? EscolherArquivoXml(this, numero6(Numero()) + QStringLiteral(".xml")) : QString();
    if (caminho.isEmpty())
        return;
    auto op = TOperacoesNfe::Nova();
    doExecuta(
        [&] { op->doExportarXMLNFe(Numero(), Serie(), CodigoCliente(), Ambiente(), caminho, Situacao()); }, false);
}

void TfrmNfeConsulta::actClonarNFeExecute()
{
    if (!doPosicionaAtual() || !IsEmissorLiberado())
        return;
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("DESEJA CLONAR A NF-e ") + numero6(Numero()) + QStringLiteral(" ?"))
        != TModalResult::mrYes)
        return;
    // After the reload the selection returns to the NF-e that was copied, not to the new one,
    // because doExecuta takes the number from the dataset's current record.
    doExecuta(
        [&] {
            const int nova = TServiceNfe::doClonarNFe(Numero(), Serie(), Ambiente());
            TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("AVISO"),
                QStringLiteral("NF-E ") + numero6(nova) + QStringLiteral(" GERADA COM SUCESSO !"));
        },
        true);
}

void TfrmNfeConsulta::actValidarOnlineExecute()
{
    if (!doPosicionaAtual())
        return;
    auto op = TOperacoesNfe::Nova();
    doExecuta(
        [&] {
            // Generated first: if this throws, the clipboard keeps its content and no browser
            // opens.
            const QString xml = op->doGerarXmlSemAssinatura(Numero(), Serie(), Ambiente(), CodigoCliente());
            // No browser inside the program: the document goes to the clipboard and the validator opens in
            // the user's browser, where it is pasted into the page's text box.
            QApplication::clipboard()->setText(xml);
            // The page address is looked up through the ini helper, so an installation can use
            // another validator page without a rebuild.
            const QString pagina
                = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("ENDERECO_VALIDADOR_NFE"),
                    QString(), QStringLiteral("https://www.sefaz.rs.gov.br/NFE/NFE-VAL.aspx"));
            QDesktopServices::openUrl(QUrl(pagina));
            TfrmWindowsAlert::doExibeDialogInformation(QStringLiteral("VALIDAÇÃO ONLINE"),
                QStringLiteral("O XML da NF-e foi copiado. Cole-o no validador aberto no navegador e clique em "
                               "Validar."));
        },
        false);
}
