#pragma once

#include "iConexao.h"
#include "iExecDDL.h"

// The script executor of every engine (where the original used a FireDAC script or a Zeos SQL processor):
// the script is split here and each statement runs through the connection's ExecuteSQLDireto.
class TExecDDLScript : public iExecDDL
{
public:
    explicit TExecDDLScript(iConexaoPtr aConexao)
        : fConexao(std::move(aConexao))
    {
    }
    static iExecDDLPtr New(iConexaoPtr aConexao) { return std::make_shared<TExecDDLScript>(std::move(aConexao)); }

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
