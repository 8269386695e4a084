/*
 * Holds the dialogs that act on NF-e: cancellation, correction letter, voiding of a number range,
 * event history and a support adjustment guarded by a password. Those tied to one NF-e share
 * TfrmNfeDialogo, which reads number, series and environment from the current row of fNfe and
 * wraps operations in one error policy; the voiding dialog works on a range and handles its errors
 * itself. The sending buttons check what was typed, ask for confirmation and then call fOperacoes.
 * History is loaded at the first showEvent, with fCarregado keeping later ones from loading it
 * again. The support adjustment writes through TServiceNfe instead.
 */
#include "TfrmNfeEventos.h"

#include "TLayoutFormulario.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "nfe/TServiceNfe.h"
#include "registries/forms/TModeloConsulta.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDate>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace {
// Shared by the counter text and by the checks of the cancellation, correction and voiding
// dialogs. Several messages spell out 15 themselves, so they must change together with this value.
constexpr int MOTIVO_MINIMO = 15;

QLineEdit* somenteLeitura(QWidget* aPai, const char* aNome)
{
    auto* e = new QLineEdit(aPai);
    e->setObjectName(QLatin1String(aNome));
    e->setReadOnly(true);
    // ClickFocus keeps the field out of the Tab order but still lets the user click into it to
    // select and copy, say, the access key.
    e->setFocusPolicy(Qt::ClickFocus);
    e->setStyleSheet(QStringLiteral("background: rgb(235,235,235);"));
    return e;
}

// The emitter in use: a column of its row in the reference dataset.
QVariant campoEmissor(const QString& aCampo)
{
    TdmDados* dm = TdmDados::Instancia();
    // Without the data module or with the dataset closed the result is an invalid QVariant, as it
    // is for an absent column. Callers convert it directly, so they get 0 from toInt and an empty
    // text from toString.
    if (!dm || !dm->cdsEmissores.Active())
        return QVariant();
    dm->doLocalizaEmissor();
    const TField* f = dm->cdsEmissores.FindField(aCampo);
    return f ? f->Value() : QVariant();
}

// The view does not take ownership of the model. Each form that uses this keeps the model in
// fModelo and detaches it in its destructor.
QTableView* grade(QWidget* aPai, TModeloConsulta* aModelo, const char* aNome)
{
    auto* g = new QTableView(aPai);
    g->setObjectName(QLatin1String(aNome));
    g->setModel(aModelo);
    // Whole rows and one at a time, because the print buttons take the current row as the record
    // to print.
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    g->setMinimumHeight(220);
    return g;
}

void ligaContador(QPlainTextEdit* aMemo, QLabel* aContador)
{
    // The label is the context object of the connection, so the connection ends with it; the memo
    // is the sender, so neither captured pointer is used after its widget is gone.
    QObject::connect(aMemo, &QPlainTextEdit::textChanged, aContador,
        [aMemo, aContador] { aContador->setText(doTextoContadorMotivo(aMemo->toPlainText())); });
}

QPlainTextEdit* memo(QWidget* aPai, const char* aNome)
{
    auto* m = new QPlainTextEdit(aPai);
    m->setObjectName(QLatin1String(aNome));
    // Tab leaves the memo instead of typing a tab character into the reason.
    m->setTabChangesFocus(true);
    m->setMinimumHeight(90);
    return m;
}

QLabel* contador(QWidget* aPai)
{
    // Starts from the message for an empty text, since textChanged has not fired yet when the
    // window opens.
    auto* l = new QLabel(doTextoContadorMotivo(QString()), aPai);
    l->setObjectName(QStringLiteral("lblContadorCacteres"));
    l->setStyleSheet(QStringLiteral("color: rgb(192,57,43);"));
    return l;
}
} // namespace

// Counts without the surrounding blanks and tells how many characters are still to be typed.
// "Erro" gives n = 4 and a message asking for 11 more; from 15 on the text says that the minimum
// is reached.
QString doTextoContadorMotivo(const QString& aTexto)
{
    const auto n = aTexto.trimmed().size();
    if (n == 0)
        return QStringLiteral("* Faltam 15 caracteres no Motivo");
    if (n < MOTIVO_MINIMO)
        return QStringLiteral("* Falta(m) %1 caractere(s) no Motivo").arg(MOTIVO_MINIMO - n);
    return QStringLiteral("* Motivo já possui os 15 caracteres obrigatórios");
}

// ---------------------------------------------------------------------------------------------------------

TfrmNfeDialogo::TfrmNfeDialogo(const QString& aTitulo, TClientDataSet& aNfe, iOperacoesNfe& aOperacoes, QWidget* aPai)
    : TfrmModalCadastro(aTitulo, aPai)
    , fNfe(aNfe)
    , fOperacoes(aOperacoes)
{
}

