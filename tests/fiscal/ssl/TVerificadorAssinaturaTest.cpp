// The signature verifier against hostile documents: every wrapping form, weak and untrusted certificates,
// hostile input. Each case says what the verifier must answer.

#include "fiscal/ssl/TVerificadorAssinatura.h"

#include "AuxiliarTesteSSL.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ssl/TDFeOpenSSL.h"
#include "fiscal/ssl/TDFeSSLCryptClass.h"
#include "fiscal/ssl/TDFeSSLXmlSignLibXml2.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

using namespace AuxiliarTesteSSL;

namespace {

// Signs with any certificate and key: the cases need the weak and untrusted ones the signer refuses.
class TCryptTeste : public TDFeSSLCryptClass
{
public:
    explicit TCryptTeste(const TCertificadoTeste& aCert)
        : fCert(aCert)
    {
    }
    bool CertificadoCarregado() const override { return true; }
    QByteArray CertificadoDER() const override { return fCert.DER(); }
    QByteArray CalcHash(const QByteArray& aDados, TSSLDgst aDgst, bool) override
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        size_t tam = 0;
        const auto* d = reinterpret_cast<const unsigned char*>(aDados.constData());
        EVP_DigestSignInit(ctx.get(), nullptr, TDFeOpenSSL::Algoritmo(aDgst), nullptr, fCert.Chave.get());
        EVP_DigestSign(ctx.get(), nullptr, &tam, d, static_cast<size_t>(aDados.size()));
        QByteArray r(static_cast<qsizetype>(tam), '\0');
        EVP_DigestSign(
            ctx.get(), reinterpret_cast<unsigned char*>(r.data()), &tam, d, static_cast<size_t>(aDados.size()));
        r.resize(static_cast<qsizetype>(tam));
        return r;
    }

private:
    const TCertificadoTeste& fCert;
};

QByteArray AssinarCom(
    const QByteArray& aXml, const TCertificadoTeste& aCert, const char* aDoc = "NFe", const char* aInf = "infNFe")
{
    TCryptTeste crypt(aCert);
    TOpcoesAssinatura opcoes;
    opcoes.TodosOsElementos = true;
    return TDFeSSLXmlSignLibXml2().Assinar(aXml, QString::fromLatin1(aDoc), QString::fromLatin1(aInf), opcoes, crypt);
}

// Certificates the verifier must refuse, made once.
struct TCertificadosHostis
{
    TCertificadoTeste Fraco, Curva, AutoAssinado, Pessoa;

    TCertificadosHostis()
    {
        auto perfil = TGeradorCertificadosTeste::PerfilECNPJ(
            QStringLiteral("EMPRESA TESTE LTDA"), QStringLiteral("12345678000195"));
        perfil.Chave.reset(EVP_RSA_gen(1024), EVP_PKEY_free);
        Fraco = Gerador().Emitir(perfil);
        perfil.Chave.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
        Curva = Gerador().Emitir(perfil);
        perfil.Chave.reset();
        perfil.AutoAssinado = true;
        AutoAssinado = Gerador().Emitir(perfil);
        Pessoa = Gerador().Emitir(
            TGeradorCertificadosTeste::PerfilECPF(QStringLiteral("FULANO DE TAL"), QStringLiteral("12345678909")));
    }

    static TCertificadosHostis& Instancia()
    {
        static TCertificadosHostis c;
        return c;
    }
};

TResultadosAssinatura Verificar(const QByteArray& aXml)
{
    TVerificadorAssinatura v(Confianca());
    return v.Verificar(aXml);
}

QByteArray Trecho(const QByteArray& aXml, const QByteArray& aInicio, const QByteArray& aFim)
{
    const qsizetype i = aXml.indexOf(aInicio);
    return aXml.mid(i, aXml.indexOf(aFim, i) + aFim.size() - i);
}

} // namespace

