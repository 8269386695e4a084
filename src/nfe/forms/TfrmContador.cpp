/*
 * Sends the accountant a month's NF-e documents or the annual report by e-mail, and shows the same
 * kinds of report on screen. The first showing proposes a period, recipient, subject and body. The
 * send buttons each pass doEnviar a function that builds the attachments, and it handles the
 * connection check, the disabled buttons, the wait cursor and the result dialog for both.
 * Everything runs on the window's thread, with doStatus repainting the progress label between
 * steps. TServiceContador does the actual building, sending and reporting.
 */
#include "TfrmContador.h"

#include "TLayoutFormulario.h"
#include "core/EErro.h"
#include "core/THelperSystem.h"
#include "core/TfrmWindowsAlert.h"
#include "fiscal/danfe/TFiscalDANFE.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

// Replaceable, so that the proposed period can be worked out for another day; if emptied,
// showEvent uses the current date.
std::function<QDate()> TfrmNfeEmailContador::Hoje = [] { return QDate::currentDate(); };
std::function<bool()> TfrmNfeEmailContador::IsConectado
    = [] { return THelperSystem::IsPossuiInternet(THelperSystem::doEnderecoTesteInternet()); };
// While empty, Pasta() takes the service's own folder.
QString TfrmNfeEmailContador::PastaRelatorios;

namespace {

// A line edit whose text is kept in one case as the user types or pastes.
QLineEdit* campo(QWidget* aPai, const char* aNome, bool aMaiusculas)
{
    // Only textEdited is connected, which fires for the user's edits and not for setText, so the
    // correction below does not call itself again.
    auto* e = new QLineEdit(aPai);
    e->setObjectName(QLatin1String(aNome));
    QObject::connect(e, &QLineEdit::textEdited, e, [e, aMaiusculas](const QString& aTexto) {
        const QString t = aMaiusculas ? aTexto.toUpper() : aTexto.toLower();
        // Text already in the right case is left alone. Replacing it moves the cursor to the end,
        // so the position is put back and typing in the middle goes on where it was.
        if (t != aTexto) {
            const int cursor = e->cursorPosition();
            e->setText(t);
            e->setCursorPosition(cursor);
        }
    });
    return e;
}

} // namespace