// Adds the read-only block that identifies the NF-e. Widgets go into fConteudo in the order of the
// calls, so the dialogs that use it call it before adding their own fields to have it on top. The
// values are copied into the fields once and do not follow later changes of the row.
void TfrmNfeDialogo::doCamposNfe()
{
    auto* form = new QFormLayout();
    edtNumero = somenteLeitura(this, "NUMERO");
    edtChave = somenteLeitura(this, "CHAVE_ACESSO");
    edtCliente = somenteLeitura(this, "NOME");
    edtNumero->setText(QStringLiteral("%1").arg(Numero(), 6, 10, QLatin1Char('0')));
    edtChave->setText(fNfe.FieldByName(QStringLiteral("CHAVE_ACESSO")).AsString());
    edtCliente->setText(fNfe.FieldByName(QStringLiteral("NOME")).AsString());
    edtChave->setMinimumWidth(360);
    form->addRow(RotuloNegrito(QStringLiteral("Número"), this), edtNumero);
    form->addRow(RotuloNegrito(QStringLiteral("Chave de Acesso"), this), edtChave);
    form->addRow(RotuloNegrito(QStringLiteral("Cliente"), this), edtCliente);
    fConteudo->addLayout(form);
}

// Number, series and environment are read from the current row of fNfe at each call, not kept at
// opening. The dataset must therefore stay on the same NF-e while the dialog works, or an
// operation would go to another one.
int TfrmNfeDialogo::Numero() const { return fNfe.FieldByName(QStringLiteral("NUMERO")).AsInteger(); }

int TfrmNfeDialogo::Serie() const { return fNfe.FieldByName(QStringLiteral("SERIE")).AsInteger(); }

QString TfrmNfeDialogo::Ambiente() const { return fNfe.FieldByName(QStringLiteral("AMBIENTE")).AsString().trimmed(); }

// Runs an operation and returns true when it finished without an exception. An EAbort ends
// quietly, any other std::exception is shown to the user, and both give false, so callers can
// close the window or set a flag on true alone. The EAbort handler stands first so that an abort
// is not reported as an error.
bool TfrmNfeDialogo::doExecuta(const std::function<void()>& aAcao)
{
    try {
        aAcao();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        return false;
    }
}

// Asks fOperacoes and tells the user when there is no connection, so callers just return on false.
bool TfrmNfeDialogo::IsConectado()
{
    if (fOperacoes.IsConectado())
        return true;
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), QStringLiteral("SEM CONEXÃO COM A INTERNET !"));
    return false;
}

// ---------------------------------------------------------------------------------------------------------

TfrmNfeCancelamento::TfrmNfeCancelamento(
    TClientDataSet& aNfe, iOperacoesNfe& aOperacoes, bool aForaDoPrazo, QWidget* aPai)
    : TfrmNfeDialogo(QStringLiteral("CANCELAMENTO NF-E"), aNfe, aOperacoes, aPai)
{
    setObjectName(QStringLiteral("frmNfeCancelamento"));
    doCamposNfe();
    fConteudo->addWidget(RotuloNegrito(QStringLiteral("Informe o Motivo do Cancelamento"), this));
    MOTIVO = memo(this, "MOTIVO");
    fConteudo->addWidget(MOTIVO);
    lblContadorCacteres = contador(this);
    fConteudo->addWidget(lblContadorCacteres);
    // Connected after the label exists, as the counter writes into it at each change.
    ligaContador(MOTIVO, lblContadorCacteres);
    lblAviso = new QLabel(
        QStringLiteral("** Cancelamento está fora do prazo legal, cabe ao ESTADO aceitar o cancelamento **"), this);
    lblAviso->setObjectName(QStringLiteral("lblAviso"));
    lblAviso->setStyleSheet(QStringLiteral("color: rgb(192,57,43); font-weight: bold;"));
    lblAviso->setAlignment(Qt::AlignCenter);
    // Keeps its place while blinking, so the window does not jump.
    QSizePolicy p = lblAviso->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    lblAviso->setSizePolicy(p);
    lblAviso->hide();
    fConteudo->addWidget(lblAviso);
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    // Each tick turns the warning over: hidden at opening, shown after one second, hidden after
    // two, and so on.
    connect(Timer, &QTimer::timeout, this, [this] { lblAviso->setVisible(!lblAviso->isVisible()); });
    // Within the deadline the timer never starts and the warning stays hidden, though its space in
    // the layout remains reserved.
    if (aForaDoPrazo)
        Timer->start();
    btnCancelar = doBotao(QStringLiteral("btnCancelar"), QStringLiteral("CANCELAR NF-E"));
    btnImprimir = doBotao(QStringLiteral("btnImprimir"), QStringLiteral("IMPRIMIR"));
    connect(btnCancelar, &QPushButton::clicked, this, &TfrmNfeCancelamento::btnCancelarClick);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmNfeCancelamento::btnImprimirClick);
    MOTIVO->setFocus();
}

