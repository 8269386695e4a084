#pragma once

#include <QString>

// The answer of the postal-code lookup.
struct TEndereco
{
    bool EnderecoOK = false;
    QString Bairro;
    QString CEP;
    QString CodigoIBGE;
    QString Complemento;
    QString Logradouro;
    QString Municipio;
    QString UF;
};

// Postal-code lookup over the public ViaCEP service, then OpenCEP (PARAMETROS/CONSULTAR_SEGUNDO_WS_CEP).
class TConsultaCep
{
public:
    // Empty CEP: returns with EnderecoOK false. Not found: raises "CEP "x" não encontrado !".
    static void DoConsultaCEP(const QString& aCep, TEndereco& aResultado);
    // Reads one service's JSON answer; false when it carries no usable address.
    static bool doLerResposta(const QByteArray& aCorpo, TEndereco& aResultado);
};