TfrmNfeEmailContador::TfrmNfeEmailContador(QWidget* aPai)
    : TfrmModalCadastro(QStringLiteral("ENVIAR XML PARA CONTABILIDADE"), aPai)
{
    setObjectName(QStringLiteral("frmNfeEmailContador"));
    setMinimumWidth(940); // the four buttons keep their captions whole
    auto* form = new QFormLayout();
    EMAIL_CONTABILIDADE = campo(this, "EMAIL_CONTABILIDADE", false);
    EMAIL_COPIA = campo(this, "EMAIL_COPIA", false);
    ASSUNTO = campo(this, "ASSUNTO", true);
    form->addRow(RotuloNegrito(QStringLiteral("E-mail Contabilidade"), this), EMAIL_CONTABILIDADE);
    form->addRow(RotuloNegrito(QStringLiteral("Cópia"), this), EMAIL_COPIA);
    form->addRow(RotuloNegrito(QStringLiteral("Assunto"), this), ASSUNTO);
    fConteudo->addLayout(form);
    fConteudo->addWidget(RotuloNegrito(QStringLiteral("Corpo do E-mail"), this));
    CORPO_EMAIL = new QPlainTextEdit(this);
    CORPO_EMAIL->setObjectName(QStringLiteral("CORPO_EMAIL"));
    // Tab leaves the body for the next control instead of being typed into it.
    CORPO_EMAIL->setTabChangesFocus(true);
    CORPO_EMAIL->setMinimumHeight(120);
    fConteudo->addWidget(CORPO_EMAIL);

    auto* periodo = new QHBoxLayout();
    cmbMes = new QComboBox(this);
    cmbMes->setObjectName(QStringLiteral("cmbMes"));
    // The names must come in calendar order, January first, because Mes() and showEvent derive the
    // month from the position.
    cmbMes->addItems(TServiceContador::NomesMeses());
    edtAno = new QSpinBox(this);
    edtAno->setObjectName(QStringLiteral("edtAno"));
    edtAno->setRange(2000, 9999);
    edtAno->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    periodo->addWidget(RotuloNegrito(QStringLiteral("Informe o Mês"), this));
    periodo->addWidget(cmbMes);
    periodo->addSpacing(16);
    periodo->addWidget(RotuloNegrito(QStringLiteral("Informe o Ano"), this));
    periodo->addWidget(edtAno);
    periodo->addStretch();
    fConteudo->addLayout(periodo);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setStyleSheet(QStringLiteral("color: rgb(20,58,116); font-weight: bold;"));
    lblStatus->setMinimumHeight(22);
    fConteudo->addWidget(lblStatus);

    btnEnviarMensal = doBotao(QStringLiteral("btnEnviarMensal"), QStringLiteral("ENVIAR MENSAL"));
    btnEnviarAnual = doBotao(QStringLiteral("btnEnviarAnual"), QStringLiteral("ENVIAR RELATÓRIO ANUAL"));
    btnAtualizarSmtp = doBotao(QStringLiteral("btnAtualizarSmtp"), QStringLiteral("ATUALIZAR CONFIGURAÇÕES SMTP"));
    btnRelatorio = doBotao(QStringLiteral("btnRelatorio"), QStringLiteral("RELATÓRIO NF-e"));
    mnuRelatorio = new QMenu(this);
    mnuRelatorio->setObjectName(QStringLiteral("mnuRelatorio"));
    using T = TServiceContador::TTipoRelatorio;
    // Each entry keeps its own copy of the report type; month and year are read when it is chosen,
    // not here.
    const auto item = [this](const QString& aTexto, T aTipo) {
        mnuRelatorio->addAction(aTexto, this, [this, aTipo] { doRelatorioTela(aTipo); });
    };
    item(QStringLiteral("NF-e Autorizadas"), T::trAutorizadas);
    mnuRelatorio->addSeparator();
    item(QStringLiteral("NF-e Canceladas"), T::trCanceladas);
    mnuRelatorio->addSeparator();
    item(QStringLiteral("Inutilizações"), T::trInutilizacoes);
    mnuRelatorio->addSeparator();
    item(QStringLiteral("Relatório Anual"), T::trAnual);
    // Opens the menu at the button's lower left corner, converted to screen coordinates.
    connect(btnRelatorio, &QPushButton::clicked, this,
        [this] { mnuRelatorio->popup(btnRelatorio->mapToGlobal(QPoint(0, btnRelatorio->height()))); });
    connect(btnEnviarMensal, &QPushButton::clicked, this, &TfrmNfeEmailContador::btnEnviarMensalClick);
    connect(btnEnviarAnual, &QPushButton::clicked, this, &TfrmNfeEmailContador::btnEnviarAnualClick);
    connect(btnAtualizarSmtp, &QPushButton::clicked, this, &TfrmNfeEmailContador::btnAtualizarSmtpClick);
}