// Goes through connection, reason and confirmation before anything is sent, and each of them can
// end the click with the window still open. A successful cancellation does not close the window
// either, so IMPRIMIR can then be used for the event.
void TfrmNfeCancelamento::btnCancelarClick()
{
    if (!IsConectado())
        return;
    const QString motivo = MOTIVO->toPlainText();
    if (motivo.size() < MOTIVO_MINIMO) {
        TfrmWindowsAlert::doExibeDialogDanger(
            QStringLiteral("ERRO"), QStringLiteral("Informe o MOTIVO com 15 caracteres ou mais !"));
        MOTIVO->setFocus();
        return;
    }
    // the authority takes no cancellation back: one click never sends it
    if (TfrmWindowsAlert::doExibeConfirmationNao(QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("Confirma o cancelamento da NF-e %1? Esta ação não pode ser desfeita.")
                .arg(Numero(), 6, 10, QLatin1Char('0')),
            TTipoMensagem::tmQuestionWarning)
        != TModalResult::mrYes)
        return;
    // The NF-e's own environment: the emitter's may have changed since it was authorized, and another NF-e
    // with the same number may exist in the other one.
    doExecuta([&] { fOperacoes.doAutorizarCancelamento(Numero(), Serie(), Ambiente(), motivo); });
}

// Prints the event of type CANC for this NF-e. Whether there is one is left to the operation, and
// doExecuta shows its error.
void TfrmNfeCancelamento::btnImprimirClick()
{
    doExecuta([&] { fOperacoes.doImprimirEvento(Numero(), Serie(), Ambiente(), QStringLiteral("CANC")); });
}

// ---------------------------------------------------------------------------------------------------------

TfrmNfeCartaCorrecao::TfrmNfeCartaCorrecao(TClientDataSet& aNfe, iOperacoesNfe& aOperacoes, QWidget* aPai)
    : TfrmNfeDialogo(QStringLiteral("CARTA DE CORREÇÃO"), aNfe, aOperacoes, aPai)
{
    setObjectName(QStringLiteral("frmNfeCartaCorrecao"));
    doCamposNfe();
    fConteudo->addWidget(
        RotuloNegrito(QStringLiteral("Informe o Texto da Correção ( NÃO APAGAR O CONTEÚDO CASO EXISTA )"), this));
    MOTIVO = memo(this, "MOTIVO");
    fConteudo->addWidget(MOTIVO);
    auto* aviso = new QLabel(
        QStringLiteral("O registro de uma nova Carta de Correção substituiu a Carta de Correção anterior, assim a "
                       "nova Carta de Correção deve conter todas as correções a serem consideradas."),
        this);
    aviso->setWordWrap(true);
    fConteudo->addWidget(aviso);
    auto* limites = new QLabel(
        QStringLiteral("A Carta de Correção não pode corrigir: as variáveis que determinam o valor do imposto "
                       "(base de cálculo, alíquota, diferença de preço, quantidade, valor da operação ou da "
                       "prestação); os dados cadastrais que impliquem mudança do remetente ou do destinatário; "
                       "a data de emissão ou de saída."),
        this);
    limites->setObjectName(QStringLiteral("lblLimites"));
    limites->setWordWrap(true);
    limites->setStyleSheet(QStringLiteral("color: rgb(192,57,43);"));
    fConteudo->addWidget(limites);
    btnEnviar = doBotao(QStringLiteral("btnEnviar"), QStringLiteral("ENVIAR"));
    btnImprimir = doBotao(QStringLiteral("btnImprimir"), QStringLiteral("IMPRIMIR"));
    connect(btnEnviar, &QPushButton::clicked, this, &TfrmNfeCartaCorrecao::btnEnviarClick);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmNfeCartaCorrecao::btnImprimirClick);
    setMinimumWidth(620);
}

// Loads the earlier letter once. Qt can deliver a show event again, for instance when a minimized
// window is restored, and without fCarregado the reload would overwrite what the user has typed
// since.
void TfrmNfeCartaCorrecao::showEvent(QShowEvent* aEvento)
{
    TfrmNfeDialogo::showEvent(aEvento);
    if (fCarregado)
        return;
    fCarregado = true;
    // A new letter replaces the previous one: it starts from the latest text.
    doExecuta([&] {
        fOperacoes.doCapturaHistoricoCCE(Numero(), Serie(), cdsHistorico, Ambiente());
        if (cdsHistorico.Active() && !cdsHistorico.IsEmpty()) {
            // The first record is taken as the starting text, so the history has to come with the
            // latest letter first. With no earlier letter the memo stays empty.
            cdsHistorico.First();
            MOTIVO->setPlainText(cdsHistorico.FieldByName(QStringLiteral("OBSERVACAO")).AsString());
        }
    });
    MOTIVO->setFocus();
    // Puts the cursor after the loaded text, so typing adds to the earlier corrections instead of
    // going in front of them.
    MOTIVO->moveCursor(QTextCursor::End);
}

