#pragma once

#include "TParametro.h"

#include <QDateTime>
#include <QString>
#include <functional>

class THelperLog
{
public:
    // Appends one line to "Log/" + aSubPasta + "/" + aArquivo after purging that folder (30 days).
    static void doGravaLog(const QString& aArquivo, const QString& aSubPasta, bool aComDataHora, const QString& aTexto);
    // Deletes the files directly in aPasta last written at or before 23:59:59 of the day aDias days ago.
    static void doLimpaLog(const QString& aPasta, int aDias);

    // The log folder ("Log/" beside the executable, or with a sub-folder), ending in "/".
    static QString doPastaLog(const QString& aSubPasta = QString());
    // Creates the folder or purges it, then appends aLinha (with the date-time prefix when asked).
    static void doAnexarLinha(
        const QString& aPasta, const QString& aArquivo, const QString& aLinha, bool aComDataHora, int aDiasManter);

    // Text of a value in a log line: secrets (a name containing "SENHA") masked, blobs "Campo Blob",
    // empty values "Vazio", numbers with a decimal comma, dates as dd/mm/yyyy.
    static QString doTextoValor(const QString& aNome, const QVariant& aValor, bool aBlob = false);

    // The clock the purge and the line prefixes use; tests set their own.
    static std::function<QDateTime()>& Relogio();
};