// A window can be shown more than once. fIniciado limits the proposals to the first time, so a
// later showing does not overwrite what the user typed.
void TfrmNfeEmailContador::showEvent(QShowEvent* aEvento)
{
    TfrmModalCadastro::showEvent(aEvento);
    if (fIniciado)
        return;
    fIniciado = true;
    int mes = 1, ano = 2000;
    TServiceContador::doPeriodoProposto(Hoje ? Hoje() : QDate::currentDate(), mes, ano);
    // Months count from 1 and the list from 0: March is 3 and sits at index 2.
    cmbMes->setCurrentIndex(mes - 1);
    edtAno->setValue(ano);
    // A failure to read the proposed data is reported, and the window stays usable with the period
    // already set and the fields to be typed.
    try {
        const TServiceContador::TDadosEmail d = TServiceContador::doDadosPropostos();
        EMAIL_CONTABILIDADE->setText(d.Para);
        ASSUNTO->setText(d.Assunto);
        CORPO_EMAIL->setPlainText(QString(d.Corpo).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
    EMAIL_CONTABILIDADE->setFocus();
}

// The inverse of the conversion in showEvent: index 0 is month 1.
int TfrmNfeEmailContador::Mes() const { return cmbMes->currentIndex() + 1; }
int TfrmNfeEmailContador::Ano() const { return edtAno->value(); }

QString TfrmNfeEmailContador::Pasta() const
{
    return PastaRelatorios.isEmpty() ? TServiceContador::PastaRelatorios() : PastaRelatorios;
}

// Trims and sets the case again because texts placed by setText, such as the proposed ones, did
// not pass through the correction made while typing. The body goes as it stands.
TServiceContador::TDadosEmail TfrmNfeEmailContador::Dados() const
{
    TServiceContador::TDadosEmail d;
    d.Para = EMAIL_CONTABILIDADE->text().trimmed().toLower();
    d.Copia = EMAIL_COPIA->text().trimmed().toLower();
    d.Assunto = ASSUNTO->text().trimmed().toUpper();
    d.Corpo = CORPO_EMAIL->toPlainText();
    return d;
}

// Leaving user input out of the processed events keeps a click or a key from starting something
// else in the middle of a sending.
void TfrmNfeEmailContador::doStatus(const QString& aTexto)
{
    lblStatus->setText(aTexto);
    // The sending runs on this thread: let the label repaint between its steps.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Builds the attachments with aMontar, then sends them with the fields as they are at that moment.
// Both steps share one try block, so an error in either restores the window and is shown in the
// same way.
void TfrmNfeEmailContador::doEnviar(const std::function<QStringList()>& aMontar)
{
    // An empty IsConectado counts as connected. Without a connection nothing is built and the
    // buttons are not touched.
    if (!(IsConectado ? IsConectado() : true)) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), QStringLiteral("SEM CONEXÃO COM A INTERNET !"));
        return;
    }
    const QList<QPushButton*> botoes = { btnEnviarMensal, btnEnviarAnual, btnAtualizarSmtp, btnRelatorio };
    for (QPushButton* b : botoes)
        b->setEnabled(false);
    // Override cursors stack up, so this one needs its restore on both the success and the error
    // path.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const QStringList anexos = aMontar();
        TServiceContador::doEnviar(Dados(), anexos, [this](const QString& aTexto) { doStatus(aTexto); });
        // Cursor and buttons are restored before the dialog, which would otherwise open under the
        // wait cursor.
        QApplication::restoreOverrideCursor();
        for (QPushButton* b : botoes)
            b->setEnabled(true);
        TfrmWindowsAlert::doExibeDialogSuccess(
            QStringLiteral("MENSAGEM DO SISTEMA"), QStringLiteral("E-mail enviado com sucesso !"));
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        for (QPushButton* b : botoes)
            b->setEnabled(true);
        // The last progress text would suggest that the sending is still going on.
        lblStatus->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

// Building the monthly package reports its progress as well, so the label moves before the sending
// starts.
void TfrmNfeEmailContador::btnEnviarMensalClick()
{
    doEnviar([this] {
        return TServiceContador::doMontarPacoteMensal(
            Mes(), Ano(), Pasta(), [this](const QString& aTexto) { doStatus(aTexto); });
    });
}

// The annual report also receives the chosen month, not only the year. Its building reports no
// progress; only the sending does.
void TfrmNfeEmailContador::btnEnviarAnualClick()
{
    doEnviar([this] { return TServiceContador::doMontarRelatorioAnual(Mes(), Ano(), Pasta()); });
}

void TfrmNfeEmailContador::btnAtualizarSmtpClick()
{
    try {
        // Set before the service call, so that the restore in the catch has a cursor to undo when
        // that call fails.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TServiceContador::doAtualizarConfiguracoesSmtp();
        QApplication::restoreOverrideCursor();
        TfrmWindowsAlert::doExibeDialogSuccess(
            QStringLiteral("MENSAGEM"), QStringLiteral("Configurações atualizadas com sucesso !"));
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

// Shows a report for the chosen month and year without sending anything. Any error, including the
// missing print service, ends in a dialog here and does not reach the menu's signal.
void TfrmNfeEmailContador::doRelatorioTela(TServiceContador::TTipoRelatorio aTipo)
{
    try {
        const TRelatorioContador relatorio = TServiceContador::doRelatorio(aTipo, Mes(), Ano());
        auto impressao = TFiscalDANFE::Impressao();
        // Without a print service there is nothing to draw on; the exception goes to the catch
        // below.
        if (!impressao)
            throw EErro(QStringLiteral("Impressão não disponível: nenhum serviço de impressão foi instalado."));
        // The drawing function holds relatorio by reference, so it is valid only while this method
        // runs and must not be kept for later.
        impressao->Visualizar(relatorio.Titulo, TRelatorioContador::Pagina(), false,
            [&relatorio](QPagedPaintDevice& aDispositivo) { relatorio.Desenhar(aDispositivo); });
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}
