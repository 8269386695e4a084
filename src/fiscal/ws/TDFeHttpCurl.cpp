/*
 * Runs one SOAP exchange over HTTPS and ends it with a body or an exception. Enviar holds the
 * lock, resets the kept libcurl handle, clears the state of the exchange before, sets address, TLS
 * and proxy, and runs the transfer. During the transfer the callbacks fill the body and headers in
 * the object and raise flags for size, time-out, interruption or certificate trouble. Enviar then
 * reads those flags together with libcurl's result, maps a transport failure to a WinHTTP number,
 * and Falhar raises it with a class of error the workflow can act on.
 */
#include "TDFeHttpCurl.h"

#include "TXmlSoap.h"
#include "core/TInterrupcao.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ssl/TCadeiaCertificados.h"
#include "fiscal/ssl/TDFeOpenSSL.h"
#include "fiscal/ssl/TDFeSSL.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cerrno>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Largest answer accepted; an authority's answer is a few kilobytes, a generous bound keeps a broken or
// hostile server from filling the memory.
constexpr qsizetype TAMANHO_MAXIMO_RESPOSTA = 32 * 1024 * 1024;

// Packs the lowest and the highest protocol into one value, as CURLOPT_SSLVERSION expects. Apart
// from LT_all, which spans TLS 1.0 to 1.2, each case pins a single version, so a server without it
// fails the handshake; an unlisted value means 1.2.
long VersaoTLS(TSSLType aTipo)
{
    switch (aTipo) {
    case TSSLType::LT_all:
        return static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
    case TSSLType::LT_SSLv2:
    case TSSLType::LT_SSLv3:
        // OpenSSL 3 speaks no SSL; the closest it allows is TLS 1.0 alone
    case TSSLType::LT_TLSv1:
        return static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_0);
    case TSSLType::LT_TLSv1_1:
        return static_cast<long>(CURL_SSLVERSION_TLSv1_1) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_1);
    case TSSLType::LT_TLSv1_3:
        return static_cast<long>(CURL_SSLVERSION_TLSv1_3) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);
    case TSSLType::LT_TLSv1_2:
    default:
        return static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
    }
}

// What the workflow may conclude from a transport failure (by its WinHTTP/Winsock number): no answer in
// time, no connection or a reset one may mean the request arrived; a connection broken while the request
// went out is the "not sent" case; the rest (certificate, TLS, address) are plain failures.
TTipoErro TipoDaFalha(int aCodigoWinHttp)
{
    switch (aCodigoWinHttp) {
    case 12002:
    case 12007:
    case 12029:
    case 10060:
    case 10054:
        return TTipoErro::teTempoEsgotado;
    case 12030:
        return TTipoErro::teConexaoFalhou;
    case 12004:
        return TTipoErro::teRespostaInvalida;
    default:
        return TTipoErro::teGeral;
    }
}

// The WinHTTP (or Winsock) code of a libcurl failure.
int CodigoWinHttp(CURLcode aCodigo, long aErrno, bool aExpirou)
{
    // Checked before the libcurl code: when Progresso stops the transfer, libcurl reports an abort
    // by callback, which the switch would turn into 12004 instead of a time-out.
    if (aExpirou)
        return 12002;
    // A reset usually arrives as a send or receive error, which the switch maps to 12030
    // (teConexaoFalhou). Caught here it becomes 10054 (teTempoEsgotado), since the request may
    // have arrived.
    if (aErrno == ECONNRESET)
        return 10054;
    switch (aCodigo) {
    case CURLE_OPERATION_TIMEDOUT:
        return 12002; // ERROR_WINHTTP_TIMEOUT
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return 12007; // ERROR_WINHTTP_NAME_NOT_RESOLVED
    case CURLE_COULDNT_CONNECT:
        return 12029; // ERROR_WINHTTP_CANNOT_CONNECT
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return 12030; // ERROR_WINHTTP_CONNECTION_ERROR
    case CURLE_SSL_CERTPROBLEM:
        return 12044; // ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_CIPHER:
        return 12175; // ERROR_WINHTTP_SECURE_FAILURE
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return 12006; // ERROR_WINHTTP_UNRECOGNIZED_SCHEME / INVALID_URL
    case CURLE_TOO_MANY_REDIRECTS:
        return 12156; // ERROR_WINHTTP_REDIRECT_FAILED
    default:
        return 12004; // ERROR_WINHTTP_INTERNAL_ERROR
    }
}

} // namespace

