#include "THelperRequestPadrao.h"

#include "TJsonReader.h"
#include "core/Constantes.h"
#include "core/EErro.h"
#include "core/TApiRest.h"
#include "core/THelperSystem.h"

namespace {
QString decodificar(const QString& aBase64)
{
    const auto r
        = QByteArray::fromBase64Encoding(aBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        throw EErro(QStringLiteral("Valor em Base64 inválido na resposta do servidor !"));
    return QString::fromUtf8(*r);
}
} // namespace

TDadosEmpresa THelperRequestPadrao::doLerRespostaCnpj(const QByteArray& aCorpo)
{
    const TJsonReader json(aCorpo);
    if (!json.ExistsAt(QStringLiteral("result")) || !json.ValueAt(QStringLiteral("result")).isObject())
        throw EErro(QStringLiteral("Consulta retornou resultado vazio !"));
    auto campo = [&json](const char* aNome, const QString& aPadrao = QString()) {
        return json.StringAt(QStringLiteral("result.") + QLatin1String(aNome), aPadrao);
    };
    TDadosEmpresa d;
    d.RazaoSocial = campo("razao_social");
    d.NomeFantasia = campo("nome_fantasia");
    d.CNPJ = campo("cnpj");
    d.InscricaoEstadual = campo("ie");
    d.CEP = campo("cep");
    d.Rua = campo("logradouro");
    d.Numero = campo("numero", QStringLiteral("0"));
    d.Bairro = campo("bairro");
    d.Cidade = campo("cidade");
    d.UF = campo("uf");
    d.IBGE = campo("cidade_ibge");
    d.Complemento = campo("complemento");
    const QString regime = campo("regime");
    if (regime == QLatin1String("SIMPLES NACIONAL"))
        d.CRT = QStringLiteral("1");
    else if (regime == QLatin1String("REGIME NORMAL"))
        d.CRT = QStringLiteral("3");
    return d;
}

TDadosEmpresa THelperRequestPadrao::RequestCnpjApi(const QString& aCnpj, bool aAtualizado)
{
    try {
        // Only the CNPJ's letters and digits go into the path: "12.345.678/0001-95" as typed is the same
        // company, and nothing typed can change which resource is asked for.
        QString cnpj;
        for (const QChar c : aCnpj)
            if (c.isLetterOrNumber() && c.unicode() < 128)
                cnpj += c.toUpper();
        if (cnpj.isEmpty())
            throw EErro(QStringLiteral("Informe um CNPJ para consulta !"));
        if (!TApiRest::IsConfigurada())
            throw EErro(QStringLiteral("Serviço de consulta de empresas não configurado (PARAMETROS/REST_API_BASE) !"));
        const TRespostaHttp resposta
            = TApiRest::Get(Constantes::REST_CNPJ.arg(
                                cnpj, aAtualizado ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("0")),
                fTempoLimiteMs);
        if (resposta.Status != 200)
            throw EErro(QStringLiteral("Consulta não retornou dados !"));
        return doLerRespostaCnpj(resposta.Corpo);
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("[ERRO AO CONSULTAR EMPRESA] \r\n") + MensagemDe(e));
    }
}

TConfigSmtp THelperRequestPadrao::doLerRespostaSmtp(const QByteArray& aCorpo)
{
    const TJsonReader json(aCorpo);
    if (!json.ValueAt(QStringLiteral("result")).isObject())
        throw EErro(QStringLiteral("Consulta retornou resultado vazio !"));
    TConfigSmtp c;
    c.Servidor = decodificar(json.StringAt(QStringLiteral("result.servidor_smtp")));
    c.Usuario = decodificar(json.StringAt(QStringLiteral("result.usuario_smtp")));
    c.Senha = decodificar(json.StringAt(QStringLiteral("result.senha_smtp")));
    c.Porta = json.StringAt(QStringLiteral("result.porta_smtp"));
    c.Autenticacao = json.StringAt(QStringLiteral("result.autenticacao_smtp"));
    return c;
}

TConfigSmtp THelperRequestPadrao::doRequestSmtp()
{
    try {
        if (!THelperSystem::IsPossuiInternet(THelperSystem::doEnderecoTesteInternet()))
            throw EErro(QStringLiteral("Você não possui Conexão com a Internet !"));
        const TRespostaHttp resposta = TApiRest::Get(Constantes::REST_CONFIG_SMTP, fTempoLimiteMs);
        if (resposta.Status != 200)
            throw EErro(QStringLiteral("Consulta não retornou dados !"));
        return doLerRespostaSmtp(resposta.Corpo);
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("[ERRO AO CONSULTAR:] ") + MensagemDe(e));
    }
}
