/*
 * Chooses the script executor by engine number: 0, 1 and 2 share TExecDDLScript, which works only
 * through the connection interface, and other numbers raise. The short overload reads the number
 * from the INI, not from TFactoryConexao.
 */
#include "TFactoryExecDDL.h"

#include "TExecDDLScript.h"
#include "core/EErro.h"
#include "core/THelperIni.h"

iExecDDLPtr TFactoryExecDDL::New(iConexaoPtr aConexao)
{
    return New(std::move(aConexao),
        THelperIni::doLeInteger(QStringLiteral("CONEXAO"), QStringLiteral("TIPO_ENGINE"), QString(), 0));
}

iExecDDLPtr TFactoryExecDDL::New(iConexaoPtr aConexao, int aTipoEngine)
{
    switch (aTipoEngine) {
    case 0:
    case 1:
    case 2:
        return TExecDDLScript::New(std::move(aConexao));
    case 3:
        throw EErro(QStringLiteral("Componente de Acesso UNIDAC não implementado !"));
    default:
        throw EErro(QStringLiteral("Componente de Acesso (TIPO_ENGINE %1) desconhecido !").arg(aTipoEngine));
    }
}
