/*
 * Performs HTTP requests with libcurl in three forms: an answer kept in memory, a download to disk
 * and a bare connection test. novoCurl prepares a handle with the TLS, protocol and connection
 * settings for all three. Get and Baixar then fill a TTransferencia and run it through executar,
 * whose callbacks store the data and note in that struct why they stopped a transfer. executar
 * turns those notes into exceptions or a curl code, and textoErro puts the code into words. The
 * struct must outlive the transfer, because curl holds a plain pointer to it.
 */
#include "THttpCurl.h"

#include "EErro.h"
#include "THelperIni.h"
#include "TInterrupcao.h"

#include <QFile>
#include <QSaveFile>
#include <curl/curl.h>
#include <memory>

namespace {

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// One transfer's state, shared by the write and progress callbacks.
struct TTransferencia
{
    QByteArray* Corpo = nullptr; // Get: the answer in memory
    QSaveFile* Arquivo = nullptr; // Baixar: the temporary file
    // Stays null for Get, which has no progress to report.
    const THttpCurl::TProgresso* Progresso = nullptr;
    qint64 TamanhoMaximo = 0;
    // Counts only accepted bytes, so it does not pass TamanhoMaximo.
    qint64 Recebidos = 0;
    // The four flags record the reason for a stop, because curl's own code only says that a
    // callback ended the transfer.
    bool Grande = false;
    bool Cancelado = false;
    bool Interrompido = false;
    bool FalhaEscrita = false;
};

size_t receber(char* aDados, size_t aTamanho, size_t aQtde, void* aDestino)
{
    auto* t = static_cast<TTransferencia*>(aDestino);
    const qint64 n = static_cast<qint64>(aTamanho * aQtde);
    // Needed besides the announced-length check because a server may send no length, as in a
    // chunked answer. With a limit of 10 and 8 bytes received, a block of 2 is accepted and a
    // block of 3 refused whole.
    if (t->Recebidos + n > t->TamanhoMaximo) {
        t->Grande = true;
        // Returning a count other than the one offered makes curl abort the transfer with a write
        // error.
        return 0;
    }
    t->Recebidos += n;
    // One of the two destinations must be set: without Corpo, Arquivo is used with no further
    // test.
    if (t->Corpo) {
        t->Corpo->append(aDados, static_cast<qsizetype>(n));
    } else if (t->Arquivo->write(aDados, n) != n) {
        t->FalhaEscrita = true;
        return 0;
    }
    return aTamanho * aQtde;
}

int progresso(void* aDestino, curl_off_t aTotal, curl_off_t aRecebidos, curl_off_t, curl_off_t)
{
    auto* t = static_cast<TTransferencia*>(aDestino);
    // curl calls this function even while no data arrives, so a stalled transfer can still be
    // interrupted. The test comes before the caller's callback, so an interruption wins over a
    // cancellation.
    if (TInterrupcao::Solicitada()) {
        t->Interrompido = true;
        return 1;
    }
    // Both tests are needed: the pointer is null for Get, and Baixar's default argument is an
    // empty function, which would throw if called.
    if (t->Progresso && *t->Progresso
        && !(*t->Progresso)(static_cast<qint64>(aRecebidos), static_cast<qint64>(aTotal))) {
        t->Cancelado = true;
        return 1;
    }
    return 0;
}

// What the user reads when a request fails: the common causes in words, curl's own text for the rest.
QString textoErro(CURLcode aCodigo, const QString& aUrl, const TTransferencia& aTransferencia)
{
    QString motivo;
    switch (aCodigo) {
    case CURLE_OPERATION_TIMEDOUT:
        // Curl uses one code for the total time limit and for the minimum rate. The byte count
        // separates a server that went quiet midway from one that never sent any body.
        motivo = aTransferencia.Recebidos > 0
            ? QStringLiteral("tempo limite esgotado: o servidor parou de enviar ou envia devagar demais")
            : QStringLiteral("tempo limite esgotado sem resposta do servidor");
        break;
    case CURLE_FILESIZE_EXCEEDED:
        motivo = QStringLiteral("resposta maior que o limite de %1, recusada")
                     .arg(THttpCurl::doTextoTamanho(aTransferencia.TamanhoMaximo));
        break;
    case CURLE_COULDNT_CONNECT:
        motivo = QStringLiteral("não foi possível conectar ao servidor");
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        motivo = QStringLiteral("endereço do servidor não encontrado");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        motivo = QStringLiteral("o certificado do servidor não é confiável");
        break;
    case CURLE_SSL_CONNECT_ERROR:
        motivo = QStringLiteral("falha na conexão segura (TLS) com o servidor");
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        motivo = QStringLiteral("a conexão foi interrompida pelo servidor");
        break;
    default:
        motivo = QString::fromUtf8(curl_easy_strerror(aCodigo));
    }
    return QStringLiteral("Erro HTTP: %1 (%2)").arg(motivo, aUrl);
}

CurlPtr novoCurl(const QString& aUrl, int aTempoLimiteMs)
{
    TInterrupcao::doVerificar();
    // A static local is initialised once even when several threads make their first request
    // together, so the global setup is complete before any handle is created.
    static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(iniciado);
    CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw EErro(QStringLiteral("Erro Interno: não foi possível iniciar o cliente HTTP."));
    const QByteArray url = aUrl.toUtf8();
    // curl copies its string options, so the local byte array may go away when this function
    // returns.
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(curl.get(), CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate match the host name; the chain check above would
    // accept a valid certificate issued for another host.
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this curl may use signals to time out name resolution, which does not suit a program
    // that makes requests from worker threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // Keeps an address taken from a setting or a caller from reaching curl's other schemes, such
    // as file.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // The extra authorities join the system's (kept through the CA folder), never replace them.
    const QString ca
        = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("ARQUIVO_CA_ADICIONAL")).trimmed();
    if (!ca.isEmpty()) {
        // Checked here so that a wrong path gives a message naming the file, rather than a TLS
        // failure later.
        if (!QFile::exists(ca))
            throw EErro(QStringLiteral("Arquivo de autoridades certificadoras não encontrado: %1").arg(ca));
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, QFile::encodeName(ca).constData());
        curl_easy_setopt(curl.get(), CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    // Bounds the connection phase only. Get, Conecta and Baixar each replace a zero with the
    // default first and add their own overall limit afterwards.
    if (aTempoLimiteMs > 0)
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(aTempoLimiteMs));
    return curl;
}

// Callbacks and limits common to Get and Baixar; raises the transfer's failure, if any.
CURLcode executar(CURL* aCurl, TTransferencia& aTransferencia)
{
    curl_easy_setopt(aCurl, CURLOPT_WRITEFUNCTION, receber);
    curl_easy_setopt(aCurl, CURLOPT_WRITEDATA, &aTransferencia);
    // Despite its name this option must be 0 for the progress function to be called; otherwise
    // interruptions and cancellations would go unnoticed during the transfer.
    curl_easy_setopt(aCurl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(aCurl, CURLOPT_XFERINFOFUNCTION, progresso);
    curl_easy_setopt(aCurl, CURLOPT_XFERINFODATA, &aTransferencia);
    // An announced length over the limit is refused before the body comes.
    curl_easy_setopt(aCurl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(aTransferencia.TamanhoMaximo));
    const CURLcode rc = curl_easy_perform(aCurl);
    // The second test covers a request that failed for another reason after an interruption was
    // asked for but before the progress callback saw it. A transfer that completed is still
    // returned as a success.
    if (aTransferencia.Interrompido || (rc != CURLE_OK && TInterrupcao::Solicitada()))
        throw EInterrompido();
    if (aTransferencia.Cancelado)
        throw EAbort();
    // curl reports the refused block as a write error; this code gives it the same wording as a
    // length refused in advance.
    if (aTransferencia.Grande)
        return CURLE_FILESIZE_EXCEEDED;
    return rc;
}
} // namespace

TRespostaHttp THttpCurl::Get(const QString& aUrl, int aTempoLimiteMs, qint64 aTamanhoMaximo)
{
    const int tempo = aTempoLimiteMs > 0 ? aTempoLimiteMs : TEMPO_LIMITE_PADRAO_MS;
    CurlPtr curl = novoCurl(aUrl, tempo);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(tempo));
    TRespostaHttp resposta;
    TTransferencia t;
    t.Corpo = &resposta.Corpo;
    t.TamanhoMaximo = aTamanhoMaximo;
    const CURLcode rc = executar(curl.get(), t);
    // Only transport failures raise. A 404 or 500 returns normally with its body, so callers must
    // test Status. Redirects are not followed either and come back with their 3xx status.
    if (rc != CURLE_OK)
        throw EErro(textoErro(rc, aUrl, t));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &resposta.Status);
    return resposta;
}

