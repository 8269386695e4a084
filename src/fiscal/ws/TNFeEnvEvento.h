#pragma once

#include "TDFeWebService.h"
#include "fiscal/evento/TEventoNFe.h"

// Event reception (envEvento with signed events); success when the batch is processed (128).
class TNFeEnvEvento : public TDFeWebService
{
public:
    using TDFeWebService::TDFeWebService;

    qint64 idLote = 0;
    // The answer document.
    TRetEventoNFe EventoRetorno;
    int cStat = 0;
    QString xMotivo;
    TpcnTipoAmbiente tpAmb = taHomologacao;

    void Clear() override;

protected:
    QString NomeClasse() const override { return QStringLiteral("TNFeEnvEvento"); }
    QString NomeServicoTabela() const override { return QStringLiteral("RecepcaoEvento"); }
    QString NomeSchema() const override { return QStringLiteral("envEvento"); }
    QString NomeServicoWsdl() const override { return QStringLiteral("NFeRecepcaoEvento4"); }
    QString SufixoSoapAction() const override { return QStringLiteral("/nfeRecepcaoEvento"); }
    TStatusNFe StatusServico() const override { return stNFeEvento; }
    QString UFServico() const override;
    bool AmbienteProducao() const override;
    QStringList ElementosResultado() const override;
    QString GerarPrefixoArquivo() const override { return QString::number(idLote); }
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMsgLog() const override;

private:
    // The signed events as sent, by position.
    QStringList fEventosAssinados;
};
