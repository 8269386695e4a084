/*
 * Runs the NF-e actions asked by the windows, with their status window and dialogs. Nova() returns
 * what Fabrica makes or, failing that, an object that owns the workflow's data module, its output
 * helper and the interface through which the workflow talks to the user. Most of its actions go
 * through Executa, which closes the status window on success and on failure and lets the exception
 * reach the caller. The record queries go straight to the services instead. The internet check is
 * a plain TCP connection to a configurable address.
 */
#include "TOperacoesNfe.h"

#include "TfrmNfeMensagemStatus.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/TfrmWindowsAlert.h"
#include "nfe/TSaidaNfe.h"
#include "nfe/TServiceNfe.h"
#include "nfe/TServiceNfeEvento.h"
#include "nfe/TdmNFe.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QVBoxLayout>

namespace {

// The workflow's dialogs and status steps, shown by the program's windows.
class TInterfaceJanelas : public iNfeInterface
{
public:
    void doMostrarStatus(const QString& aTitulo, const QString& aTexto) override
    {
        TfrmNfeMensagemStatus::MensagemStatus(aTitulo, aTexto);
    }
    void doFecharStatus() override { TfrmNfeMensagemStatus::Fechar(); }
    void doMensagem(TTipoAvisoNfe aTipo, const QString& aTitulo, const QString& aTexto) override
    {
        // A dialog never sits behind the status window.
        TfrmNfeMensagemStatus::Fechar();
        // Types without a case of their own are shown as information.
        switch (aTipo) {
        case TTipoAvisoNfe::taSucesso:
            TfrmWindowsAlert::doExibeDialogSuccess(aTitulo, aTexto);
            break;
        case TTipoAvisoNfe::taPerigo:
            TfrmWindowsAlert::doExibeDialogDanger(aTitulo, aTexto);
            break;
        case TTipoAvisoNfe::taAlerta:
            TfrmWindowsAlert::doExibeDialogWarning(aTitulo, aTexto);
            break;
        default:
            TfrmWindowsAlert::doExibeDialogInformation(aTitulo, aTexto);
        }
    }
    // The offer of the contingency authority (with its justification) and the way back.
    bool doPergunta(const QString& aTitulo, const QString& aTexto, QString* aJustificativa) override
    {
        // As in doMensagem, the status window must be gone before a modal question appears.
        TfrmNfeMensagemStatus::Fechar();
        // A null aJustificativa means a plain yes/no question. Otherwise it carries the suggested
        // text in and the user's text out.
        if (!aJustificativa)
            return TfrmWindowsAlert::doExibeConfirmationWarning(aTitulo, aTexto) == TModalResult::mrYes;
        QDialog d;
        d.setObjectName(QStringLiteral("frmNfeContingencia"));
        d.setWindowTitle(aTitulo);
        auto* layout = new QVBoxLayout(&d);
        auto* titulo = new QLabel(aTitulo, &d);
        titulo->setStyleSheet(QStringLiteral("font-weight: bold; color: #b45309;"));
        auto* texto = new QLabel(QString(aTexto).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), &d);
        texto->setWordWrap(true);
        auto* justificativa = new QPlainTextEdit(*aJustificativa, &d);
        justificativa->setObjectName(QStringLiteral("mmJustificativa"));
        justificativa->setFixedHeight(70);
        auto* contador = new QLabel(&d);
        auto* botoes = new QDialogButtonBox(&d);
        QPushButton* sim
            = botoes->addButton(QStringLiteral("Sim, emitir em contingência"), QDialogButtonBox::AcceptRole);
        botoes->addButton(QStringLiteral("Não"), QDialogButtonBox::RejectRole);
        // Counts the text without its outer spaces and enables the accept button only from 15 to
        // 256 characters: 14 leaves it disabled, 15 enables it. The lambda copies the widget
        // pointers, which stay valid because the widgets belong to the dialog.
        const auto atualiza = [=] {
            const qsizetype n = justificativa->toPlainText().trimmed().size();
            contador->setText(QStringLiteral("%1 caracteres (de 15 a 256)").arg(n));
            sim->setEnabled(n >= 15 && n <= 256);
        };
        QObject::connect(justificativa, &QPlainTextEdit::textChanged, &d, atualiza);
        QObject::connect(botoes, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        QObject::connect(botoes, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        layout->addWidget(titulo);
        layout->addWidget(texto);
        layout->addWidget(new QLabel(QStringLiteral("Justificativa:"), &d));
        layout->addWidget(justificativa);
        layout->addWidget(contador);
        layout->addWidget(botoes);
        d.resize(560, d.sizeHint().height());
        // The text given to the editor's constructor came before the connection, so the counter
        // and the button need this first call.
        atualiza();
        // A refusal, or closing the dialog, leaves the caller's justification untouched.
        if (d.exec() != QDialog::Accepted)
            return false;
        *aJustificativa = justificativa->toPlainText().simplified();
        return true;
    }
};

// The real workflow (TdmNFe), one data module per action; the status window closes whatever happens.
class TOperacoesDm : public iOperacoesNfe
{
public:
    // With the environment variable unset the default password is an empty string.
    TOperacoesDm() { fDm.SenhaCertificadoPadrao = qEnvironmentVariable("NOTIVO_CERT_SENHA"); }
    ~TOperacoesDm() override { TfrmNfeMensagemStatus::Fechar(); }

