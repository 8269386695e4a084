#pragma once

#include "fiscal/xml/TNFeXmlWriter.h"

#include <QDateTime>
#include <functional>

// What the documents take from the fiscal component's configuration: writer options, schema folder,
// environment, emission type and state of the configuration, and the clock of the business rules.
struct TNFeConfiguracao
{
    TNFeXmlWriterOpcoes Opcoes;
    // Schema folder; empty: the default "Schemas/NFe" beside the executable.
    QString PastaSchemas;
    // Raise the complete validator text (true) or only the short text (false) on a schema failure.
    bool ExibirErroSchema = true;
    // Folder where GravarXML saves when no path is given.
    QString PathNFe;
    int Modelo = 55;
    double Versao = 4.00;
    TpcnTipoAmbiente Ambiente = taHomologacao;
    TpcnTipoEmissao TipoEmissao = teNormal;
    TpcnTipoImpressao TipoImpressao = tiRetrato;
    // State of the configuration (two letters), checked against the emitter by the business rules.
    QString UF;
    // Current time of the business rules (injectable for tests).
    std::function<QDateTime()> Relogio = [] { return QDateTime::currentDateTime(); };
};
