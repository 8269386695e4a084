#pragma once

#include "TDFeWebService.h"
#include "TRetornoCabecalho.h"

#include <QDateTime>

// Service status query (consStatServ); success when the authority answers 107.
class TNFeStatusServico : public TDFeWebService, public TRetornoCabecalho
{
public:
    using TDFeWebService::TDFeWebService;

    QDateTime dhRecbto;
    int TMed = 0;
    QDateTime dhRetorno;
    QString xObs;

    void Clear() override;

protected:
    QString NomeClasse() const override { return QStringLiteral("TNFeStatusServico"); }
    QString NomeServicoTabela() const override { return QStringLiteral("NfeStatusServico"); }
    QString NomeSchema() const override { return QStringLiteral("consStatServ"); }
    QString NomeServicoWsdl() const override { return QStringLiteral("NFeStatusServico4"); }
    QString SufixoSoapAction() const override { return QStringLiteral("/nfeStatusServicoNF"); }
    TStatusNFe StatusServico() const override { return stNFeStatusServico; }
    QStringList ElementosResultado() const override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMsgLog() const override;
};
