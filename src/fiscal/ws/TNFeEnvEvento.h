#pragma once

#include "TDFeWebService.h"
#include "fiscal/evento/TEventoNFe.h"

// Event reception (envEvento with signed events); success when the batch is processed (128).
class TNFeEnvEvento : public TDFeWebService
{
public:
    TNFeEnvEvento(TContextoWebService& aContexto, TEventoNFe& aEventos)
        : TDFeWebService(aContexto, TServicoNFe::RecepcaoEvento)
        , fEventos(aEventos)
    {
    }

    qint64 idLote = 0;
    // The answer document.
    TRetEventoNFe EventoRetorno;
    int cStat = 0;
    QString xMotivo;
    TpcnTipoAmbiente tpAmb = taHomologacao;

    void Clear() override;

protected:
    QString UFServico() const override;
    bool AmbienteProducao() const override;
    QString GerarPrefixoArquivo() const override { return QString::number(idLote); }
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    int CodigoStatus() const override { return cStat; }
    QString GerarMsgLog() const override;

private:
    TEventoNFe& fEventos;
    // The signed events as sent, by position.
    QStringList fEventosAssinados;
};
