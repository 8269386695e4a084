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
    // Every request is bounded in time and size; these are the program's defaults.
    static constexpr int TEMPO_LIMITE_PADRAO_MS = 30000;
    // A REST/JSON answer of the maker's API or a postal-code service: a few kilobytes in practice.
    static constexpr qint64 TAMANHO_MAXIMO_RESPOSTA = 8LL * 1024 * 1024;
    // A download (update package, IBPT table).
    static constexpr qint64 TAMANHO_MAXIMO_DOWNLOAD = 1024LL * 1024 * 1024;
    // A download slower than this (bytes per second, averaged over the stall time) is given up...
    static constexpr int TAXA_MINIMA_DOWNLOAD = 1024;
    // ...and no download runs longer than this in all.
    static constexpr int PRAZO_TOTAL_DOWNLOAD_MS = 60 * 60 * 1000;

    // aTempoLimiteMs bounds the whole request (0 means TEMPO_LIMITE_PADRAO_MS); a body larger than
    // aTamanhoMaximo is refused. Transport failures raise EErro with the reason in words; SIGINT/SIGTERM of
    // the command-line program raises EInterrompido.
    static TRespostaHttp Get(
        const QString& aUrl, int aTempoLimiteMs = 0, qint64 aTamanhoMaximo = TAMANHO_MAXIMO_RESPOSTA);
    // Opens (and closes) a connection to the URL's host and port; true when it could.
    static bool Conecta(const QString& aUrl, int aTempoLimiteMs);

    // Progress of a download: bytes received and announced (0 when unknown); false cancels it.
    using TProgresso = std::function<bool(qint64 aRecebidos, qint64 aTotal)>;
    // Downloads into aArquivo, replacing it only after a complete HTTP 200 answer with content (written to a
    // temporary file first, so a failed, cancelled or interrupted download leaves the old file).
    // aTempoLimiteMs bounds the connection and the stall time: a transfer below TAXA_MINIMA_DOWNLOAD over that
    // time ends; aPrazoTotalMs bounds the whole download and aTamanhoMaximo its size. Raises EErro with the
    // reason; a cancellation raises EAbort, SIGINT/SIGTERM EInterrompido.
    static void Baixar(const QString& aUrl,
        const QString& aArquivo,
        int aTempoLimiteMs,
        const TProgresso& aProgresso = {},
        qint64 aTamanhoMaximo = TAMANHO_MAXIMO_DOWNLOAD,
        int aPrazoTotalMs = PRAZO_TOTAL_DOWNLOAD_MS);

    // "8 MB", "1024 MB": a size limit as the messages write it.
    static QString doTextoTamanho(qint64 aBytes);
};
