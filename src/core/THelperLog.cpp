#include "THelperLog.h"

#include "EErro.h"
#include "THelperSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::function<QDateTime()>& THelperLog::Relogio()
{
    static std::function<QDateTime()> relogio = [] { return QDateTime::currentDateTime(); };
    return relogio;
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
    const QDateTime limite(Relogio()().date().addDays(-aDias), QTime(23, 59, 59, 999));
    const QFileInfoList arquivos = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : arquivos) {
        if (info.lastModified() <= limite && !QFile::remove(info.absoluteFilePath()))
            throw EErro(QStringLiteral("Não foi possível excluir o arquivo de log %1 !").arg(info.absoluteFilePath()));
    }
}

void THelperLog::doAnexarLinha(
    const QString& aPasta, const QString& aArquivo, const QString& aLinha, bool aComDataHora, int aDiasManter)
{
    QDir dir(aPasta);
    if (dir.exists())
        doLimpaLog(aPasta, aDiasManter);
    else if (!QDir().mkpath(aPasta))
        throw EErro(QStringLiteral("Não foi possível criar a pasta de log %1 !").arg(aPasta));

    QFile arquivo(aPasta + aArquivo);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo de log %1: %2")
                        .arg(arquivo.fileName(), arquivo.errorString()));
    QString linha = aLinha;
    if (aComDataHora)
        linha = Relogio()().toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss - ")) + linha;
    arquivo.write(linha.toUtf8() + "\r\n");
}

void THelperLog::doGravaLog(const QString& aArquivo, const QString& aSubPasta, bool aComDataHora, const QString& aTexto)
{
    doAnexarLinha(doPastaLog(aSubPasta), aArquivo, aTexto, aComDataHora, 30);
}

QString THelperLog::doTextoValor(const QString& aNome, const QVariant& aValor, bool aBlob)
{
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
        return aValor.toDateTime().date().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QByteArray:
        return QStringLiteral("Campo Blob");
    default: {
        const QString texto = aValor.toString();
        return texto.isEmpty() ? QStringLiteral("Vazio") : texto;
    }
    }
}
