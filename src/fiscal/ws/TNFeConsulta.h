#pragma once

#include "TDFeWebService.h"
#include "TRetornoCabecalho.h"
#include "fiscal/model/TNFe.h"

#include <QDateTime>

// Protocol query by access key (consSitNFe).
class TNFeConsulta : public TDFeWebService, public TRetornoCabecalho
{
public:
    using TDFeWebService::TDFeWebService;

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
    QString NomeClasse() const override { return QStringLiteral("TNFeConsulta"); }
    QString NomeServicoTabela() const override { return QStringLiteral("NfeConsultaProtocolo"); }
    QString NomeSchema() const override { return QStringLiteral("consSitNFe"); }
    QString NomeServicoWsdl() const override { return QStringLiteral("NFeConsultaProtocolo4"); }
    QString SufixoSoapAction() const override { return QStringLiteral("/nfeConsultaNF"); }
    TStatusNFe StatusServico() const override { return stNFeConsulta; }
    QString UFServico() const override;
    QStringList ElementosResultado() const override;
    QString GerarPrefixoArquivo() const override { return fNFeChave; }
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMsgLog() const override;

private:
    QString fNFeChave;
};
