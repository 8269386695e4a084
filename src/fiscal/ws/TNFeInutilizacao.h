/*
 * Holds the inputs and results of a request that voids a range of NF-e numbers.
 * TWebServices::Inutiliza fills the first group of fields and then runs Executar.
 */
#pragma once

#include "TDFeWebService.h"
#include "TRetornoCabecalho.h"
#include "fiscal/evento/TinutNFe.h"

#include <QDateTime>

// Number voiding (inutNFe, signed); success when the authority answers 102.
class TNFeInutilizacao : public TDFeWebService, public TRetornoCabecalho
{
public:
    explicit TNFeInutilizacao(TContextoWebService& aContexto)
        : TDFeWebService(aContexto, TServicoNFe::Inutilizacao)
    {
    }

    // Inutiliza stores digits only here: a CNPJ, or an 11-digit CPF when the UF code is 51.
    QString CNPJ;
    // Inutiliza passes it trimmed and with at least 15 characters.
    QString Justificativa;
    int Ano = 0;
    int Modelo = 55;
    int Serie = 0;
    int NumeroInicial = 0;
    int NumeroFinal = 0;

    QString ID;
    QDateTime dhRecbto;
    QString Protocolo;
    QString XML_ProcInutNFe;
    QString NomeArquivo;

    void Clear() override;

protected:
    QString GerarPrefixoArquivo() const override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    int CodigoStatus() const override { return cStat; }
    QString GerarMsgLog() const override;

private:
    QString fXmlAssinado;
};
