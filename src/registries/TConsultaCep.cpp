#include "TConsultaCep.h"

#include "TJsonReader.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THttpCurl.h"

#include <QJsonObject>

namespace {
QString base(const char* aChave, const char* aPadrao)
{
    QString b = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QLatin1String(aChave)).trimmed();
    if (b.isEmpty())
        b = QLatin1String(aPadrao);
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return b;
}

QString soDigitos(const QString& aTexto)
{
    QString r;
    for (const QChar c : aTexto)
        if (c.isDigit())
            r += c;
    return r;
}

// One service: found, not found (its own "no such CEP" answer), or raised with the service's name.
TConsultaCep::TResultado perguntar(const QString& aNome, const QString& aUrl, TConsultaCep::TEndereco& aResultado)
{
    TRespostaHttp r;
    try {
        r = THttpCurl::Get(aUrl, TConsultaCep::fTempoLimiteMs);
    } catch (const std::exception& e) {
        throw EErro(aNome + QStringLiteral(": ") + MensagemDe(e));
    }
    if (r.Status == 404)
        throw EErro(aNome + QStringLiteral(": HTTP 404 - CEP não encontrado"));
    if (r.Status != 200)
        throw EErro(aNome + QStringLiteral(": o serviço respondeu HTTP %1").arg(r.Status));
    if (r.Corpo.trimmed().isEmpty())
        throw EErro(aNome + QStringLiteral(": o serviço não retornou dados"));
    try {
        return TConsultaCep::doLerResposta(r.Corpo, aResultado);
    } catch (const std::exception& e) {
        throw EErro(aNome + QStringLiteral(": resposta inválida (") + MensagemDe(e) + QLatin1Char(')'));
    }
}
} // namespace

TConsultaCep::TResultado TConsultaCep::doLerResposta(const QByteArray& aCorpo, TEndereco& aResultado)
{
    const TJsonReader json(aCorpo);
    if (!json.ValueAt(QString()).isObject())
        throw EErro(QStringLiteral("JSON inválido: não foi possível fazer o parse."));
    // ViaCEP answers an unknown CEP with {"erro": true} (or "true").
    const QString erro = json.StringAt(QStringLiteral("erro"));
    if (!erro.isEmpty() && erro != QLatin1String("false"))
        return TResultado::trNaoEncontrado;
    const QString municipio = json.StringAt(QStringLiteral("localidade"));
    if (municipio.isEmpty())
        return TResultado::trNaoEncontrado;
    aResultado.CEP = soDigitos(json.StringAt(QStringLiteral("cep")));
    aResultado.Logradouro = json.StringAt(QStringLiteral("logradouro"));
    aResultado.Complemento = json.StringAt(QStringLiteral("complemento"));
    aResultado.Bairro = json.StringAt(QStringLiteral("bairro"));
    aResultado.Municipio = municipio;
    aResultado.CodigoIBGE = json.StringAt(QStringLiteral("ibge"));
    aResultado.UF = json.StringAt(QStringLiteral("uf"));
    aResultado.EnderecoOK = true;
    return TResultado::trEncontrado;
}

void TConsultaCep::DoConsultaCEP(const QString& aCep, TEndereco& aResultado)
{
    aResultado.EnderecoOK = false;
    const QString cep = aCep.trimmed();
    if (cep.isEmpty())
        return;
    // Only the 8 digits enter the address, so nothing typed can reach another resource.
    const QString digitos = soDigitos(cep);
    if (digitos.size() != 8)
        throw EErro(QStringLiteral("CEP deve possuir 8 dígitos !"));
    bool naoEncontrado = false;
    QStringList mensagens;
    try {
        const QString url
            = base("CEP_BASE_PRIMARIO", "https://viacep.com.br") + QStringLiteral("/ws/%1/json/").arg(digitos);
        if (perguntar(QStringLiteral("ViaCEP"), url, aResultado) == TResultado::trEncontrado)
            return;
        naoEncontrado = true;
    } catch (const std::exception& e) {
        mensagens << MensagemDe(e);
    }
    if (THelperIni::doLeBoolean(
            QStringLiteral("PARAMETROS"), QStringLiteral("CONSULTAR_SEGUNDO_WS_CEP"), QString(), true)) {
        try {
            const QString url
                = base("CEP_BASE_SECUNDARIO", "https://opencep.com") + QStringLiteral("/v1/%1").arg(digitos);
            if (perguntar(QStringLiteral("OpenCEP"), url, aResultado) == TResultado::trEncontrado)
                return;
            naoEncontrado = true;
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
