#include "THttpCurl.h"

#include "EErro.h"

#include <curl/curl.h>
#include <memory>

namespace {
size_t acumular(char* aDados, size_t aTamanho, size_t aQtde, void* aDestino)
{
    static_cast<QByteArray*>(aDestino)->append(aDados, static_cast<qsizetype>(aTamanho * aQtde));
    return aTamanho * aQtde;
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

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
        throw EErro(QStringLiteral("Erro HTTP: %1 (%2)").arg(QString::fromUtf8(curl_easy_strerror(rc)), aUrl));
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
