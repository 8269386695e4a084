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
    using TDFeWebService::TDFeWebService;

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
    QString NomeClasse() const override { return QStringLiteral("TNFeRetRecepcao"); }
    QString NomeServicoTabela() const override { return QStringLiteral("NFeRetAutorizacao"); }
    QString NomeSchema() const override { return QStringLiteral("retEnviNFe"); }
    QString NomeServicoWsdl() const override { return QStringLiteral("NFeRetAutorizacao4"); }
    QString SufixoSoapAction() const override { return QStringLiteral("/nfeRetAutorizacaoLote"); }
    TStatusNFe StatusServico() const override { return stNFeRetRecepcao; }
    QString UFServico() const override;
    QStringList ElementosResultado() const override;
    QString GerarPrefixoArquivo() const override { return Recibo; }
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMsgLog() const override;

private:
    void Dormir(int aMs);
};
