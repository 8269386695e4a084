#pragma once

#include "TDFeWebService.h"
#include "TRetornoCabecalho.h"
#include "fiscal/model/TNFe.h"

#include <QDateTime>
#include <QList>
#include <functional>

// Receipt polling (consReciNFe): waits, then asks until the lot leaves "in processing" (105) or the
// attempts run out; attaches the protocols to the NF-e of the list.
class TNFeRetRecepcao : public TDFeWebService, public TRetornoCabecalho
{
public:
    TNFeRetRecepcao(TContextoWebService& aContexto, TNotasFiscais& aNotas)
        : TDFeWebService(aContexto, TServicoNFe::RetAutorizacao)
        , fNotas(aNotas)
    {
    }

    QString Recibo;

    int cMsg = 0;
    QString xMsg;
    QString ChaveNFe;
    QString Protocolo;
    QList<TprocNFe> ProtNFe;
    // Requests sent by the last Executar.
    int Requisicoes = 0;
    // Sleep of the polling (replaceable in tests).
    std::function<void(int aMs)> Aguardar;

    bool Executar() override;
    void Clear() override;

protected:
    QString UFServico() const override;
    QString GerarPrefixoArquivo() const override { return Recibo; }
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    int CodigoStatus() const override { return cStat; }
    QString GerarMsgLog() const override;

private:
    void Dormir(int aMs);

    TNotasFiscais& fNotas;
};
