#pragma once

#include "iConexao.h"
#include "iExecDDL.h"

// Engine 0's script executor (where the original used a FireDAC script component).
class TExecDDLQtSql : public iExecDDL
{
public:
    explicit TExecDDLQtSql(iConexaoPtr aConexao)
        : fConexao(std::move(aConexao))
    {
    }
    static iExecDDLPtr New(iConexaoPtr aConexao) { return std::make_shared<TExecDDLQtSql>(std::move(aConexao)); }

    void doExecInstrucaoDireta(const QString& aSql, bool aFecharConexao) override;
    void doExecInstrucao(const QStringList& aLinhas) override;
    QString doPreparaScritpSQL(const QStringList& aLinhas) override;

    // The statements of a script: split on the terminator outside quotes and comments; "SET TERM x ;"
    // changes the terminator; COMMIT statements are dropped (each statement commits on its own).
    static QStringList doDividirScript(const QString& aScript);

private:
    void doExecutarScript(const QString& aScript);
    iConexaoPtr fConexao;
};
