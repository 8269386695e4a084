#pragma once

#include "TDFeWebService.h"
#include "TRetornoCabecalho.h"

#include <QDateTime>

// Authorization: sends the lot (enviNFe) synchronously or asynchronously.
class TNFeRecepcao : public TDFeWebService, public TRetornoCabecalho
{
public:
    using TDFeWebService::TDFeWebService;

    static constexpr int MAXIMO_NFE = 50;
    static constexpr int TAMANHO_MAXIMO = 512000;

    QString Lote;
    bool Sincrono = false;
    bool Zipado = false;

    QDateTime dhRecbto;
    QString Recibo;
    int TMed = 0;
    QString Protocolo;
    QString chNFe;

    void Clear() override;

protected:
    QString NomeClasse() const override { return QStringLiteral("TNFeRecepcao"); }
    QString NomeServicoTabela() const override { return QStringLiteral("NFeAutorizacao"); }
    QString NomeSchema() const override { return QStringLiteral("Nfe"); }
    QString NomeServicoWsdl() const override { return QStringLiteral("NFeAutorizacao4"); }
    QString SufixoSoapAction() const override { return QStringLiteral("/nfeAutorizacaoLote"); }
    TStatusNFe StatusServico() const override { return stNFeRecepcao; }
    QString UFServico() const override;
    QStringList ElementosResultado() const override;
    QString GerarPrefixoArquivo() const override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMsgLog() const override;

private:
    QString fPrefixoResposta;
};
