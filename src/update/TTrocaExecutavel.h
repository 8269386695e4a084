#pragma once

#include <QString>

// Replaces the program's executable in place on Linux: the verified new file is written beside the old one
// (NOME_TMP), the old one is kept as NOME_BKP (a hard link, so the name NOME is never missing), and the new
// one is renamed over NOME in one step. The running program keeps its open file. The restart then waits
// until the new program says it started (NOTIVO_CONFIRMA_INICIO names a file it writes); when it does not,
// the old executable is put back and the caller keeps running. NOTIVO_VERIFICA_INICIO=1 asks the program to
// end right after confirming.
class TTrocaExecutavel
{
public:
    static QString NomeTemporario(const QString& aExecutavel) { return aExecutavel + QStringLiteral("_TMP"); }
    static QString NomeBackup(const QString& aExecutavel) { return aExecutavel + QStringLiteral("_BKP"); }

    // aNovo (already verified) becomes aExecutavel; the previous file stays as NomeBackup. Raises EErro; on
    // failure aExecutavel is the old program.
    static void doTrocar(const QString& aExecutavel, const QString& aNovo);
    // Puts NomeBackup back as aExecutavel (after a new version that did not start).
    static void doRestaurar(const QString& aExecutavel);

    // Starts aExecutavel (detached) and waits up to aEsperaMs for it to confirm its start. False when it did
    // not (it ended, or stayed silent: then it is stopped).
    static bool doIniciarConfirmado(const QString& aExecutavel, int aEsperaMs = 30000);
    // Swap done: restart into the new program; when it does not start, restore the old one and return false.
    static bool doReiniciar(const QString& aExecutavel, int aEsperaMs = 30000);
    // Starts aExecutavel only to see that it starts (no display needed): it confirms its start and ends at
    // once. False when it did not confirm within aEsperaMs. Used where the caller does not restart (the
    // command line).
    static bool doVerificarInicio(const QString& aExecutavel, int aEsperaMs = 30000);

    // Called early by the program itself: tells the process that started it that the start went well (and
    // ends the program there when it was started only to check that).
    static void doConfirmaInicio();

private:
    static bool iniciar(const QString& aExecutavel, int aEsperaMs, bool aSoVerificar);
};
