#include "TfrmWindowsAlert.h"

#include <QTextStream>

namespace {
std::shared_ptr<iAlertaBackend>& backendAtual()
{
    static std::shared_ptr<iAlertaBackend> backend = [] {
        auto console = std::make_shared<TAlertaGravador>();
        console->EscreverNoConsole = true;
        return console;
    }();
    return backend;
}

bool ehPergunta(TTipoMensagem aTipo)
{
    return aTipo == TTipoMensagem::tmQuestion || aTipo == TTipoMensagem::tmQuestionWarning
        || aTipo == TTipoMensagem::tmQuestionDanger || aTipo == TTipoMensagem::tmQuestionSuccess;
}
} // namespace

void TfrmWindowsAlert::doInstalaBackend(std::shared_ptr<iAlertaBackend> aBackend)
{
    backendAtual() = std::move(aBackend);
}

std::shared_ptr<iAlertaBackend> TfrmWindowsAlert::Backend() { return backendAtual(); }

int TfrmWindowsAlert::doExibeDialog(
    TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem)
{
    return backendAtual()->ExibeDialog(aTipo, aTitulo, aSegundos, aMensagem);
}

void TfrmWindowsAlert::doExibeDialogDanger(const QString& aTitulo, const QString& aMensagem)
{
    doExibeDialog(TTipoMensagem::tmDanger, aTitulo, 0, aMensagem);
}

void TfrmWindowsAlert::doExibeDialogSuccess(const QString& aTitulo, const QString& aMensagem)
{
    doExibeDialog(TTipoMensagem::tmSuccess, aTitulo, 0, aMensagem);
}

void TfrmWindowsAlert::doExibeDialogWarning(const QString& aTitulo, const QString& aMensagem)
{
    doExibeDialog(TTipoMensagem::tmWarning, aTitulo, 0, aMensagem);
}

void TfrmWindowsAlert::doExibeDialogInformation(const QString& aTitulo, const QString& aMensagem)
{
    doExibeDialog(TTipoMensagem::tmInformation, aTitulo, 0, aMensagem);
}

int TfrmWindowsAlert::doExibeConfirmation(const QString& aTitulo, const QString& aMensagem)
{
    return doExibeDialog(TTipoMensagem::tmQuestion, aTitulo, 0, aMensagem);
}

int TfrmWindowsAlert::doExibeConfirmationWarning(const QString& aTitulo, const QString& aMensagem)
{
    return doExibeDialog(TTipoMensagem::tmQuestionWarning, aTitulo, 0, aMensagem);
}

int TfrmWindowsAlert::doExibeConfirmationDanger(const QString& aTitulo, const QString& aMensagem)
{
    return doExibeDialog(TTipoMensagem::tmQuestionDanger, aTitulo, 0, aMensagem);
}

int TfrmWindowsAlert::doExibeConfirmationSuccess(const QString& aTitulo, const QString& aMensagem)
{
    return doExibeDialog(TTipoMensagem::tmQuestionSuccess, aTitulo, 0, aMensagem);
}

int TfrmWindowsAlert::doExibeConfirmationNao(const QString& aTitulo, const QString& aMensagem, TTipoMensagem aTipo)
{
    return backendAtual()->ExibePerguntaPadraoNao(aTipo, aTitulo, aMensagem);
}

void TfrmAguarde::AguardeProcessamento(const QString& aMensagem)
{
    backendAtual()->AguardeProcessamento(aMensagem.isEmpty() ? QStringLiteral("Processando ...") : aMensagem);
}

void TfrmAguarde::Fechar() { backendAtual()->FecharAguarde(); }

int TAlertaGravador::ExibeDialog(TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem)
{
    Dialogos.push_back({ aTipo, aTitulo, aSegundos, aMensagem });
    if (EscreverNoConsole)
        QTextStream(stderr) << aTitulo << ": " << aMensagem << Qt::endl;
    if (!ehPergunta(aTipo))
        return aSegundos > 0 ? TModalResult::mrOk : TModalResult::mrYes;
    if (Respostas.empty())
        return TModalResult::mrYes;
    const int resposta = Respostas.front();
    Respostas.erase(Respostas.begin());
    return resposta;
}

int TAlertaGravador::ExibePerguntaPadraoNao(TTipoMensagem aTipo, const QString& aTitulo, const QString& aMensagem)
{
    const int resposta = ExibeDialog(aTipo, aTitulo, 0, aMensagem);
    Dialogos.back().PadraoNao = true;
    return resposta;
}

void TAlertaGravador::AguardeProcessamento(const QString& aMensagem)
{
    Aguarde.push_back(aMensagem);
    AguardeVisivel = true;
}

void TAlertaGravador::FecharAguarde() { AguardeVisivel = false; }
