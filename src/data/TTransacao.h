#pragma once

#include "TdmDados.h"
#include "iConexao.h"

#include <functional>

// The one transaction guard of the program. It opens a transaction on the connection (the shared one by
// default) that is rolled back when the guard goes out of scope unconfirmed - an exception, an early return;
// Confirmar() commits it. Inside a transaction the caller already opened, the guard joins it and leaves
// commit and rollback to the caller.
class TTransacao
{
public:
    explicit TTransacao(iConexaoPtr aConexao = TdmDados::Conexao())
        : fConexao(std::move(aConexao))
        , fPropria(!fConexao->isTransacaoAberta())
    {
        if (fPropria)
            fConexao->AbrirTransacao();
    }
    ~TTransacao()
    {
        if (fPropria && !fConfirmada && fConexao->isTransacaoAberta()) {
            try {
                fConexao->CancelarTransacao();
            } catch (...) {
            }
        }
    }
    TTransacao(const TTransacao&) = delete;
    TTransacao& operator=(const TTransacao&) = delete;

    void Confirmar()
    {
        if (fPropria)
            fConexao->FecharTransacao();
        fConfirmada = true;
    }

    // aTrabalho inside a transaction of aConexao: committed when it returns, rolled back when it raises.
    static void Executar(const iConexaoPtr& aConexao, const std::function<void()>& aTrabalho)
    {
        TTransacao transacao(aConexao);
        aTrabalho();
        transacao.Confirmar();
    }

private:
    iConexaoPtr fConexao;
    bool fPropria;
    bool fConfirmada = false;
};
