/*
 * Joins the configured base address to a path, fetches it and unwraps the JSON answer. Get leaves
 * the HTTP status unchecked; callers pass its answer to Resultado for that.
 */
#include "TApiRest.h"

#include "EErro.h"
#include "THelperIni.h"

#include <QJsonDocument>
#include <QJsonObject>

QString TApiRest::Base()
{
    QString base = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("REST_API_BASE")).trimmed();
    // Paths bring their own leading slash, so "/v1//" is cut to "/v1". A setting of slashes alone
    // ends up empty and counts as not configured.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

TRespostaHttp TApiRest::Get(const QString& aCaminho, int aTempoLimiteMs, qint64 aTamanhoMaximo)
{
    const QString base = Base();
    if (base.isEmpty())
        throw EErro(QStringLiteral("Serviço do fabricante não configurado (PARAMETROS/REST_API_BASE) !"));
    return THttpCurl::Get(base + aCaminho, aTempoLimiteMs, aTamanhoMaximo);
}

QJsonValue TApiRest::Resultado(const TRespostaHttp& aResposta)
{
    if (aResposta.Status != 200)
        throw EErro(QStringLiteral("Serviço do fabricante respondeu HTTP %1 !").arg(aResposta.Status));
    if (aResposta.Corpo.trimmed().isEmpty())
        throw EErro(QStringLiteral("Serviço do fabricante não retornou dados !"));
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(aResposta.Corpo, &erro);
    // Valid JSON whose root is an array is refused here too.
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        throw EErro(QStringLiteral("Resposta inválida do serviço do fabricante: %1").arg(erro.errorString()));
    const QJsonObject raiz = doc.object();
    // Tests presence, not value: "result": null is returned as a null value.
    if (!raiz.contains(QStringLiteral("result")))
        throw EErro(QStringLiteral("Resposta do serviço do fabricante sem \"result\" !"));
    return raiz.value(QStringLiteral("result"));
}
