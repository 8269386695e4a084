#pragma once

#include "TDFeWebService.h"
#include "TRetornoCabecalho.h"
#include "fiscal/evento/TinutNFe.h"

#include <QDateTime>

// Number voiding (inutNFe, signed); success when the authority answers 102.
class TNFeInutilizacao : public TDFeWebService, public TRetornoCabecalho
{
public:
    using TDFeWebService::TDFeWebService;

    QString CNPJ;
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
    QString NomeClasse() const override { return QStringLiteral("TNFeInutilizacao"); }
    QString NomeServicoTabela() const override { return QStringLiteral("NfeInutilizacao"); }
    QString NomeSchema() const override { return QStringLiteral("InutNFe"); }
    QString NomeServicoWsdl() const override { return QStringLiteral("NFeInutilizacao4"); }
    QString SufixoSoapAction() const override { return QStringLiteral("/nfeInutilizacaoNF"); }
    TStatusNFe StatusServico() const override { return stNFeInutilizacao; }
    QStringList ElementosResultado() const override;
    QString GerarPrefixoArquivo() const override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMsgLog() const override;

private:
    QString fXmlAssinado;
};
