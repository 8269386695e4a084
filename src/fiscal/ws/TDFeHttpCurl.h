#pragma once

#include "fiscal/ssl/TDFeSSLTipos.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <mutex>

class TDFeSSL;
typedef void CURL;

// HTTPS exchange of the fiscal component over libcurl; stands in for the WinHTTP class. POSTs a SOAP
// envelope with the emitter's certificate as TLS client certificate, verifies the server (chain to a
// trusted root, host name, validity) against the ICP-Brasil roots, the system roots and any extra CA,
// speaks only HTTPS and follows no redirection (the authorities do not redirect, and a redirection would
// carry the certificate and the document elsewhere), and reports failures with the WinHTTP error codes
// the authorization workflow classifies:
// 12002 time-out, 12007 name not resolved, 12029 cannot connect, 10054 connection reset by the peer,
// 12030 connection ended without an answer, 12175 TLS failure, 12044 client certificate refused.
// One exchange at a time per object (the component owns one).
class TDFeHttpCurl
{
public:
    explicit TDFeHttpCurl(TDFeSSL& aSSL);
    ~TDFeHttpCurl();
    TDFeHttpCurl(const TDFeHttpCurl&) = delete;
    TDFeHttpCurl& operator=(const TDFeHttpCurl&) = delete;

    // Time-out of each step (milliseconds): a value that is not positive means the default, and none
    // goes above the maximum. The whole exchange never lasts more than three time-outs.
    static constexpr int TIMEOUT_PADRAO = 5000;
    static constexpr int TIMEOUT_MAXIMO = 120000;

    // Settings of the exchange (copied from the component's configuration before each call).
    int TimeOut = TIMEOUT_PADRAO;
    TSSLType SSLType = TSSLType::LT_TLSv1_2;
    QString ProxyHost;
    QString ProxyPort;
    QString ProxyUser;
    QString ProxyPass;
    QString ArquivoCA;
    bool UsarRaizesSistema = true;
    QStringList CAsExtras;
    QString UserAgent = QStringLiteral("WinHTTP Notivo/1.0");

    // POSTs the envelope and returns the response body. Raises EFiscalNFe with "Erro Interno: <code>",
    // "Erro HTTP: <status>", "URL: <address>", the failure's description and the start of the body
    // (quoted, control characters escaped), one per line.
    QByteArray Enviar(const QByteArray& aEnvelope,
        const QString& aURL,
        bool aValidarRetorno,
        const QString& aAuthorization,
        const QString& aMimeType,
        const QString& aSoapAction);

    int HTTPResultCode() const { return fHTTPResultCode; }
    int InternalErrorCode() const { return fInternalErrorCode; }
    const QByteArray& HeadersRetorno() const { return fHeaders; }
    // Content-Type of the last answer (empty when it gave none).
    const QString& TipoConteudo() const { return fTipoConteudo; }
    // The time-out in use for a configured value.
    static int TimeOutEfetivo(int aTimeOut);
    // Nanoseconds spent in exchanges (connection, sending, the server's work, receiving) since creation;
    // lets a caller separate its own time from the server's.
    qint64 TempoTrocasNs() const { return fTempoTrocasNs; }

    // Default folder of the ICP-Brasil roots: "ICP-Brasil" beside the executable.
    static QString PastaICPBrasilPadrao();

private:
    friend struct TDFeHttpCurlCallbacks;

    // The phases of Enviar.
    void LimparEstado();
    void ConfigurarTroca(CURL* c, const QString& aURL, const QByteArray& aEnvelope);
    void ConfigurarTls(CURL* c);
    void ConfigurarProxy(CURL* c);
    [[noreturn]] void Falhar(const QString& aURL, const QString& aDescricao) const;

    TDFeSSL& fSSL;
    std::mutex fTrava;
    CURL* fCurl = nullptr;
    QByteArray fCorpo;
    QByteArray fHeaders;
    QString fTipoConteudo;
    int fHTTPResultCode = 0;
    int fInternalErrorCode = 0;
    QString fChaveConexao;
    // Time-out of the answer, measured from the last byte that moved.
    qint64 fUltimaAtividade = 0;
    qint64 fUltimoTotal = -1;
    bool fExpirou = false;
    bool fGrande = false; // the answer passed the size limit
    bool fInterrompido = false; // SIGINT/SIGTERM of the command-line program
    int fTimeOutEmUso = TIMEOUT_PADRAO;
    QString fErroCertificado;
    qint64 fTempoTrocasNs = 0;
};
