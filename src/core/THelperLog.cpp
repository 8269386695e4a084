/*
 * Appends text lines to log files, purges old ones and turns a failed write into a user message
 * instead of an exception. doGravaLog and doGravaErro build a folder and a text and pass them to
 * doAnexarLinha, which prepares the folder, runs doLimpaLog when due, writes the line and sends
 * failures to reportarFalha. One mutex-guarded state, shared by all threads, remembers which
 * folders were purged and which were reported. The clock and the failure report are replaceable
 * functions returned by reference, so callers assign to them directly.
 */
#include "THelperLog.h"

#include "EErro.h"
#include "THelperSystem.h"
#include "TfrmWindowsAlert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThread>

namespace {
struct TEstadoLog
{
    // Guards both containers. It is not recursive, so no code holding it may log or report, since
    // those paths lock it again.
    QMutex Trava;
    QHash<QString, QDate> Limpeza; // folder -> day of its last purge
    QSet<QString> Reportadas; // folders whose failure the user has been told about
};

TEstadoLog& estado()
{
    // Built on first use, so a log call made during another unit's static initialisation still
    // finds a constructed state.
    static TEstadoLog e;
    return e;
}

void reportarFalha(const QString& aPasta, const QString& aMensagem)
{
    {
        // The folder is marked before the message goes out and the lock ends with this block. A
        // callback that logs to the same failing folder therefore returns early here, instead of
        // deadlocking or reporting in a loop. Purge and write failures share the mark, so
        // whichever comes first silences the other.
        QMutexLocker trava(&estado().Trava);
        if (estado().Reportadas.contains(aPasta))
            return;
        estado().Reportadas.insert(aPasta);
    }
    const QString texto = QStringLiteral("Não foi possível gravar o log em %1: %2\r\n\r\nA operação continua sem esse "
                                         "registro; novas falhas deste log não serão exibidas.")
                              .arg(QDir::toNativeSeparators(aPasta), aMensagem);
    try {
        if (THelperLog::AoFalharLog())
            THelperLog::AoFalharLog()(texto);
    } catch (...) {
        // the report itself must not fail the operation either
    }
}
} // namespace

std::function<QDateTime()>& THelperLog::Relogio()
{
    static std::function<QDateTime()> relogio = [] { return QDateTime::currentDateTime(); };
    return relogio;
}

std::function<void(const QString&)>& THelperLog::AoFalharLog()
{
    static std::function<void(const QString&)> aviso = [](const QString& aTexto) {
        QCoreApplication* app = QCoreApplication::instance();
        const bool principal = !app || QThread::currentThread() == app->thread();
        // The thread test comes first because loopLevel() may only be called from the thread it
        // describes. Level 0 means no event loop is running, so a queued call might never be
        // delivered and the dialog is shown directly. Past this block app cannot be null.
        if (principal && (!app || app->thread()->loopLevel() == 0)) {
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), aTexto);
            return;
        }
        // Never a modal dialog in the middle of the operation that was logging (nor from another thread):
        // the event loop shows it once it is idle again.
        QMetaObject::invokeMethod(
            app, [aTexto] { TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), aTexto); },
            Qt::QueuedConnection);
    };
    return aviso;
}

void THelperLog::doReiniciaEstado()
{
    // Clears only the two memories; a replaced clock or failure callback stays in place.
    QMutexLocker trava(&estado().Trava);
    estado().Limpeza.clear();
    estado().Reportadas.clear();
}

QString THelperLog::doPastaLog(const QString& aSubPasta)
{
    QString pasta = THelperSystem::doDiretorioExecutavel() + QStringLiteral("Log/");
    if (!aSubPasta.isEmpty())
        pasta += aSubPasta + QLatin1Char('/');
    return pasta;
}

void THelperLog::doLimpaLog(const QString& aPasta, int aDias)
{
    QDir dir(aPasta);
    if (!dir.exists())
        return;
    // With 30 days on the 31st, the limit is the end of the 1st: a file last written on the 1st
    // goes, one written on the 2nd stays.
    const QDateTime limite(Relogio()().date().addDays(-aDias), QTime(23, 59, 59, 999));
    const QFileInfoList arquivos = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : arquivos) {
        // The first file that cannot be removed ends the loop, leaving the ones after it for a
        // later purge.
        if (info.lastModified() <= limite && !QFile::remove(info.absoluteFilePath()))
            throw EErro(QStringLiteral("Não foi possível excluir o arquivo de log %1 !").arg(info.absoluteFilePath()));
    }
}

