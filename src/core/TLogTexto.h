/*
 * Holds the settings of one text log behind the iLog interface, chained through the references its
 * methods return; New hands it out as a shared pointer, with no date on the lines and 10 days
 * kept.
 */
#pragma once

#include "iLog.h"

class TLogTexto : public iLog
{
public:
    static iLogPtr New() { return std::make_shared<TLogTexto>(); }

    iLog& Diretorio(const QString& aDiretorio) override;
    iLog& NomeArquivo(const QString& aNomeArquivo) override;
    iLog& DataHoraLinha(bool aValor) override;
    iLog& DiasManterLog(int aDias) override;
    iLog& LimpaLog(const QString& aPasta) override;
    iLog& GravarArquivo(const QString& aTexto) override;
    iLog& GravarLogSql(const QString& aSql) override;
    iLog& GravarLogParams(const TParametros& aParametros) override;

private:
    QString FDiretorio;
    QString FNomeArquivo;
    bool FDataHoraLinha = false;
    int FDiasManterLog = 10;
};
