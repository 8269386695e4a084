#pragma once

#include "TNFeConsulta.h"
#include "TNFeEnvEvento.h"
#include "TNFeInutilizacao.h"
#include "TNFeRecepcao.h"
#include "TNFeRetRecepcao.h"
#include "TNFeStatusServico.h"

// The service objects of the fiscal component, each with the narrow context the component lends and the
// documents it works on.
class TWebServices
{
public:
    TWebServices(TContextoWebService& aContexto, TNotasFiscais& aNotas, TEventoNFe& aEventos);

    TNFeStatusServico StatusServico;
    TNFeRecepcao Enviar;
    TNFeRetRecepcao Retorno;
    TNFeConsulta Consulta;
    TNFeInutilizacao Inutilizacao;
    TNFeEnvEvento EnvEvento;

    // Sends the lot and, asynchronously, polls the receipt; raises EFiscalNFe with the service's message
    // when the lot was not authorized.
    void Envia(const QString& ALote, bool ASincrono = false, bool AZipado = false);
    // Voids a number range; raises when not voided (563 builds the voiding document but fails too).
    void Inutiliza(const QString& ACNPJ,
        QString AJustificativa,
        int Ano,
        int Modelo,
        int Serie,
        int NumeroInicial,
        int NumeroFinal);

private:
    TContextoWebService& fContexto;
};
