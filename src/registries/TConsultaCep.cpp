#include "TConsultaCep.h"

#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THttpCurl.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
QString texto(const QJsonObject& aObjeto, const char* aChave)
{
    const QJsonValue v = aObjeto.value(QLatin1String(aChave));
    return v.isDouble() ? QString::number(v.toDouble(), 'f', 0) : v.toString();
}

// The CEP enters the address as 8 digits only, so nothing typed can reach another resource.
QString soDigitos(const QString& aTexto)
{
    QString r;
    for (const QChar c : aTexto)
        if (c.isDigit())
            r += c;
    return r;
}
} // namespace

bool TConsultaCep::doLerResposta(const QByteArray& aCorpo, TEndereco& aResultado)
{
    const QJsonObject r = QJsonDocument::fromJson(aCorpo).object();
    if (r.isEmpty() || r.value(QStringLiteral("erro")).toVariant().toBool())
        return false;
    const QString municipio = texto(r, "localidade");
    if (municipio.isEmpty())
        return false;
    aResultado.CEP = soDigitos(texto(r, "cep"));
    aResultado.Logradouro = texto(r, "logradouro");
    aResultado.Bairro = texto(r, "bairro");
    aResultado.Municipio = municipio;
    aResultado.CodigoIBGE = texto(r, "ibge");
    aResultado.UF = texto(r, "uf");
    aResultado.EnderecoOK = true;
    return true;
}

void TConsultaCep::DoConsultaCEP(const QString& aCep, TEndereco& aResultado)
{
    aResultado.EnderecoOK = false;
    const QString cep = aCep.trimmed();
    if (cep.isEmpty())
        return;
    const QString digitos = soDigitos(cep);
    bool naoEncontrado = false;
    QStringList mensagens;
    try {
        const TRespostaHttp r = THttpCurl::Get(QStringLiteral("https://viacep.com.br/ws/%1/json/").arg(digitos), 5000);
        if (r.Status == 200 && doLerResposta(r.Corpo, aResultado))
            return;
        naoEncontrado = true;
    } catch (const std::exception& e) {
        mensagens << MensagemDe(e);
    }
    if (THelperIni::doLeBoolean(
            QStringLiteral("PARAMETROS"), QStringLiteral("CONSULTAR_SEGUNDO_WS_CEP"), QString(), true)) {
        try {
            const TRespostaHttp r = THttpCurl::Get(QStringLiteral("https://opencep.com/v1/%1").arg(digitos), 5000);
            if (r.Status == 200 && doLerResposta(r.Corpo, aResultado))
                return;
            if (r.Status == 404 || r.Status == 200)
                naoEncontrado = true;
            else
                mensagens << QStringLiteral("OpenCEP: HTTP %1").arg(r.Status);
        } catch (const std::exception& e) {
            const QString m = MensagemDe(e);
            if (m.contains(QLatin1String("404")))
                naoEncontrado = true;
            else
                mensagens << m;
        }
    }
    if (!mensagens.isEmpty())
        throw EErro(mensagens.join(QStringLiteral("\r\n")));
    if (naoEncontrado)
        throw EErro(QStringLiteral("CEP \"") + cep + QStringLiteral("\" não encontrado !"));
}
