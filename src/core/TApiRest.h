#pragma once

#include "THttpCurl.h"

#include <QJsonValue>
#include <QString>

// Client side of the maker's REST API: GET of base + path. The base is the installation setting
// PARAMETROS/REST_API_BASE (its path ends in "/system/v1"); empty means the features that use it are off.
class TApiRest
{
public:
    static QString Base();
    static bool IsConfigurada() { return !Base().isEmpty(); }
    // Raises EErro when the API is not configured or the transport fails (the time limit and size cap of
    // THttpCurl::Get: 0 means its default time limit).
    static TRespostaHttp Get(
        const QString& aCaminho, int aTempoLimiteMs = 0, qint64 aTamanhoMaximo = THttpCurl::TAMANHO_MAXIMO_RESPOSTA);
    // The member "result" of a JSON answer; raises EErro for a status other than 200, an empty body, text
    // that is not JSON or an answer without "result".
    static QJsonValue Resultado(const TRespostaHttp& aResposta);
};