// Functions libcurl calls from C during curl_easy_perform, on the thread running Enviar. aObj is
// the TDFeHttpCurl handed over by ConfigurarTroca and ConfigurarTls; being a friend, the struct
// writes the outcome straight into its private fields.
struct TDFeHttpCurlCallbacks
{
    static size_t Escrever(char* aDados, size_t aTam, size_t aN, void* aObj)
    {
        auto* self = static_cast<TDFeHttpCurl*>(aObj);
        const size_t total = aTam * aN;
        // Returning less than was offered makes libcurl stop with a write error, and fGrande tells
        // Enviar why. With 33,550,000 bytes held, a piece of 16,384 would give 33,566,384, above
        // the 33,554,432 allowed, so none of it is stored.
        if (self->fCorpo.size() + static_cast<qsizetype>(total) > TAMANHO_MAXIMO_RESPOSTA) {
            self->fGrande = true;
            return 0;
        }
        self->fCorpo.append(aDados, static_cast<qsizetype>(total));
        return total;
    }

    static size_t Cabecalho(char* aDados, size_t aTam, size_t aN, void* aObj)
    {
        auto* self = static_cast<TDFeHttpCurl*>(aObj);
        const size_t total = aTam * aN;
        // Headers past the bound are dropped, yet the full size is returned so the transfer goes
        // on. The test comes before the append, so the text can pass 65536 by the last line taken.
        if (self->fHeaders.size() < 65536)
            self->fHeaders.append(aDados, static_cast<qsizetype>(total));
        return total;
    }

    // Time-out of the answer: no byte moved for TimeOut milliseconds.
    static int Progresso(void* aObj, curl_off_t aDlTotal, curl_off_t aDlAgora, curl_off_t aUlTotal, curl_off_t aUlAgora)
    {
        Q_UNUSED(aDlTotal);
        Q_UNUSED(aUlTotal);
        auto* self = static_cast<TDFeHttpCurl*>(aObj);
        if (TInterrupcao::Solicitada()) {
            self->fInterrompido = true;
            return 1;
        }
        const qint64 agora = QDateTime::currentMSecsSinceEpoch();
        const qint64 total = static_cast<qint64>(aDlAgora + aUlAgora);
        // Bytes in both directions are summed, so sending counts as activity too. fUltimoTotal
        // starts at -1, so the first call always differs from it and starts the clock, even with
        // nothing moved.
        if (total != self->fUltimoTotal) {
            self->fUltimoTotal = total;
            self->fUltimaAtividade = agora;
            return 0;
        }
        // With 5000 ms and the last byte seen at 2000, a call at 7000 still passes (5000 is not
        // above 5000) and one at 7001 expires. libcurl calls less often while idle, so the end may
        // come somewhat later.
        if (agora - self->fUltimaAtividade > self->fTimeOutEmUso) {
            self->fExpirou = true;
            return 1;
        }
        return 0;
    }

