#pragma once

#include <QStringList>
#include <memory>

// Runs a multi-statement script (statements ended by ";"; Firebird's SET TERM understood) on the shared
// connection, stopping at the first error.
class iExecDDL
{
public:
    virtual ~iExecDDL() = default;
    virtual void doExecInstrucaoDireta(const QString& aSql, bool aFecharConexao) = 0;
    virtual void doExecInstrucao(const QStringList& aLinhas) = 0;
    virtual QString doPreparaScritpSQL(const QStringList& aLinhas) = 0;
};

using iExecDDLPtr = std::shared_ptr<iExecDDL>;
