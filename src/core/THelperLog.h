#pragma once

#include "TParametro.h"

#include <QDateTime>
#include <QString>
#include <functional>

// Log files under "Log/" beside the executable. Writing a log line never fails the operation that logs:
// a line that cannot be written (folder not creatable, disk full, file locked) is dropped, and the first
// failure of each log folder is reported once through the danger dialog "ERRO" (the console in the
// command line); a failure seen on another thread or inside a running event loop is reported when the
// program's event loop is next idle. Each folder is purged of old files at its first line of each day.
class THelperLog
{
public:
    // Appends one line to "Log/" + aSubPasta + "/" + aArquivo (the folder purged with 30 days' retention).
    static void doGravaLog(const QString& aArquivo, const QString& aSubPasta, bool aComDataHora, const QString& aTexto);
    // Deletes the files directly in aPasta last written at or before 23:59:59 of the day aDias days ago.
    // Raises when a file cannot be deleted (the automatic purge of the writers reports it instead).
    static void doLimpaLog(const QString& aPasta, int aDias);

    // The log folder ("Log/" beside the executable, or with a sub-folder), ending in "/".
    static QString doPastaLog(const QString& aSubPasta = QString());
    // Creates the folder (or purges it, once a day), then appends aLinha (with the date-time prefix when
    // asked). Never raises: a failure is reported as described above. Answers whether the line was written.
    static bool doAnexarLinha(
        const QString& aPasta, const QString& aArquivo, const QString& aLinha, bool aComDataHora, int aDiasManter);

    // The real text of an error that a window or the command line showed the user in its own words, with
    // where it happened ("notivo-cli db criar"), in "Log/erros/Erros.txt" (the windows' error log). Never
    // raises.
    static void doGravaErro(const QString& aOrigem, const QString& aMensagem);

    // How a failed log write is reported (tests and the program may replace it); the default shows the
    // danger dialog "ERRO" as described above.
    static std::function<void(const QString&)>& AoFalharLog();
    // Forgets which folders were purged today and which failures were reported (tests).
    static void doReiniciaEstado();

    // Text of a value in a log line: secrets (a name containing "SENHA") masked, blobs "Campo Blob",
    // empty values "Vazio", numbers with a decimal comma, dates as dd/mm/yyyy.
    static QString doTextoValor(const QString& aNome, const QVariant& aValor, bool aBlob = false);

    // The clock the purge and the line prefixes use; tests set their own.
    static std::function<QDateTime()>& Relogio();
};