    // Every new TLS context gets the trusted store and the emitter's certificate and key.
    static CURLcode ContextoSSL(CURL*, void* aCtx, void* aObj)
    {
        auto* self = static_cast<TDFeHttpCurl*>(aObj);
        auto* ctx = static_cast<SSL_CTX*>(aCtx);
        // An exception must not unwind through libcurl's C code, so the message is kept in
        // fErroCertificado, a failure code is returned, and Enviar raises the text afterwards.
        try {
            auto store
                = TCadeiaCertificados::Repositorio({ self->ArquivoCA, self->CAsExtras }, self->UsarRaizesSistema);
            SSL_CTX_set1_cert_store(ctx, store.get());
        } catch (const EErro& e) {
            self->fErroCertificado = e.Mensagem();
            return CURLE_SSL_CACERT_BADFILE;
        }
        if (!self->fSSL.UseCertificateHTTP || !self->fSSL.CertificadoLido())
            return CURLE_OK;
        auto* openssl = dynamic_cast<TDFeOpenSSL*>(&self->fSSL.SSLCryptClass());
        if (!openssl || !openssl->Certificado()) {
            self->fErroCertificado = QStringLiteral("Falha ajustando certificado na Conexão. %1")
                                         .arg(QStringLiteral("certificado não carregado"));
            return CURLE_SSL_CERTPROBLEM;
        }
        if (!openssl->ChavePrivada()) {
            self->fErroCertificado = QStringLiteral("Falha ajustando certificado na Conexão. %1")
                                         .arg(QStringLiteral("a chave do certificado A3 não pode ser usada na "
                                                             "conexão TLS"));
            return CURLE_SSL_CERTPROBLEM;
        }
        if (SSL_CTX_use_certificate(ctx, openssl->Certificado()) != 1
            || SSL_CTX_use_PrivateKey(ctx, openssl->ChavePrivada()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
            self->fErroCertificado = QStringLiteral("Falha ajustando certificado na Conexão. %1")
                                         .arg(QStringLiteral("certificado ou chave recusados pela biblioteca TLS"));
            // OpenSSL keeps its errors in a queue per thread; entries left there could be taken
            // for the failure of a later call.
            ERR_clear_error();
            return CURLE_SSL_CERTPROBLEM;
        }
        return CURLE_OK;
    }
};

TDFeHttpCurl::TDFeHttpCurl(TDFeSSL& aSSL)
    : fSSL(aSSL)
{
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TDFeHttpCurl::~TDFeHttpCurl()
{
    if (fCurl)
        curl_easy_cleanup(fCurl);
}

QString TDFeHttpCurl::PastaICPBrasilPadrao() { return TCadeiaCertificados::PastaICPBrasilPadrao(); }

int TDFeHttpCurl::TimeOutEfetivo(int aTimeOut)
{
    // For example 0 and -1 give 5000, 8000 stays, and 300000 is cut to 120000.
    if (aTimeOut <= 0)
        return TIMEOUT_PADRAO;
    return std::min(aTimeOut, TIMEOUT_MAXIMO);
}

// The state of the exchange before: no body, headers or codes of the one before.
void TDFeHttpCurl::LimparEstado()
{
    fCorpo.clear();
    fHeaders.clear();
    fTipoConteudo.clear();
    fHTTPResultCode = 0;
    fInternalErrorCode = 0;
    fExpirou = false;
    fGrande = false;
    fInterrompido = false;
    fUltimoTotal = -1;
    fUltimaAtividade = QDateTime::currentMSecsSinceEpoch();
    fErroCertificado.clear();
}

// Address, method, body, time-outs and the callbacks that receive the answer.
void TDFeHttpCurl::ConfigurarTroca(CURL* c, const QString& aURL, const QByteArray& aEnvelope)
{
    const QByteArray url = aURL.toUtf8();
    const QByteArray agente = UserAgent.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agente.constData());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    if (aEnvelope.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl does not copy the body as it does the string options, so aEnvelope must live
        // until curl_easy_perform returns; Enviar's caller holds it. The size is given because
        // libcurl would otherwise measure up to the first zero byte.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, aEnvelope.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aEnvelope.size()));
    }

    // Time-outs: resolve and connect (with the TLS handshake) within TimeOut; afterwards the exchange
    // fails when no byte moves for TimeOut (whole seconds); a hard limit of three times TimeOut ends a
    // trickling server. There is always a limit, whatever the setting.
    const int tempo = TimeOutEfetivo(TimeOut);
    fTimeOutEmUso = tempo;
    // A setting of 5001 gives 5001 ms to connect, 15003 ms in all and a low-speed window of 6 s
    // ((5001 + 999) / 1000). Rounding up keeps the window at 1 s or more; 0 would switch it off.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(tempo));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(tempo) * 3);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((tempo + 999) / 1000));
    // Progress calls are off by default; without this line Progresso would not run, and neither
    // its time-out nor the interruption would work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TDFeHttpCurlCallbacks::Progresso);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(TAMANHO_MAXIMO_RESPOSTA));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TDFeHttpCurlCallbacks::Escrever);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TDFeHttpCurlCallbacks::Cabecalho);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
}

// TLS: protocol by SSLType, server always verified, the store and client certificate set per context.
void TDFeHttpCurl::ConfigurarTls(CURL* c)
{
    curl_easy_setopt(c, CURLOPT_SSLVERSION, VersaoTLS(SSLType));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &TDFeHttpCurlCallbacks::ContextoSSL);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, this);
    // A connection opened with another certificate or trust setting is not reused.
    const QString chaveConexao = (fSSL.CertificadoLido() ? fSSL.DadosCertificado().ThumbPrint : QString())
        + QLatin1Char('|') + ArquivoCA + QLatin1Char('|') + CAsExtras.join(QLatin1Char('|')) + QLatin1Char('|')
        + QString::number(static_cast<int>(SSLType)) + (UsarRaizesSistema ? QLatin1Char('S') : QLatin1Char('N'));
    // curl_easy_reset keeps open connections, so a change of identity must ask for a new one. The
    // key always holds its separators, so the empty value Enviar leaves after a failure never
    // equals it and forces a new connection too.
    if (chaveConexao != fChaveConexao) {
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        fChaveConexao = chaveConexao;
    }
}

