#pragma once

#include "TParametro.h"

#include <QString>
#include <memory>

// A text-file logger under the "Log" folder beside the executable.
class iLog
{
public:
    virtual ~iLog() = default;
    virtual iLog& Diretorio(const QString& aDiretorio) = 0;
    virtual iLog& NomeArquivo(const QString& aNomeArquivo) = 0;
    virtual iLog& DataHoraLinha(bool aValor) = 0;
    virtual iLog& DiasManterLog(int aDias) = 0;
    virtual iLog& LimpaLog(const QString& aPasta) = 0;
    virtual iLog& GravarArquivo(const QString& aTexto) = 0;
    virtual iLog& GravarLogSql(const QString& aSql) = 0;
    virtual iLog& GravarLogParams(const TParametros& aParametros) = 0;
};

using iLogPtr = std::shared_ptr<iLog>;
