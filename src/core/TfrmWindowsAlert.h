#pragma once

#include <QString>
#include <memory>
#include <vector>

enum class TTipoMensagem {
    tmDanger,
    tmSuccess,
    tmWarning,
    tmInformation,
    tmQuestion,
    tmQuestionWarning,
    tmQuestionDanger,
    tmQuestionSuccess
};

// Modal results of the message dialog.
namespace TModalResult {
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
} // namespace TModalResult

// Where the dialogs are really shown: the application installs its Qt windows, the tests a recorder.
class iAlertaBackend
{
public:
    virtual ~iAlertaBackend() = default;
    virtual int ExibeDialog(TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem) = 0;
    // A question whose focus mark starts on "NÃO" (Enter alone answers no). Back ends without their own
    // form of it ask the usual way.
    virtual int ExibePerguntaPadraoNao(TTipoMensagem aTipo, const QString& aTitulo, const QString& aMensagem)
    {
        return ExibeDialog(aTipo, aTitulo, 0, aMensagem);
    }
    virtual void AguardeProcessamento(const QString& aMensagem) = 0;
    virtual void FecharAguarde() = 0;
};

// Every message of the program reaches the user through these class-level operations; services call
// them without knowing whether a window, a test or the command line answers.
class TfrmWindowsAlert
{
public:
    static void doInstalaBackend(std::shared_ptr<iAlertaBackend> aBackend);
    static std::shared_ptr<iAlertaBackend> Backend();

    static int doExibeDialog(TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem);
    static void doExibeDialogDanger(const QString& aTitulo, const QString& aMensagem);
    static void doExibeDialogSuccess(const QString& aTitulo, const QString& aMensagem);
    static void doExibeDialogWarning(const QString& aTitulo, const QString& aMensagem);
    static void doExibeDialogInformation(const QString& aTitulo, const QString& aMensagem);
    static int doExibeConfirmation(const QString& aTitulo, const QString& aMensagem);
    static int doExibeConfirmationWarning(const QString& aTitulo, const QString& aMensagem);
    static int doExibeConfirmationDanger(const QString& aTitulo, const QString& aMensagem);
    static int doExibeConfirmationSuccess(const QString& aTitulo, const QString& aMensagem);
    // Confirmation of what cannot be undone (deleting, discarding typed data, quitting): "NÃO" starts with
    // the focus mark, so a stray Enter does not answer yes.
    static int doExibeConfirmationNao(
        const QString& aTitulo, const QString& aMensagem, TTipoMensagem aTipo = TTipoMensagem::tmQuestion);
};

// The wait band shown during long operations.
class TfrmAguarde
{
public:
    static void AguardeProcessamento(const QString& aMensagem = QString());
    static void Fechar();
};

// Back end for tests and the command line: records every dialog and answers questions from a queue
// (yes when the queue is empty). Without an installed back end the façade uses one that writes to stderr.
class TAlertaGravador : public iAlertaBackend
{
public:
    struct TDialogo
    {
        TTipoMensagem Tipo;
        QString Titulo;
        int Segundos;
        QString Mensagem;
        bool PadraoNao = false; // the question started with "NÃO" marked
    };
    std::vector<TDialogo> Dialogos;
    std::vector<int> Respostas;
    std::vector<QString> Aguarde;
    bool AguardeVisivel = false;
    bool EscreverNoConsole = false;

    int ExibeDialog(TTipoMensagem aTipo, const QString& aTitulo, int aSegundos, const QString& aMensagem) override;
    int ExibePerguntaPadraoNao(TTipoMensagem aTipo, const QString& aTitulo, const QString& aMensagem) override;
    void AguardeProcessamento(const QString& aMensagem) override;
    void FecharAguarde() override;
};