void TfrmNfeCartaCorrecao::btnEnviarClick()
{
    if (!IsConectado())
        return;
    // Taken once, so the text that is checked, shown for confirmation and sent is the same.
    const QString texto = MOTIVO->toPlainText();
    if (texto.size() < MOTIVO_MINIMO) {
        TfrmWindowsAlert::doExibeDialogDanger(
            QStringLiteral("ERRO"), QStringLiteral("Informe o MOTIVO com mais de 15 caracteres !"));
        MOTIVO->setFocus();
        return;
    }
    // The typed text goes into the message with the last arg call, so a "%1" inside it is left as
    // it is and not taken for a placeholder.
    if (TfrmWindowsAlert::doExibeConfirmationNao(QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("Confirma o envio da Carta de Correção da NF-e %1 com o texto abaixo? Esta ação não pode "
                           "ser desfeita.\r\n\r\n%2")
                .arg(Numero(), 6, 10, QLatin1Char('0'))
                .arg(texto),
            TTipoMensagem::tmQuestionWarning)
        != TModalResult::mrYes)
        return;
    // fEnviada becomes true when the sending ended without an exception; an abort or an error
    // leaves it as it was. The window stays open in either case.
    if (doExecuta([&] { fOperacoes.doAutorizarCartaCorrecao(Numero(), Serie(), Ambiente(), texto); }))
        fEnviada = true;
}

void TfrmNfeCartaCorrecao::btnImprimirClick()
{
    doExecuta([&] { fOperacoes.doImprimirEvento(Numero(), Serie(), Ambiente(), QStringLiteral("CCE")); });
}

// ---------------------------------------------------------------------------------------------------------

TfrmNfeInutilizacao::TfrmNfeInutilizacao(iOperacoesNfe& aOperacoes, QWidget* aPai)
    : TfrmModalCadastro(QStringLiteral("INUTILIZAR NUMERAÇÃO NF-E"), aPai)
    , fOperacoes(aOperacoes)
    , fModelo(std::make_unique<TModeloConsulta>(cdsHistorico))
{
    setObjectName(QStringLiteral("frmNfeInutilizacao"));
    pgcInutilizacao = new QTabWidget(this);
    pgcInutilizacao->setObjectName(QStringLiteral("pgcInutilizacao"));
    auto* pagina = new QWidget(pgcInutilizacao);
    auto* form = new QFormLayout(pagina);
    auto numero = [pagina](const char* aNome, int aMaximo) {
        auto* s = new QSpinBox(pagina);
        s->setObjectName(QLatin1String(aNome));
        // Zero is allowed in the boxes so that "not filled in" can be shown. For the year and the
        // numbers btnInutilizarClick refuses it, while for the series it is a valid value.
        s->setRange(0, aMaximo);
        return s;
    };
    ANO = numero("ANO", 9999);
    SERIE = numero("SERIE", 999);
    NUM_INICIAL = numero("NUM_INICIAL", 999999999);
    NUM_FINAL = numero("NUM_FINAL", 999999999);
    form->addRow(RotuloNegrito(QStringLiteral("Ano"), pagina), ANO);
    form->addRow(RotuloNegrito(QStringLiteral("Série"), pagina), SERIE);
    form->addRow(RotuloNegrito(QStringLiteral("Nº Inicial"), pagina), NUM_INICIAL);
    form->addRow(RotuloNegrito(QStringLiteral("Nº Final"), pagina), NUM_FINAL);
    MOTIVO = memo(pagina, "MOTIVO");
    lblContadorCacteres = contador(pagina);
    ligaContador(MOTIVO, lblContadorCacteres);
    form->addRow(RotuloNegrito(QStringLiteral("Informe o Motivo da Inutilização"), pagina));
    form->addRow(MOTIVO);
    form->addRow(lblContadorCacteres);
    pgcInutilizacao->addTab(pagina, QStringLiteral("Inutilização"));

    fModelo->SetBotoes({});
    // The receipt time is formatted for display, as in 15/03/2024 08:05:09; the other columns have
    // no formatter.
    fModelo->SetColunas({ { QStringLiteral("DTHRRECBTO"), QStringLiteral("Data/Hora"), 140, Qt::AlignCenter,
                              [](const QVariant& v) { return v.toDateTime().toString("dd/MM/yyyy HH:mm:ss"); } },
        { QStringLiteral("ANO"), QStringLiteral("Ano"), 60, Qt::AlignCenter },
        { QStringLiteral("NUM_INICIAL"), QStringLiteral("Nº Inicial"), 90, Qt::AlignCenter },
        { QStringLiteral("NUM_FINAL"), QStringLiteral("Nº Final"), 90, Qt::AlignCenter },
        { QStringLiteral("SERIE"), QStringLiteral("Série"), 60, Qt::AlignCenter },
        { QStringLiteral("PROTOCOLO"), QStringLiteral("Protocolo"), 140 },
        { QStringLiteral("JUSTIFICATIVA1"), QStringLiteral("Motivo") } });
    grdHistorico = grade(pgcInutilizacao, fModelo.get(), "grdHistorico");
    pgcInutilizacao->addTab(grdHistorico, QStringLiteral("Histórico de Inutilização"));
    fConteudo->addWidget(pgcInutilizacao);

    btnInutilizar = doBotao(QStringLiteral("btnInutilizar"), QStringLiteral("INUTILIZAR"));
    btnImprimir = doBotao(QStringLiteral("btnImprimir"), QStringLiteral("IMPRIMIR"));
    connect(btnInutilizar, &QPushButton::clicked, this, &TfrmNfeInutilizacao::btnInutilizarClick);
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmNfeInutilizacao::btnImprimirClick);
    // Connected after both buttons are created, because doMostraImprimir uses them and adding the
    // first tab already changes the current page. The call at the end of the constructor sets the
    // first state.
    connect(pgcInutilizacao, &QTabWidget::currentChanged, this, [this] { doMostraImprimir(); });
    setMinimumWidth(720);
    doMostraImprimir();
}