    bool IsConectado() override { return TOperacoesNfe::doTestaInternet(); }
    void doPreparaAutorizaNFe(int n, int s, const QString& a, const QString& c) override
    {
        Executa([&] { fDm.doPreparaAutorizaNFe(n, s, a, c); });
    }
    void doConsultaNFeTimeout(int n, int s, const QString& a) override
    {
        Executa([&] { fDm.doConsultaNFeTimeout(n, s, a); });
    }
    void doConsultaStatusNFe(const QString& aChave) override
    {
        Executa([&] { fDm.doConsultaStatusNFe(aChave); });
    }
    void doConsultaStatusSEFAZ() override
    {
        Executa([&] { fDm.doConsultaStatusSEFAZ(); });
    }
    void doAutorizarCancelamento(int n, int s, const QString& a, const QString& j) override
    {
        Executa([&] { fDm.doAutorizarCancelamento(n, s, a, j); });
    }
    void doAutorizarCartaCorrecao(int n, int s, const QString& a, const QString& j) override
    {
        Executa([&] { fDm.doAutorizarCartaCorrecao(n, s, a, j); });
    }
    void doAutorizarInutilizacao(int s, int ano, const QString& j, const QString& a, int f, int i) override
    {
        Executa([&] { fDm.doAutorizarInutilizacao(s, ano, j, a, f, i); });
    }
    void doImprimirEvento(int n, int s, const QString&, const QString& aTipo) override
    {
        Executa([&] {
            fSaida.doConfiguraNFe();
            fSaida.doImprimirEvento(n, s, aTipo);
        });
    }
    void doImprimeInutilizacao(const QString& aXml) override
    {
        Executa([&] {
            // The output helper is configured before it prints, inside Executa so that a
            // configuration error also closes the status window.
            fSaida.doConfiguraNFe();
            // Emptied first, so that only the voiding read from aXml is there to print.
            fDm.FiscalNFe.InutNFe.Clear();
            if (!fDm.FiscalNFe.InutNFe.LerXMLFromString(aXml))
                throw EErro(QStringLiteral("O XML dessa inutilização não pôde ser lido."));
            fSaida.Danfe.ImprimirINUTILIZACAO();
        });
    }
    void doImprimirDanfe(
        int n, int s, const QString& a, const QString& c, const QString& aSituacao, const QString& aChave) override
    {
        // TLinhaNfe takes its values in another order than this method: the status and the key
        // come before the customer code.
        Executa([&] { fSaida.doImprimirDanfe(TLinhaNfe { n, s, a, aSituacao, aChave, c }); });
    }
    void doExportarXMLNFe(
        int n, int s, const QString& c, const QString& a, const QString& aCaminho, const QString& aSituacao) override
    {
        Executa([&] { fSaida.doExportarXMLNFe(n, s, c, a, aCaminho, aSituacao); });
        // Reached only when the export did not throw, and after Executa has closed the status
        // window.
        TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("AVISO"), QStringLiteral("XML GRAVADO COM SUCESSO !"));
    }
    QString doGerarXmlSemAssinatura(int n, int s, const QString& a, const QString& c) override
    {
        QString xml;
        // The order matters: configure, load the records, then fill the document from them.
        // Without a document in the list Items(0) would have nothing to return, hence the check.
        // The XML goes out through the captured variable because Executa's action returns nothing.
        Executa([&] {
            fDm.doConfiguraNFe();
            fDm.doCarregaDadosPreenchimentoNFe(n, s, a, c);
            fDm.doPreencherDadosNFe();
            if (fDm.FiscalNFe.NotasFiscais.Count() == 0)
                throw EErro(QStringLiteral("NF-e não montada."));
            xml = fDm.FiscalNFe.NotasFiscais.Items(0).GerarXML();
        });
        return xml;
    }
    // This query and the two after it fill the caller's dataset directly, without Executa; their
    // errors go straight to the caller.
    void doCapturaHistoricoCCE(int n, int s, TClientDataSet& aCDS, const QString& a) override
    {
        TServiceNfeEvento::doCapturaHistoricoCCE(n, s, aCDS, a);
    }
    void doConsultarEventosNfe(int n, int s, TClientDataSet& aCDS, const QString& a) override
    {
        TServiceNfeEvento::doConsultarEventosNfe(n, s, aCDS, a);
    }
    void doConsultaInutilizacao(TClientDataSet& aCDS) override
    {
        TServiceNfeInutilizacao::doConsultaInutilizacao(aCDS);
    }

private:
    // Wraps an action so that the status window is closed on both ways out. The catch takes any
    // exception type and rethrows the same object, so callers can still tell an EErro from an
    // EAbort.
    void Executa(const std::function<void()>& aAcao)
    {
        try {
            aAcao();
        } catch (...) {
            TfrmNfeMensagemStatus::Fechar();
            throw;
        }
        TfrmNfeMensagemStatus::Fechar();
    }
    // The declaration order is required: fDm receives the address of fInterface and fSaida
    // receives fDm. Members are built in this order and destroyed in reverse, so each one outlives
    // those that use it.
    TInterfaceJanelas fInterface;
    TdmNFe fDm { &fInterface };
    TSaidaNfe fSaida { fDm };
};
} // namespace

