#pragma once

#include "data/iConexao.h"

#include <functional>

// Runs aTrabalho inside a transaction of the connection: committed when it returns, rolled back when it
// raises. A transaction already open (the caller's) is joined, not committed here.
class THelperTransacao
{
public:
    static void doExecutar(const iConexaoPtr& aConexao, const std::function<void()>& aTrabalho)
    {
        const bool propria = !aConexao->isTransacaoAberta();
        if (propria)
            aConexao->AbrirTransacao();
        try {
            aTrabalho();
            if (propria)
                aConexao->FecharTransacao();
        } catch (...) {
            if (propria && aConexao->isTransacaoAberta())
                aConexao->CancelarTransacao();
            throw;
        }
    }
};
