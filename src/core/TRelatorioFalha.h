#pragma once

#include <QString>
#include <QStringList>

struct TMensagemEmail;

// The crash report: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or an exception that nobody
// caught writes "Log/RelatorioFalha_<date>_<pid>.txt" with the program version, the system, the time, the
// thread, the symbolized stack (Boost.Stacktrace over libbacktrace), the emitter and window in use and the
// last lines of the newest log — secrets masked, never a password or a certificate. The signal handler
// itself only makes async-signal-safe calls (open, write, fork, waitpid, raw frame dump); the symbolized
// stack comes from a forked copy of the process, which is given a few seconds and then stopped. At the next
// start the program offers to send the report to the support address by e-mail.
class TRelatorioFalha
{
public:
    // Installs the handlers; reports go to aPastaLog (the "Log" folder beside the executable by default).
    static void Instalar(const QString& aPastaLog = QString());
    // What the report names as in use (kept in fixed buffers the handler can read).
    static void DefinirEmissor(const QString& aEmissor);
    static void DefinirJanela(const QString& aJanela);
    // The command-line program: the report names the command, and the program says on stderr where the
    // report was written.
    static void DefinirComando(const QString& aComando);

    // Reports of earlier runs not yet sent or dismissed, oldest first.
    static QStringList RelatoriosPendentes(const QString& aPastaLog = QString());
    // A report sent or declined is kept under another name and no longer offered.
    static void doArquivar(const QString& aRelatorio);

    // The mail of a report: subject, body with the issue-tracker title, and the "HD" header.
    static QString Assunto(const QString& aRazaoSocial);
    static QString TituloRastreador();
    // Serial number of the disk that holds the program (empty when the system does not tell it).
    static QString SerialDisco();
    // The mail that sends a report to the support address: the subject with the company's legal name, the
    // tracker title and the report in the body, the report attached, and the disk serial as header "HD".
    static TMensagemEmail MontarMensagem(
        const QString& aRelatorio, const QString& aRazaoSocial, const QString& aSuporte);

    // A log line with secrets masked (passwords, keys, certificates); empty when the whole line must go.
    static QString doMascarar(const QString& aLinha);
};