std::function<std::unique_ptr<iOperacoesNfe>()> TOperacoesNfe::Fabrica;

// A Fabrica that is installed but returns null also falls back to the real workflow.
std::unique_ptr<iOperacoesNfe> TOperacoesNfe::Nova()
{
    if (Fabrica)
        if (auto op = Fabrica())
            return op;
    return std::make_unique<TOperacoesDm>();
}

// Tries one TCP connection and reports whether it was made; no data is sent. It blocks the calling
// thread for up to 5 seconds.
bool TOperacoesNfe::doTestaInternet()
{
    // the key present but empty: this desk has no probe to make (a closed network, a relay); absent, the default
    QString bruto;
    if (THelperIni::doLeValorBruto(
            QStringLiteral("PARAMETROS"), QStringLiteral("ENDERECO_TESTE_INTERNET"), QString(), bruto)
        && bruto.trimmed().isEmpty())
        return true;
    const QString endereco = THelperIni::doLeString(QStringLiteral("PARAMETROS"),
        QStringLiteral("ENDERECO_TESTE_INTERNET"), QString(), QStringLiteral("www.google.com:443"))
                                 .trimmed();
    const int dois = endereco.lastIndexOf(QLatin1Char(':'));
    const QString host = dois > 0 ? endereco.left(dois) : endereco;
    // A port that is not a number reads as 0, which the connection below replaces by 443.
    const int porta = dois > 0 ? endereco.mid(dois + 1).toInt() : 443;
    QTcpSocket s;
    s.connectToHost(host, static_cast<quint16>(porta > 0 ? porta : 443));
    const bool ok = s.waitForConnected(5000);
    // Drops the connection at once, or gives up an attempt still pending.
    s.abort();
    return ok;
}