// The grid is a child widget and is deleted by the base class after the members are gone, so it
// would outlive fModelo. Detaching it here keeps it from pointing to a destroyed model.
TfrmNfeInutilizacao::~TfrmNfeInutilizacao() { grdHistorico->setModel(nullptr); }

// Matches the buttons to the page: voiding belongs to the form on page 0, printing to the history
// on page 1 and only when it has records. Must run again whenever the page or the history changes.
// A change in the order of the tabs must be followed in the index used here.
void TfrmNfeInutilizacao::doMostraImprimir()
{
    const bool historico = pgcInutilizacao->currentIndex() == 1;
    btnImprimir->setVisible(historico && cdsHistorico.Active() && !cdsHistorico.IsEmpty());
    btnInutilizar->setVisible(!historico);
}

// Sets the defaults once, for the same reason as in the correction dialog: a repeated show event
// would reset what was typed. An error while loading is shown, but the window stays usable for
// voiding, just without its history.
void TfrmNfeInutilizacao::showEvent(QShowEvent* aEvento)
{
    TfrmModalCadastro::showEvent(aEvento);
    if (fCarregado)
        return;
    fCarregado = true;
    pgcInutilizacao->setCurrentIndex(0);
    ANO->setValue(QDate::currentDate().year());
    try {
        // An emitter that cannot be read gives series 0, and the spin box keeps the value within 0
        // to 999.
        SERIE->setValue(campoEmissor(QStringLiteral("SERIE_INICIAL")).toInt());
        fOperacoes.doConsultaInutilizacao(cdsHistorico);
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
    doMostraImprimir();
    NUM_INICIAL->setFocus();
}

// Enter works like Tab between the fields and presses the button that has the focus. Returning
// without the base handler keeps Enter from doing anything else in the window. The memo uses Enter
// for a new line itself, so that key press does not arrive here.
void TfrmNfeInutilizacao::keyPressEvent(QKeyEvent* aEvento)
{
    if (aEvento->key() == Qt::Key_Return || aEvento->key() == Qt::Key_Enter) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()))
            b->click();
        else
            focusNextChild();
        return;
    }
    TfrmModalCadastro::keyPressEvent(aEvento);
}

