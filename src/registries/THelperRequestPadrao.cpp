#include "THelperRequestPadrao.h"

#include "core/Constantes.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THttpCurl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {
QString texto(const QJsonObject& aObjeto, const char* aChave, const QString& aPadrao = QString())
{
    const QJsonValue v = aObjeto.value(QLatin1String(aChave));
    if (v.isNull() || v.isUndefined())
        return aPadrao;
    if (v.isDouble())
        return QString::number(v.toDouble(), 'f', 0);
    return v.toString();
}
} // namespace

TDadosEmpresa THelperRequestPadrao::doLerRespostaCnpj(const QByteArray& aCorpo)
{
    const QJsonObject raiz = QJsonDocument::fromJson(aCorpo).object();
    const QJsonValue resultado = raiz.value(QStringLiteral("result"));
    if (!resultado.isObject())
        throw EErro(QStringLiteral("Consulta retornou resultado vazio !"));
    const QJsonObject r = resultado.toObject();
    TDadosEmpresa d;
    d.RazaoSocial = texto(r, "razao_social");
    d.NomeFantasia = texto(r, "nome_fantasia");
    d.CNPJ = texto(r, "cnpj");
    d.InscricaoEstadual = texto(r, "ie");
    d.CEP = texto(r, "cep");
    d.Rua = texto(r, "logradouro");
    d.Numero = texto(r, "numero", QStringLiteral("0"));
    d.Bairro = texto(r, "bairro");
    d.Cidade = texto(r, "cidade");
    d.UF = texto(r, "uf");
    d.IBGE = texto(r, "cidade_ibge");
    d.Complemento = texto(r, "complemento");
    const QString regime = texto(r, "regime");
    if (regime == QLatin1String("SIMPLES NACIONAL"))
        d.CRT = QStringLiteral("1");
    else if (regime == QLatin1String("REGIME NORMAL"))
        d.CRT = QStringLiteral("3");
    return d;
}

TDadosEmpresa THelperRequestPadrao::RequestCnpjApi(const QString& aCnpj, bool aAtualizado)
{
    try {
        if (aCnpj.trimmed().isEmpty())
            throw EErro(QStringLiteral("Informe um CNPJ para consulta !"));
        const QString base
            = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("REST_API_BASE")).trimmed();
        if (base.isEmpty())
            throw EErro(QStringLiteral("Serviço de consulta de empresas não configurado (PARAMETROS/REST_API_BASE) !"));
        // The CNPJ is a path segment: encoded, it can never change which resource is asked for.
        const QString recurso = Constantes::REST_CNPJ.arg(QString::fromLatin1(QUrl::toPercentEncoding(aCnpj)),
            aAtualizado ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("0"));
        QString url = base;
        while (url.endsWith(QLatin1Char('/')))
            url.chop(1);
        const TRespostaHttp resposta = THttpCurl::Get(url + recurso, 30000);
        if (resposta.Status != 200)
            throw EErro(QStringLiteral("Consulta não retornou dados !"));
        return doLerRespostaCnpj(resposta.Corpo);
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("[ERRO AO CONSULTAR EMPRESA] \r\n") + MensagemDe(e));
    }
}