// Through the configured proxy, or straight (never a proxy from the environment).
void TDFeHttpCurl::ConfigurarProxy(CURL* c)
{
    QByteArray proxy, proxyUser, proxyPass;
    if (!ProxyHost.trimmed().isEmpty()) {
        proxy = ProxyHost.trimmed().toUtf8();
        if (!ProxyPort.trimmed().isEmpty())
            proxy += ':' + ProxyPort.trimmed().toUtf8();
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
        if (!ProxyUser.isEmpty()) {
            proxyUser = ProxyUser.toUtf8();
            proxyPass = ProxyPass.toUtf8();
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPass.constData());
        }
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    }
}

namespace {

// Content type, SOAP action, authorization; no "Expect: 100-continue" round trip.
struct curl_slist* CabecalhosHttp(const QString& aMimeType, const QString& aSoapAction, const QString& aAuthorization)
{
    // curl_slist_append copies each text, so the temporaries may go; the list itself belongs to
    // the caller, which frees it after the transfer.
    struct curl_slist* cab = nullptr;
    const QString mime = aMimeType.isEmpty() ? QStringLiteral("application/soap+xml; charset=utf-8") : aMimeType;
    cab = curl_slist_append(cab, (QStringLiteral("Content-Type: ") + mime).toUtf8().constData());
    if (!aSoapAction.isEmpty())
        cab = curl_slist_append(
            cab, (QStringLiteral("SOAPAction: \"") + aSoapAction + QStringLiteral("\"")).toUtf8().constData());
    if (!aAuthorization.isEmpty())
        cab = curl_slist_append(cab, (QStringLiteral("Authorization: ") + aAuthorization).toUtf8().constData());
    cab = curl_slist_append(cab, "Expect:");
    return cab;
}

} // namespace

// Raises the failure with the codes, the address, what went wrong and the quoted body of the answer.
[[noreturn]] void TDFeHttpCurl::Falhar(const QString& aURL, const QString& aDescricao) const
{
    QString texto = QStringLiteral("Erro Interno: ") + QString::number(fInternalErrorCode) + QStringLiteral("\r\n")
        + QStringLiteral("Erro HTTP: ") + QString::number(fHTTPResultCode) + QStringLiteral("\r\n")
        + QStringLiteral("URL: ") + aURL + QStringLiteral("\r\n") + aDescricao;
    if (!fCorpo.isEmpty())
        texto += QStringLiteral("\r\n") + TXmlSoap::Citar(fCorpo);
    // Zero means the transfer itself worked and only the status was refused, so the error carries
    // the HTTP status, such as 500. Otherwise it carries the WinHTTP number and its class, such as
    // 12002 with teTempoEsgotado.
    if (fInternalErrorCode == 0)
        throw EFiscalNFe(texto, TTipoErro::teRespostaHttp, int(fHTTPResultCode));
    throw EFiscalNFe(texto, TipoDaFalha(fInternalErrorCode), fInternalErrorCode);
}