// Each wrapping form, each weak or untrusted certificate: the answer, document by document.
TEST(VerificadorAssinatura, DocumentosHostis)
{
    auto& hostis = TCertificadosHostis::Instancia();
    const QByteArray assinada = AssinarCom(TDocumentosTeste::NFe(1), Gerador().EmpresaTeste());
    const QByteArray infAssinado = Trecho(assinada, "<infNFe", "</infNFe>");
    QByteArray infForjado = infAssinado;
    infForjado.replace("<vNF>11.00</vNF>", "<vNF>1.00</vNF>");
    QByteArray infForjadoOutroId = infForjado;
    infForjadoOutroId.replace("Id=\"NFe", "Id=\"NFx");
    const QByteArray nfeAssinada = Trecho(assinada, "<NFe", "</NFe>");
    const QByteArray nfeForjada = QByteArray(nfeAssinada)
                                      .replace(Trecho(nfeAssinada, "<Signature", "</Signature>"), "")
                                      .replace(infAssinado, infForjado);
    const QByteArray protocolo = "<protNFe versao=\"4.00\"><infProt><chNFe>" + TDocumentosTeste::ChaveNFe().toLatin1()
        + "</chNFe><cStat>100</cStat></infProt></protNFe>";
    auto proc = [&](const QByteArray& aNFes) {
        return "<nfeProc xmlns=\"" + NS_NFE.toLatin1() + "\" versao=\"4.00\">" + aNFes + protocolo + "</nfeProc>";
    };
    QByteArray duasReferencias = assinada;
    const QByteArray referencia = Trecho(assinada, "<Reference", "</Reference>");
    duasReferencias.replace(referencia, referencia + referencia);
    QByteArray filial = TDocumentosTeste::NFe(1);
    filial.replace("<emit><CNPJ>12345678000195</CNPJ>", "<emit><CNPJ>12345678000276</CNPJ>");

    struct TCaso
    {
        const char* Regra;
        QByteArray Xml;
        QString Esperado; // empty: valid
    };
    const TCaso casos[] = {
        { "assinada por quem emitiu", assinada, {} },
        { "filial da empresa do certificado", AssinarCom(filial, Gerador().EmpresaTeste()), {} },
        { "nfeProc com a NF-e assinada", proc(nfeAssinada), {} },
        { "infNFe forjado ao lado do assinado",
            QByteArray(assinada).replace(infAssinado, infForjadoOutroId + infAssinado),
            QStringLiteral("<NFe> deve conter um único <infNFe>, há 2") },
        { "forjado no lugar, assinado movido para dentro de outro elemento",
            QByteArray(assinada).replace(infAssinado, infForjado).replace("</NFe>", "<x>" + infAssinado + "</x></NFe>"),
            QStringLiteral("aparece em mais de um elemento") },
        { "forjado em volta do assinado",
            QByteArray(assinada).replace(
                infAssinado, infForjadoOutroId.left(infForjadoOutroId.size() - 9) + infAssinado + "</infNFe>"),
            QStringLiteral("não aponta o <infNFe> do documento") },
        { "nfeProc cuja primeira NFe não tem assinatura", proc(nfeForjada + nfeAssinada),
            QStringLiteral("<nfeProc> deve conter um único <NFe>, há 2") },
        { "assinatura movida para dentro do infNFe",
            QByteArray(assinada)
                .replace(Trecho(assinada, "<Signature", "</Signature>"), "")
                .replace("</infNFe>", Trecho(assinada, "<Signature", "</Signature>") + "</infNFe>"),
            QStringLiteral("<NFe> sem assinatura (Signature)") },
        { "duas Reference", duasReferencias, QStringLiteral("SignedInfo deve conter uma única Reference, há 2") },
        { "conteúdo alterado", QByteArray(assinada).replace("<vNF>11.00</vNF>", "<vNF>1.00</vNF>"),
            QStringLiteral("DigestValue não confere") },
        { "RSA de 1024 bits", AssinarCom(TDocumentosTeste::NFe(1), hostis.Fraco),
            QStringLiteral("a chave RSA do certificado tem 1024 bits; o mínimo é 2048") },
        { "chave EC rotulada rsa-sha1", AssinarCom(TDocumentosTeste::NFe(1), hostis.Curva),
            QStringLiteral("a chave do certificado não é RSA") },
        { "certificado autoassinado", AssinarCom(TDocumentosTeste::NFe(1), hostis.AutoAssinado),
            QStringLiteral("certificado autoassinado") },
        { "vencido na data de emissão", AssinarCom(TDocumentosTeste::NFe(1), Gerador().Vencido()),
            QStringLiteral("o certificado não era válido em 15/03/2024") },
        { "certificado de outra empresa", AssinarCom(TDocumentosTeste::NFe(1), Gerador().OutraEmpresa()),
            QStringLiteral("O CNPJ do Documento é diferente do CNPJ do Certificado Digital") },
        { "certificado de pessoa para documento de empresa", AssinarCom(TDocumentosTeste::NFe(1), hostis.Pessoa),
            QStringLiteral("O CNPJ do Documento é diferente do CNPJ do Certificado Digital") },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Regra);
        const TResultadosAssinatura r = Verificar(c.Xml);
        ASSERT_EQ(r.size(), 1);
        if (c.Esperado.isEmpty()) {
            EXPECT_TRUE(r[0].Valida) << qPrintable(r[0].Mensagem);
            EXPECT_EQ(r[0].Certificado.CNPJ, QStringLiteral("12345678000195"));
            EXPECT_FALSE(r[0].Cadeia.isEmpty());
        } else {
            EXPECT_FALSE(r[0].Valida);
            EXPECT_TRUE(r[0].Mensagem.contains(c.Esperado)) << qPrintable(r[0].Mensagem);
        }
    }
}

