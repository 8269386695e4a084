#pragma once

#include <QByteArray>
#include <QString>

// Unsigned documents of the NF-e standard for signature tests and benchmarks, issued by
// "EMPRESA TESTE LTDA" (CNPJ 12345678000195, SP). Plausible layout-4.00 content, not schema-checked.
class TDocumentosTeste
{
public:
    // The 44-digit access key of the sample NF-e number aNumero (state 35, March 2024, model 55, series 1).
    static QString ChaveNFe(int aNumero = 123);
    // NF-e with aItens items, root NFe in the NF-e namespace, with the XML declaration.
    static QByteArray NFe(int aItens = 1, int aNumero = 123);
    // Event batch (envEvento) with one cancellation event of that NF-e.
    static QByteArray EnvEventoCancelamento(int aNumero = 123);
    // Voiding request (inutNFe) of numbers 10 to 12 of series 1 in 2024.
    static QByteArray InutNFe();
};
