#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// A plain HTTPS GET over libcurl (in place of the Windows HTTP client): TLS 1.2 or newer, the server's
// certificate chain and host name verified against the system roots, plus the authorities of the PEM file
// named by PARAMETROS/ARQUIVO_CA_ADICIONAL when set (a private server or a test peer).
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

    // Progress of a download: bytes received and announced (0 when unknown); false cancels it.
    using TProgresso = std::function<bool(qint64 aRecebidos, qint64 aTotal)>;
    // Downloads into aArquivo, replacing it only after a complete HTTP 200 answer with content (written to a
    // temporary file first, so a failed or cancelled download leaves the old file). aTempoLimiteMs bounds the
    // connection and any stall of the transfer, not its whole length. Raises EErro with the reason; a
    // cancellation raises EAbort.
    static void Baixar(
        const QString& aUrl, const QString& aArquivo, int aTempoLimiteMs, const TProgresso& aProgresso = {});
};