bool THttpCurl::Conecta(const QString& aUrl, int aTempoLimiteMs)
{
    try {
        const int tempo = aTempoLimiteMs > 0 ? aTempoLimiteMs : TEMPO_LIMITE_PADRAO_MS;
        CurlPtr curl = novoCurl(aUrl, tempo);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(tempo));
        // Stops after the connection setup, which for https includes the TLS handshake, so a
        // certificate that fails verification also gives false. No request is sent, hence no
        // callbacks and no executar.
        curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
        return curl_easy_perform(curl.get()) == CURLE_OK;
    } catch (...) {
        return false;
    }
}

void THttpCurl::Baixar(const QString& aUrl,
    const QString& aArquivo,
    int aTempoLimiteMs,
    const TProgresso& aProgresso,
    qint64 aTamanhoMaximo,
    int aPrazoTotalMs)
{
    const int tempo = aTempoLimiteMs > 0 ? aTempoLimiteMs : TEMPO_LIMITE_PADRAO_MS;
    CurlPtr curl = novoCurl(aUrl, tempo);
    // Data goes to a temporary file that takes the final name at commit. Leaving this method by
    // any exception keeps the old file.
    QSaveFile arquivo(aArquivo);
    if (!arquivo.open(QIODevice::WriteOnly))
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(aArquivo, arquivo.errorString()));
    TTransferencia t;
    t.Arquivo = &arquivo;
    t.Progresso = &aProgresso;
    t.TamanhoMaximo = aTamanhoMaximo;
    // A server that trickles (a few bytes now and then) never stalls completely: a minimum rate over the
    // stall time ends it, and the overall deadline ends anything else.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(TAXA_MINIMA_DOWNLOAD));
    // curl takes whole seconds, and 0 would switch the check off, so the time is rounded up: 500
    // ms gives 1, 1500 gives 2 and 30000 gives 30.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>((tempo + 999) / 1000));
    // Replaces the per-request limit used by Get: a large file may take far longer than the stall
    // time as long as data keeps coming.
    curl_easy_setopt(
        curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(aPrazoTotalMs > 0 ? aPrazoTotalMs : PRAZO_TOTAL_DOWNLOAD_MS));
    CURLcode rc = CURLE_OK;
    // A cancellation or interruption leaves executar as an exception rather than a code, so the
    // temporary file is dropped here before it goes on to the caller.
    try {
        rc = executar(curl.get(), t);
    } catch (...) {
        arquivo.cancelWriting();
        throw;
    }
    if (rc != CURLE_OK) {
        arquivo.cancelWriting();
        if (t.FalhaEscrita)
            throw EErro(
                QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(aArquivo, arquivo.errorString()));
        throw EErro(textoErro(rc, aUrl, t));
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // To curl an error page is a successful transfer, and by now its body is in the temporary
    // file. This test must precede the commit, or a 404 page would replace the real file.
    if (status != 200 || arquivo.size() == 0) {
        arquivo.cancelWriting();
        // The address is filled in last, so a "%20" inside it is not mistaken for a place marker.
        throw EErro(status != 200 ? QStringLiteral("Download falhou: HTTP %1 (%2)").arg(status).arg(aUrl)
                                  : QStringLiteral("Download falhou: resposta vazia (%1)").arg(aUrl));
    }
    // The only point where the destination changes. It can still fail, for instance when the last
    // buffered data does not fit on the disk.
    if (!arquivo.commit())
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(aArquivo, arquivo.errorString()));
}

QString THttpCurl::doTextoTamanho(qint64 aBytes)
{
    // Rounds up to whole units of 1048576 bytes: 8388608 gives "8 MB", one byte more gives "9 MB",
    // and a small non-zero limit reads "1 MB" instead of "0 MB".
    return QStringLiteral("%1 MB").arg((aBytes + 1024 * 1024 - 1) / (1024 * 1024));
}