void TfrmNfeInutilizacao::btnInutilizarClick()
{
    // One rule of the form: whether it is broken, the message for it and the field that gets the
    // focus.
    struct TRegra
    {
        bool recusa;
        const char* mensagem;
        QWidget* campo;
    };
    // series 0 is a series (homologation numbers there): a gap in it is voided like any other
    const TRegra regras[] = {
        { ANO->value() <= 0, "Informe o ANO !", ANO },
        { NUM_INICIAL->value() <= 0, "Informe o NÚMERO INICIAL !", NUM_INICIAL },
        { NUM_FINAL->value() <= 0, "Informe o NÚMERO FINAL !", NUM_FINAL },
        { NUM_INICIAL->value() > NUM_FINAL->value(), "NÚMERO INICIAL deve ser menor que o NÚMERO FINAL !",
            NUM_INICIAL },
        { MOTIVO->toPlainText().size() < MOTIVO_MINIMO, "Informe o MOTIVO com mais de 15 caracteres !", MOTIVO },
    };
    // The conditions were all evaluated when the table was built; the loop reports the first
    // broken one, so the order of the table is the order in which the user is led through the
    // fields. With 120 to 118 the fourth rule stops the click at the initial number, while 120 to
    // 120 passes and voids a single number.
    for (const TRegra& r : regras)
        if (r.recusa) {
            // The table holds plain UTF-8 literals with accents, so they are converted explicitly.
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), QString::fromUtf8(r.mensagem));
            r.campo->setFocus();
            return;
        }
    if (TfrmWindowsAlert::doExibeConfirmationNao(QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("Confirma a inutilização dos números %1 a %2 da série %3? Esta ação não pode ser desfeita.")
                .arg(NUM_INICIAL->value(), 6, 10, QLatin1Char('0'))
                .arg(NUM_FINAL->value(), 6, 10, QLatin1Char('0'))
                .arg(SERIE->value()),
            TTipoMensagem::tmQuestionWarning)
        != TModalResult::mrYes)
        return;
    try {
        // A gap in the numbering has no NF-e row to take the environment from, so the one set for
        // the emitter now is used, unlike in the dialogs on a single NF-e.
        const QString ambiente = campoEmissor(QStringLiteral("WS_TIPO_AMBIENTE")).toString().trimmed();
        // The final number goes before the initial one in this call. Both are plain integers, so
        // swapping them would compile without a complaint.
        fOperacoes.doAutorizarInutilizacao(
            SERIE->value(), ANO->value(), MOTIVO->toPlainText(), ambiente, NUM_FINAL->value(), NUM_INICIAL->value());
        // Closes only after success. An abort or an error keeps the window open with the values as
        // typed, the abort without a message.
        accept();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmNfeInutilizacao::btnImprimirClick()
{
    const QModelIndex atual = grdHistorico->currentIndex();
    if (!atual.isValid() || !cdsHistorico.Active())
        return;
    try {
        // Model rows count from 0 and records from 1, so row 0 is record 1. The dataset has to be
        // moved because the selection in the grid does not give the XML by itself.
        cdsHistorico.SetRecNo(atual.row() + 1);
        fOperacoes.doImprimeInutilizacao(cdsHistorico.FieldByName(QStringLiteral("XML")).AsString());
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

// ---------------------------------------------------------------------------------------------------------

TfrmNfeHistoricoEventos::TfrmNfeHistoricoEventos(TClientDataSet& aNfe, iOperacoesNfe& aOperacoes, QWidget* aPai)
    : TfrmNfeDialogo(QStringLiteral("HISTÓRICO DE EVENTOS NF-E"), aNfe, aOperacoes, aPai)
    , fModelo(std::make_unique<TModeloConsulta>(cdsHistorico))
{
    setObjectName(QStringLiteral("frmNfeHistoricoEventos"));
    doCamposNfe();
    fModelo->SetBotoes({});
    fModelo->SetColunas({ { QStringLiteral("DESCRICAO"), QStringLiteral("Tipo de Evento"), 200 },
        { QStringLiteral("SEQUENCIA"), QStringLiteral("Sequência"), 80, Qt::AlignCenter },
        { QStringLiteral("PROTOCOLO"), QStringLiteral("Protocolo"), 140 },
        { QStringLiteral("DTHRRECBTO"), QStringLiteral("Data Recibo"), 140, Qt::AlignCenter,
            [](const QVariant& v) { return v.toDateTime().toString("dd/MM/yyyy HH:mm:ss"); } },
        { QStringLiteral("OBSERVACAO1"), QStringLiteral("Observação") } });
    grdEventos = grade(this, fModelo.get(), "grdEventos");
    // The stretch factor gives the grid the extra height when the window grows.
    fConteudo->addWidget(grdEventos, 1);
    btnImprimir = doBotao(QStringLiteral("btnImprimir"), QStringLiteral("IMPRIMIR"));
    connect(btnImprimir, &QPushButton::clicked, this, &TfrmNfeHistoricoEventos::btnImprimirClick);
    setMinimumWidth(820);
}

// Same order of destruction as in the voiding dialog: the grid lives longer than fModelo and must
// let go of it first.
TfrmNfeHistoricoEventos::~TfrmNfeHistoricoEventos() { grdEventos->setModel(nullptr); }

void TfrmNfeHistoricoEventos::showEvent(QShowEvent* aEvento)
{
    TfrmNfeDialogo::showEvent(aEvento);
    if (fCarregado)
        return;
    fCarregado = true;
    doExecuta([&] { fOperacoes.doConsultarEventosNfe(Numero(), Serie(), cdsHistorico, Ambiente()); });
    // Selects the first event so that IMPRIMIR has a record to work on at once. After a failed
    // load or with no events there is no row, and the button is disabled.
    if (fModelo->rowCount() > 0)
        grdEventos->setCurrentIndex(fModelo->index(0, 0));
    btnImprimir->setEnabled(fModelo->rowCount() > 0);
}

void TfrmNfeHistoricoEventos::btnImprimirClick()
{
    const QModelIndex atual = grdEventos->currentIndex();
    if (!atual.isValid() || !cdsHistorico.Active())
        return;
    cdsHistorico.SetRecNo(atual.row() + 1);
    // The type comes from the selected record, where the cancellation and correction dialogs pass
    // a fixed CANC or CCE. It is read after SetRecNo, or it would belong to whatever record was
    // current before.
    const QString tipo = cdsHistorico.FieldByName(QStringLiteral("TIPO")).AsString().trimmed();
    doExecuta([&] { fOperacoes.doImprimirEvento(Numero(), Serie(), Ambiente(), tipo); });
}

// ---------------------------------------------------------------------------------------------------------

namespace {
// SHA-256 of the salt, a colon and the password in UTF-8, as 64 hexadecimal characters. doDefine
// and doConfere both depend on this exact form; changing it makes every stored password fail until
// it is defined again.
QString resumoSenha(const QString& aSal, const QString& aSenha)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((aSal + QLatin1Char(':') + aSenha).toUtf8(), QCryptographicHash::Sha256).toHex());
}
} // namespace

// Stores salt and digest as one value, joined by "$", so the password itself is not written. The
// salt is a random 64-bit number in hexadecimal and can hold no "$", which lets doConfere split at
// the first one. A new salt at each call gives the same password a different stored value.
void TSenhaSuporte::doDefine(const QString& aSenha)
{
    const QString sal = QString::number(QRandomGenerator::system()->generate64(), 16);
    THelperIni::doGravaString(QStringLiteral("PARAMETROS"), QStringLiteral("SENHA_SUPORTE"), QString(),
        sal + QLatin1Char('$') + resumoSenha(sal, aSenha));
}

// Repeats the digest with the stored salt and compares. Nothing stored gives no separator (-1),
// and a value starting with "$" has no salt (0); both are refused, as is an empty password.
bool TSenhaSuporte::doConfere(const QString& aSenha)
{
    const QString guardada
        = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("SENHA_SUPORTE"), QString()).trimmed();
    const auto separador = guardada.indexOf(QLatin1Char('$'));
    if (separador <= 0 || aSenha.isEmpty())
        return false;
    const QByteArray esperado = guardada.mid(separador + 1).toLatin1();
    const QByteArray dado = resumoSenha(guardada.left(separador), aSenha).toLatin1();
    // Same time whatever the first differing character.
    if (esperado.size() != dado.size())
        return false;
    // Gathers the differing bits of all positions, so it stays 0 only if every byte is equal: "a"
    // against "b" leaves 3, and no later match clears it.
    unsigned char diferenca = 0;
    for (int i = 0; i < dado.size(); ++i)
        diferenca |= static_cast<unsigned char>(esperado.at(i) ^ dado.at(i));
    return diferenca == 0;
}