// Each event of a batch and the voiding are answered one by one; a batch with one tampered event says which.
TEST(VerificadorAssinatura, LoteDeEventosEInutilizacao)
{
    QByteArray lote = TDocumentosTeste::EnvEventoCancelamento(123);
    const QByteArray segundo = Trecho(TDocumentosTeste::EnvEventoCancelamento(124), "<evento ", "</evento>");
    lote.insert(lote.indexOf("</envEvento>"), segundo);
    QByteArray assinado = AssinarCom(lote, Gerador().EmpresaTeste(), "evento", "infEvento");
    const qsizetype segundoInicio = assinado.lastIndexOf("<evento ");
    assinado.replace(assinado.indexOf("por erro", segundoInicio), 8, "por acaso");
    const TResultadosAssinatura r = Verificar(assinado);
    ASSERT_EQ(r.size(), 2);
    EXPECT_TRUE(r[0].Valida) << qPrintable(r[0].Mensagem);
    EXPECT_FALSE(r[1].Valida);
    EXPECT_TRUE(r[1].URI.endsWith(TDocumentosTeste::ChaveNFe(124) + QStringLiteral("01")));

    const TResultadosAssinatura inut
        = Verificar(AssinarCom(TDocumentosTeste::InutNFe(), Gerador().EmpresaTeste(), "inutNFe", "infInut"));
    ASSERT_EQ(inut.size(), 1);
    EXPECT_TRUE(inut[0].Valida) << qPrintable(inut[0].Mensagem);
    EXPECT_EQ(inut[0].Documento, QStringLiteral("inutNFe"));
}

// Real documents of other systems verify with the ICP-Brasil chain, at their own dates.
TEST(VerificadorAssinatura, AmostrasReaisComACadeiaICPBrasil)
{
    for (const char* amostra : { "33220527863703000108550010000000041815944523-procnfe.xml",
             "110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml" }) {
        SCOPED_TRACE(amostra);
        const TResultadosAssinatura r = Verificar(
            LerArquivo(QStringLiteral(NOTIVO_REFERENCE_DIR "/samples/signed_valid/") + QLatin1String(amostra)));
        ASSERT_EQ(r.size(), 1);
        EXPECT_TRUE(r[0].Valida) << qPrintable(r[0].Mensagem);
        ASSERT_FALSE(r[0].Cadeia.isEmpty());
        EXPECT_TRUE(r[0].Cadeia.last().contains(QStringLiteral("Autoridade Certificadora Raiz Brasileira")))
            << qPrintable(r[0].Cadeia.join(QStringLiteral(" -> ")));
    }
}

// Hostile input is refused before any work: a document type declaration (an entity bomb), an oversized
// text, a document of no known kind.
TEST(VerificadorAssinatura, EntradaHostilRecusada)
{
    QByteArray bomba = "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY a \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i)
        bomba += "<!ENTITY " + QByteArray(1, static_cast<char>('a' + i)) + " \""
            + QByteArray(10, '&').replace("&", "&" + QByteArray(1, static_cast<char>('a' + i - 1)) + ";") + "\">";
    bomba += "]><NFe>&j;</NFe>";
    QByteArray grande = AssinarCom(TDocumentosTeste::NFe(1), Gerador().EmpresaTeste());
    grande.insert(grande.indexOf("</infCpl>"), QByteArray(17 * 1024 * 1024, 'x'));

    struct TCaso
    {
        const char* Regra;
        QByteArray Xml;
        QString Esperado;
    };
    const TCaso casos[] = {
        { "DOCTYPE", bomba, QStringLiteral("DOCTYPE") },
        { "maior que o limite", grande, QStringLiteral("muito grande") },
        { "raiz desconhecida", "<CTe xmlns=\"http://www.portalfiscal.inf.br/cte\"/>",
            QStringLiteral("Documento não reconhecido (raiz <CTe>)") },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Regra);
        try {
            Verificar(c.Xml);
            ADD_FAILURE() << "aceito";
        } catch (const EFiscalNFe& e) {
            EXPECT_TRUE(e.Mensagem().contains(c.Esperado)) << qPrintable(e.Mensagem());
        }
    }
}
