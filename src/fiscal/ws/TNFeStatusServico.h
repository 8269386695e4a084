/*
 * Exposes the result of a status query, with the common header fields inherited from
 * TRetornoCabecalho.
 */
#pragma once

#include "TDFeWebService.h"
#include "TRetornoCabecalho.h"

#include <QDateTime>

// Service status query (consStatServ); success when the authority answers 107.
class TNFeStatusServico : public TDFeWebService, public TRetornoCabecalho
{
public:
    explicit TNFeStatusServico(TContextoWebService& aContexto)
        : TDFeWebService(aContexto, TServicoNFe::StatusServico)
    {
    }

    // Invalid when the answer has no readable date; the same holds for dhRetorno.
    QDateTime dhRecbto;
    // Zero when the answer gives no number.
    int TMed = 0;
    QDateTime dhRetorno;
    QString xObs;

    void Clear() override;

protected:
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    int CodigoStatus() const override { return cStat; }
    QString GerarMsgLog() const override;
};
