#pragma once

#include "iConexao.h"
#include "iExecDDL.h"

class TFactoryExecDDL
{
public:
    // The executor of the engine in CONEXAO/TIPO_ENGINE.
    static iExecDDLPtr New(iConexaoPtr aConexao);
    static iExecDDLPtr New(iConexaoPtr aConexao, int aTipoEngine);
};
