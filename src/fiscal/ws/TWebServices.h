#pragma once

#include "TNFeConsulta.h"
#include "TNFeEnvEvento.h"
#include "TNFeInutilizacao.h"
#include "TNFeRecepcao.h"
#include "TNFeRetRecepcao.h"
#include "TNFeStatusServico.h"

class TFiscalNFe;

// The service objects of the fiscal component.
class TWebServices
{
public:
    explicit TWebServices(TFiscalNFe& aOwner);

    TNFeStatusServico StatusServico;
    TNFeRecepcao Enviar;
    TNFeRetRecepcao Retorno;
    TNFeConsulta Consulta;
    TNFeInutilizacao Inutilizacao;
    TNFeEnvEvento EnvEvento;

    // Sends the lot and, asynchronously, polls the receipt; raises with the service's message on failure.
    bool Envia(const QString& ALote, bool ASincrono = false, bool AZipado = false);
    // Voids a number range; raises when not voided (563 builds the voiding document but fails too).
    void Inutiliza(const QString& ACNPJ,
        QString AJustificativa,
        int Ano,
        int Modelo,
        int Serie,
        int NumeroInicial,
        int NumeroFinal);

private:
    TFiscalNFe& fOwner;
};