QByteArray TDFeHttpCurl::Enviar(const QByteArray& aEnvelope,
    const QString& aURL,
    bool aValidarRetorno,
    const QString& aAuthorization,
    const QString& aMimeType,
    const QString& aSoapAction)
{
    // Handle, settings in use and answer fields are shared by the whole exchange, so a second
    // caller waits until the first has its result or exception.
    std::lock_guard<std::mutex> guarda(fTrava);
    // Loaded before the transfer, because ContextoSSL only asks whether a certificate was read and
    // ConfigurarTls takes its thumbprint for the connection key.
    if (fSSL.UseCertificateHTTP)
        fSSL.CarregarCertificadoSeNecessario();

    if (!fCurl)
        fCurl = curl_easy_init();
    if (!fCurl)
        throw EFiscalNFe(QStringLiteral("Falha abrindo Sessão HTTP. %1").arg(QStringLiteral("libcurl indisponível")));
    CURL* c = fCurl;
    // Drops the options of the exchange before but keeps open connections, which is why the handle
    // lives on between calls and the options are set again each time.
    curl_easy_reset(c);
    LimparEstado();
    char erro[CURL_ERROR_SIZE] = { 0 };
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    ConfigurarTroca(c, aURL, aEnvelope);
    const int tempo = fTimeOutEmUso;
    ConfigurarTls(c);
    ConfigurarProxy(c);
    struct curl_slist* cab = CabecalhosHttp(aMimeType, aSoapAction, aAuthorization);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab);
    QElapsedTimer cronometro;
    cronometro.start();
    const CURLcode rc = curl_easy_perform(c);
    fTempoTrocasNs += cronometro.nsecsElapsed();
    curl_slist_free_all(cab);
    long status = 0;
    long osErrno = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
    char* tipo = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &tipo) == CURLE_OK && tipo)
        fTipoConteudo = QString::fromUtf8(tipo).trimmed();
    fHTTPResultCode = static_cast<int>(status);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

    // Comes before the result codes, since the abort would otherwise be reported as a failure of
    // the exchange.
    if (fInterrompido)
        throw EInterrompido();
    QString descricao;
    if (rc != CURLE_OK && (fGrande || rc == CURLE_FILESIZE_EXCEEDED)) {
        fInternalErrorCode = 12004;
        descricao = QStringLiteral("Falha ao Receber Resposta. A resposta do servidor passa de %1 MB e foi recusada")
                        .arg(TAMANHO_MAXIMO_RESPOSTA / (1024 * 1024));
        fCorpo.clear();
        fChaveConexao.clear();
    } else if (rc != CURLE_OK) {
        // A reset seen inside the TLS layer may reach libcurl only as text, so the message is
        // searched too; 104 is ECONNRESET on Linux.
        const QByteArray textoCurl(erro);
        if (textoCurl.contains("reset by peer") || textoCurl.contains("errno 104"))
            osErrno = ECONNRESET;
        fInternalErrorCode = CodigoWinHttp(rc, osErrno, fExpirou);
        // From the most specific cause to the least: the stalled transfer, the text left by
        // ContextoSSL, the reset, then libcurl's message, or its generic text when the buffer is
        // empty.
        if (fExpirou)
            descricao = QStringLiteral("Falha ao Receber Resposta. %1")
                            .arg(QStringLiteral("A operação excedeu o tempo limite (%1 ms)").arg(tempo));
        else if (!fErroCertificado.isEmpty())
            descricao = fErroCertificado;
        else if (fInternalErrorCode == 10054)
            descricao = QStringLiteral("Conexão foi abortada");
        else
            descricao = QString::fromUtf8(erro[0] ? erro : curl_easy_strerror(rc));
        // A broken connection is never reused.
        fChaveConexao.clear();
    } else if (aValidarRetorno && (status < 200 || status > 202)) {
        // fInternalErrorCode is still 0 here, so Falhar reports the HTTP status. Without
        // aValidarRetorno any status returns its body to the caller.
        descricao = QStringLiteral("Retorno diferente de 200-202");
        char* destino = nullptr;
        if (status >= 300 && status < 400 && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &destino) == CURLE_OK
            && destino)
            descricao += QStringLiteral("\r\nRedirecionamento não seguido (a SEFAZ não redireciona): ")
                + TXmlSoap::Citar(QByteArray(destino), 200);
    } else {
        return fCorpo;
    }
    Falhar(aURL, descricao);
}
