#include "THttpCurl.h"

#include "EErro.h"
#include "THelperIni.h"

#include <QFile>
#include <QSaveFile>
#include <curl/curl.h>
#include <memory>

namespace {
size_t acumular(char* aDados, size_t aTamanho, size_t aQtde, void* aDestino)
{
    static_cast<QByteArray*>(aDestino)->append(aDados, static_cast<qsizetype>(aTamanho * aQtde));
    return aTamanho * aQtde;
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// What the user reads when a request fails: the common causes in words, curl's own text for the rest.
QString textoErro(CURLcode aCodigo, const QString& aUrl)
{
    QString motivo;
    switch (aCodigo) {
    case CURLE_OPERATION_TIMEDOUT:
        motivo = QStringLiteral("tempo limite esgotado sem resposta do servidor");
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
    static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(iniciado);
    CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw EErro(QStringLiteral("Erro Interno: não foi possível iniciar o cliente HTTP."));
    const QByteArray url = aUrl.toUtf8();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(curl.get(), CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // The extra authorities join the system's (kept through the CA folder), never replace them.
    const QString ca
        = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("ARQUIVO_CA_ADICIONAL")).trimmed();
    if (!ca.isEmpty()) {
        if (!QFile::exists(ca))
            throw EErro(QStringLiteral("Arquivo de autoridades certificadoras não encontrado: %1").arg(ca));
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, QFile::encodeName(ca).constData());
        curl_easy_setopt(curl.get(), CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    if (aTempoLimiteMs > 0) {
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(aTempoLimiteMs));
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(aTempoLimiteMs));
    }
    return curl;
}
} // namespace

TRespostaHttp THttpCurl::Get(const QString& aUrl, int aTempoLimiteMs)
{
    CurlPtr curl = novoCurl(aUrl, aTempoLimiteMs);
    TRespostaHttp resposta;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, acumular);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &resposta.Corpo);
    const CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK)
        throw EErro(textoErro(rc, aUrl));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &resposta.Status);
    return resposta;
}

bool THttpCurl::Conecta(const QString& aUrl, int aTempoLimiteMs)
{
    try {
        CurlPtr curl = novoCurl(aUrl, aTempoLimiteMs);
        curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
        return curl_easy_perform(curl.get()) == CURLE_OK;
    } catch (...) {
        return false;
    }
}

namespace {
struct TDestinoDownload
{
    QSaveFile* Arquivo;
    const THttpCurl::TProgresso* Progresso;
    bool Cancelado = false;
    bool FalhaEscrita = false;
};

size_t gravarDownload(char* aDados, size_t aTamanho, size_t aQtde, void* aDestino)
{
    auto* d = static_cast<TDestinoDownload*>(aDestino);
    const qint64 n = static_cast<qint64>(aTamanho * aQtde);
    if (d->Arquivo->write(aDados, n) != n) {
        d->FalhaEscrita = true;
        return 0;
    }
    return aTamanho * aQtde;
}

int progressoDownload(void* aDestino, curl_off_t aTotal, curl_off_t aRecebidos, curl_off_t, curl_off_t)
{
    auto* d = static_cast<TDestinoDownload*>(aDestino);
    if (*d->Progresso && !(*d->Progresso)(static_cast<qint64>(aRecebidos), static_cast<qint64>(aTotal))) {
        d->Cancelado = true;
        return 1;
    }
    return 0;
}
} // namespace

void THttpCurl::Baixar(const QString& aUrl, const QString& aArquivo, int aTempoLimiteMs, const TProgresso& aProgresso)
{
    CurlPtr curl = novoCurl(aUrl, 0);
    QSaveFile arquivo(aArquivo);
    if (!arquivo.open(QIODevice::WriteOnly))
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(aArquivo, arquivo.errorString()));
    TDestinoDownload destino { &arquivo, &aProgresso };
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, gravarDownload);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &destino);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, progressoDownload);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &destino);
    if (aTempoLimiteMs > 0) {
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(aTempoLimiteMs));
        curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>((aTempoLimiteMs + 999) / 1000));
    }
    const CURLcode rc = curl_easy_perform(curl.get());
    if (destino.Cancelado) {
        arquivo.cancelWriting();
        throw EAbort();
    }
    if (rc != CURLE_OK) {
        arquivo.cancelWriting();
        if (destino.FalhaEscrita)
            throw EErro(
                QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(aArquivo, arquivo.errorString()));
        throw EErro(textoErro(rc, aUrl));
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200 || arquivo.size() == 0) {
        arquivo.cancelWriting();
        throw EErro(status != 200 ? QStringLiteral("Download falhou: HTTP %1 (%2)").arg(status).arg(aUrl)
                                  : QStringLiteral("Download falhou: resposta vazia (%1)").arg(aUrl));
    }
    if (!arquivo.commit())
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(aArquivo, arquivo.errorString()));
}
