#pragma once

#include <QByteArray>
#include <QString>

// A plain HTTPS GET over libcurl (in place of the Windows HTTP client): TLS 1.2 or newer, the server's
// certificate chain and host name verified against the system roots.
struct TRespostaHttp
{
    long Status = 0;
    QByteArray Corpo;
};

class THttpCurl
{
public:
    // aTempoLimiteMs 0 means no time-out of our own. Transport failures raise EErro with curl's text.
    static TRespostaHttp Get(const QString& aUrl, int aTempoLimiteMs = 0);
    // Opens (and closes) a connection to the URL's host and port; true when it could.
    static bool Conecta(const QString& aUrl, int aTempoLimiteMs);
};