// Shows the current number and key as read-only, then offers the fields to be overwritten, filled
// from the current row as far as possible. The yellow fields are the ones btnConfirmarClick
// requires. Nothing is written until that click has checked the password.
TfrmAjusteSuporteTecnico::TfrmAjusteSuporteTecnico(TClientDataSet& aNfe, iOperacoesNfe& aOperacoes, QWidget* aPai)
    : TfrmNfeDialogo(QStringLiteral("[SUPORTE TÉCNICO] - AJUSTE INTERNO PARA NF-e COM ERRO"), aNfe, aOperacoes, aPai)
{
    setObjectName(QStringLiteral("frmAjusteSuporteTecnico"));
    auto* form = new QFormLayout();
    auto* numero = somenteLeitura(this, "NUMERO");
    auto* chaveAtual = somenteLeitura(this, "CHAVE_ACESSO");
    numero->setText(QStringLiteral("%1").arg(Numero(), 6, 10, QLatin1Char('0')));
    chaveAtual->setText(fNfe.FieldByName(QStringLiteral("CHAVE_ACESSO")).AsString());
    const QString amarelo = QStringLiteral("background: rgb(255,250,205);");
    cmbStatus = new QComboBox(this);
    cmbStatus->setObjectName(QStringLiteral("cmbStatus"));
    // Editable, so a status other than the three listed can be typed; btnConfirmarClick therefore
    // checks that the text is a number.
    cmbStatus->setEditable(true);
    cmbStatus->addItems({ QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("302") });
    cmbStatus->setStyleSheet(amarelo);
    edtChave = new QLineEdit(this);
    edtChave->setObjectName(QStringLiteral("edtChave"));
    // The access key of an NF-e has 44 digits.
    edtChave->setMaxLength(44);
    edtChave->setStyleSheet(amarelo);
    cmbSituacao = new QComboBox(this);
    cmbSituacao->setObjectName(QStringLiteral("cmbSituacao"));
    // The position of each item is its meaning: doLetraSituacao turns the index into the stored
    // letter, so items and letters must be changed together.
    cmbSituacao->addItems({ QStringLiteral("Em Digitação"), QStringLiteral("Autorizada"), QStringLiteral("Cancelada"),
        QStringLiteral("Denegada"), QStringLiteral("Timeout"), QStringLiteral("Consumo Indevido"),
        QStringLiteral("Duplicidade") });
    // addItems selects the first item by itself; -1 undoes that, so an unknown situation is not
    // silently taken as "Em Digitação".
    cmbSituacao->setCurrentIndex(-1);
    cmbSituacao->setStyleSheet(amarelo);
    mmXML = memo(this, "mmXML");
    mmXML->setStyleSheet(amarelo);
    edtSenha = new QLineEdit(this);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setStyleSheet(amarelo);
    form->addRow(RotuloNegrito(QStringLiteral("Nº NF-e"), this), numero);
    form->addRow(RotuloNegrito(QStringLiteral("Chave de Acesso Atual"), this), chaveAtual);
    form->addRow(RotuloNegrito(QStringLiteral("Status SEFAZ"), this), cmbStatus);
    form->addRow(RotuloNegrito(QStringLiteral("Chave de Acesso"), this), edtChave);
    form->addRow(RotuloNegrito(QStringLiteral("Situação"), this), cmbSituacao);
    form->addRow(RotuloNegrito(QStringLiteral("XML"), this), mmXML);
    form->addRow(RotuloNegrito(QStringLiteral("Senha Suporte Técnico"), this), edtSenha);
    fConteudo->addLayout(form);
    fConteudo->addWidget(
        new QLabel(QStringLiteral("- Todos os campos são Obrigatórios\r\n- Preencha os campos em Amarelo"), this));
    btnConfirmar = doBotao(QStringLiteral("btnConfirmar"), QStringLiteral("CONFIRMAR"));
    connect(btnConfirmar, &QPushButton::clicked, this, &TfrmAjusteSuporteTecnico::btnConfirmarClick);
    setMinimumWidth(680);

    const QString chave = fNfe.FieldByName(QStringLiteral("CHAVE_ACESSO")).AsString().trimmed();
    edtChave->setText(chave);
    const TField* cstat = fNfe.FindField(QStringLiteral("CSTAT"));
    // An absent or null status clears the text, which would otherwise show the first item. The
    // user then has to enter one.
    cmbStatus->setCurrentText(cstat && !cstat->IsNull() ? cstat->AsString() : QString());
    const QString letra = fNfe.FieldByName(QStringLiteral("SITUACAO")).AsString().trimmed().toUpper();
    // The letters stand in the order of the combo items: "C" is at 2, which selects "Cancelada".
    // The size test is needed because contains also accepts an empty text or a run such as "EC".
    // Any other letter leaves the combo without a choice, and the user must make one.
    const QString letras = QStringLiteral("AECDT");
    if (letra.size() == 1 && letras.contains(letra))
        cmbSituacao->setCurrentIndex(static_cast<int>(letras.indexOf(letra)));
    // Looks the XML up by the current key. An error is shown and leaves the memo empty, to be
    // filled by hand before confirming.
    if (!chave.isEmpty())
        doExecuta([&] { mmXML->setPlainText(TServiceNfe::doRetornaXMLNFePorChave(chave)); });
}

