/*
 * Writes log lines through THelperLog, with settings gathered by chained calls. The setters store
 * a field and return the object; GravarArquivo reads the fields at the moment of writing, so
 * folder, file name and retention must be set before it.
 */
#include "TLogTexto.h"

#include "THelperLog.h"

iLog& TLogTexto::Diretorio(const QString& aDiretorio)
{
    FDiretorio = aDiretorio;
    return *this;
}

iLog& TLogTexto::NomeArquivo(const QString& aNomeArquivo)
{
    FNomeArquivo = aNomeArquivo;
    return *this;
}

iLog& TLogTexto::DataHoraLinha(bool aValor)
{
    FDataHoraLinha = aValor;
    return *this;
}

iLog& TLogTexto::DiasManterLog(int aDias)
{
    FDiasManterLog = aDias;
    return *this;
}

// Cleans with the retention held at this moment, so DiasManterLog has to come earlier in the
// chain.
iLog& TLogTexto::LimpaLog(const QString& aPasta)
{
    THelperLog::doLimpaLog(aPasta, FDiasManterLog);
    return *this;
}

iLog& TLogTexto::GravarArquivo(const QString& aTexto)
{
    THelperLog::doAnexarLinha(THelperLog::doPastaLog(FDiretorio), FNomeArquivo, aTexto, FDataHoraLinha, FDiasManterLog);
    return *this;
}

iLog& TLogTexto::GravarLogSql(const QString& aSql)
{
    GravarArquivo(QString(30, QLatin1Char('-')) + QStringLiteral("\r\n"));
    GravarArquivo(aSql + QStringLiteral("\r\n"));
    return *this;
}

iLog& TLogTexto::GravarLogParams(const TParametros& aParametros)
{
    for (const TParametro& p : aParametros)
        GravarArquivo(QStringLiteral("PARAM [") + p.Nome + QStringLiteral("] -> ")
            + THelperLog::doTextoValor(p.Nome, p.Valor, p.Tipo == TTipoParametro::tpBlob));
    return *this;
}
