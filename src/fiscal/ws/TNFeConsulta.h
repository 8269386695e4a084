#pragma once

#include "TDFeWebService.h"
#include "TRetornoCabecalho.h"
#include "fiscal/model/TNFe.h"

#include <QDateTime>

// Protocol query by access key (consSitNFe).
class TNFeConsulta : public TDFeWebService, public TRetornoCabecalho
{
public:
    TNFeConsulta(TContextoWebService& aContexto, TNotasFiscais& aNotas)
        : TDFeWebService(aContexto, TServicoNFe::ConsultaProtocolo)
        , fNotas(aNotas)
    {
    }

    // Keeps the digits; raises "Chave "X" inválida." for an invalid key.
    void SetNFeChave(const QString& aChave);
    const QString& NFeChave() const { return fNFeChave; }

    QString Protocolo;
    QDateTime DhRecbto;
    TprocNFe protNFe;
    // The processed events the answer lists (procEventoNFe texts).
    QStringList procEventoNFe;

    void Clear() override;

protected:
    QString UFServico() const override;
    QString GerarPrefixoArquivo() const override { return fNFeChave; }
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    int CodigoStatus() const override { return cStat; }
    QString GerarMsgLog() const override;

private:
    TNotasFiscais& fNotas;
    QString fNFeChave;
};
