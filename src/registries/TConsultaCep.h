#pragma once

#include <QString>

// Postal-code lookup (stands in for the CEP component of the fiscal pack): the primary service in the form
// of ViaCEP ("/ws/{cep}/json/"), then the fallback in the form of OpenCEP ("/v1/{cep}") when
// PARAMETROS/CONSULTAR_SEGUNDO_WS_CEP is true (default). Base addresses: PARAMETROS/CEP_BASE_PRIMARIO
// (default https://viacep.com.br) and PARAMETROS/CEP_BASE_SECUNDARIO (default https://opencep.com).
class TConsultaCep
{
public:
    // The answer of the lookup. Nested: the NF-e model has an address type of the same name.
    struct TEndereco
    {
        bool EnderecoOK = false;
        QString Bairro;
        QString CEP;
        QString CodigoIBGE;
        QString Complemento;
        QString Logradouro;
        QString Municipio;
        QString Tipo_Logradouro;
        QString UF;
        QString Altitude;
        QString Latitude;
        QString Longitude;
    };

    // Empty CEP: returns with EnderecoOK false. A CEP that is not 8 digits: "CEP deve possuir 8 dígitos !".
    // Not found by either service: "CEP \"x\" não encontrado !". A service that fails (unreachable, time-out,
    // HTTP error, invalid answer) is named in the raised text; a failure of the primary followed by "not
    // found" of the fallback raises the failure.
    static void DoConsultaCEP(const QString& aCep, TEndereco& aResultado);

    enum class TResultado { trEncontrado, trNaoEncontrado };
    // Reads one service's JSON answer into aResultado; raises for a body that is not a JSON object.
    static TResultado doLerResposta(const QByteArray& aCorpo, TEndereco& aResultado);

    // Time-out of each service (5000 ms; tests shorten it).
    static inline int fTempoLimiteMs = 5000;
};