bool THelperLog::doAnexarLinha(
    const QString& aPasta, const QString& aArquivo, const QString& aLinha, bool aComDataHora, int aDiasManter)
{
    try {
        const QDate hoje = Relogio()().date();
        // A folder created here skips the purge and is not recorded, so the purge check first
        // happens at the next line written to it.
        if (!QDir(aPasta).exists()) {
            if (!QDir().mkpath(aPasta))
                throw EErro(QStringLiteral("não foi possível criar a pasta"));
        } else if (aDiasManter > 0) {
            bool limpar = false;
            {
                QMutexLocker trava(&estado().Trava);
                auto it = estado().Limpeza.find(aPasta);
                limpar = it == estado().Limpeza.end() || it.value() != hoje;
                // The day is recorded before the purge runs, under the same lock as the test. Two
                // threads cannot both start it, and a purge that fails is not tried again until
                // the date changes.
                estado().Limpeza.insert(aPasta, hoje);
            }
            if (limpar) {
                try {
                    doLimpaLog(aPasta, aDiasManter);
                } catch (const std::exception& e) {
                    reportarFalha(aPasta, MensagemDe(e)); // old files stay; the line is still written
                }
            }
        }

        QFile arquivo(aPasta + aArquivo);
        if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Append))
            throw EErro(QStringLiteral("%1: %2").arg(arquivo.fileName(), arquivo.errorString()));
        QString linha = aLinha;
        if (aComDataHora)
            linha = Relogio()().toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss - ")) + linha;
        const QByteArray bytes = linha.toUtf8() + "\r\n";
        // QFile buffers its writes, so a full disk may only show up at the flush; without it the
        // method could answer true for a lost line.
        if (arquivo.write(bytes) != bytes.size() || !arquivo.flush())
            throw EErro(QStringLiteral("%1: %2").arg(arquivo.fileName(), arquivo.errorString()));
        return true;
    } catch (const std::exception& e) {
        reportarFalha(aPasta, MensagemDe(e));
        return false;
    }
}

void THelperLog::doGravaLog(const QString& aArquivo, const QString& aSubPasta, bool aComDataHora, const QString& aTexto)
{
    doAnexarLinha(doPastaLog(aSubPasta), aArquivo, aTexto, aComDataHora, 30);
}

void THelperLog::doGravaErro(const QString& aOrigem, const QString& aMensagem)
{
    QString texto = aMensagem;
    // The CR LF pairs must go first: replacing the lone LF first would leave a stray CR behind.
    // "a\r\nb" becomes "a | b", which keeps each error on one line of the file.
    texto.replace(QLatin1String("\r\n"), QLatin1String(" | ")).replace(QLatin1Char('\n'), QLatin1String(" | "));
    doAnexarLinha(doPastaLog(QStringLiteral("erros")), QStringLiteral("Erros.txt"),
        QLatin1Char('[') + aOrigem + QStringLiteral("] ") + texto, true, 30);
}

QString THelperLog::doTextoValor(const QString& aNome, const QVariant& aValor, bool aBlob)
{
    // Tested before everything else, so that even an empty or blob password shows the same mask
    // and the log does not reveal whether it was filled in.
    if (aNome.contains(QLatin1String("SENHA"), Qt::CaseInsensitive))
        return QStringLiteral("********");
    if (aBlob)
        return QStringLiteral("Campo Blob");
    if (aValor.isNull() || !aValor.isValid())
        return QStringLiteral("Vazio");
    switch (aValor.typeId()) {
    case QMetaType::Bool:
        return aValor.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return THelperSystem::doFormataNumero(aValor.toDouble());
    case QMetaType::QDate:
        return aValor.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime:
        // The time of day is dropped, so two moments of the same day read alike in the log.
        return aValor.toDateTime().date().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QByteArray:
        return QStringLiteral("Campo Blob");
    default: {
        const QString texto = aValor.toString();
        return texto.isEmpty() ? QStringLiteral("Vazio") : texto;
    }
    }
}