// Turns the index of cmbSituacao into the letter to store: 1 gives "E", 6 gives "R". An index
// outside the list, such as -1 for no choice, gives an empty text.
QString TfrmAjusteSuporteTecnico::doLetraSituacao(int aIndice)
{
    const QString letras = QStringLiteral("AECDTIR");
    return aIndice >= 0 && aIndice < letras.size() ? QString(letras.at(aIndice)) : QString();
}

// Checks the password before looking at any field, then the required fields, then that the status
// is a number, and saves last. Each refusal puts the focus on the control concerned and keeps the
// rest as typed.
void TfrmAjusteSuporteTecnico::btnConfirmarClick()
{
    if (!TSenhaSuporte::doConfere(edtSenha->text())) {
        TfrmWindowsAlert::doExibeDialogDanger(
            QStringLiteral("NÃO AUTORIZADO !"), QStringLiteral("Senha informada está incorreta."));
        edtSenha->selectAll();
        edtSenha->setFocus();
        return;
    }
    struct TObrigatorio
    {
        bool vazio;
        const char* campo;
        QWidget* controle;
    };
    const TObrigatorio campos[] = {
        { cmbSituacao->currentIndex() < 0, "Situação", cmbSituacao },
        { cmbStatus->currentText().trimmed().isEmpty(), "Status SEFAZ", cmbStatus },
        { edtChave->text().trimmed().isEmpty(), "Chave de Acesso", edtChave },
        { mmXML->toPlainText().trimmed().isEmpty(), "XML", mmXML },
    };
    // Reports the first empty field in the order of the table, one at a time.
    for (const TObrigatorio& c : campos)
        if (c.vazio) {
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("NÃO DE VALIDAÇÃO !"),
                QStringLiteral("Preencha o campo \"%1\".").arg(QString::fromUtf8(c.campo)));
            c.controle->setFocus();
            return;
        }
    bool ok = false;
    // toInt accepts the text as a whole or not at all: "100" gives 100, while "100a" sets ok to
    // false. The flag is needed because a failed conversion returns 0, which is also one of the
    // offered values.
    const int cstat = cmbStatus->currentText().trimmed().toInt(&ok);
    if (!ok) {
        TfrmWindowsAlert::doExibeDialogDanger(
            QStringLiteral("NÃO DE VALIDAÇÃO !"), QStringLiteral("O \"Status SEFAZ\" deve ser um número."));
        cmbStatus->setFocus();
        return;
    }
    // Both keys are passed, the one in the current row and the typed one, since the key itself may
    // be what changes. The window closes only when the save went through; after an error the
    // values remain for another try.
    if (doExecuta([&] {
            TServiceNfe::doGravaAjusteNFe(doLetraSituacao(cmbSituacao->currentIndex()),
                fNfe.FieldByName(QStringLiteral("CHAVE_ACESSO")).AsString().trimmed(), edtChave->text().trimmed(),
                mmXML->toPlainText(), cstat);
        }))
        accept();
}
