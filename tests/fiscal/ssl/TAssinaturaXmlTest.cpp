#include "AuxiliarTesteSSL.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ssl/TDFeSSL.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace AuxiliarTesteSSL;

namespace {

const QString AMOSTRA_NFE = QStringLiteral(NOTIVO_REFERENCE_DIR)
    + QStringLiteral("/samples/signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");
const QString AMOSTRA_CCE = QStringLiteral(NOTIVO_REFERENCE_DIR)
    + QStringLiteral("/samples/signed_valid/110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml");

class AssinaturaXml : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ssl.SetDadosPFX(Gerador().PFX(Gerador().EmpresaTeste(), SENHA, true));
        ssl.SetSenha(SENHA);
        ssl.Confianca = Confianca();
        ssl.ConferirCadeia = true;
    }

    QString Assinar(const QByteArray& aXml, const char* aDoc = "NFe", const char* aInf = "infNFe")
    {
        return ssl.Assinar(QString::fromUtf8(aXml), QString::fromLatin1(aDoc), QString::fromLatin1(aInf));
    }

    QString Erro(const QByteArray& aXml)
    {
        try {
            Assinar(aXml);
        } catch (const EFiscalNFe& e) {
            return e.Mensagem();
        }
        return QStringLiteral("(assinou)");
    }

    static QString Tag(const QString& aXml, const QString& aTag)
    {
        const QRegularExpression re(
            QLatin1Char('<') + aTag + QStringLiteral("[^>]*>([^<]*)</") + aTag + QLatin1Char('>'));
        return re.match(aXml).captured(1);
    }

    TDFeSSL ssl;
};

} // namespace

// NF-e, event and voiding signed here verify with xmlsec1 and with our own verifier.
TEST_F(AssinaturaXml, XmlsecConfirmaNFeEventoEInutilizacao)
{
    struct TCaso
    {
        QByteArray Xml;
        const char* Doc;
        const char* Inf;
    };
    const TCaso casos[] = {
        { TDocumentosTeste::NFe(50), "NFe", "infNFe" },
        { TDocumentosTeste::EnvEventoCancelamento(), "evento", "infEvento" },
        { TDocumentosTeste::InutNFe(), "inutNFe", "infInut" },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Inf);
        const QByteArray assinado = Assinar(c.Xml, c.Doc, c.Inf).toUtf8();
        const TSaidaProcesso xmlsec = VerificarComXmlsec(assinado, QString::fromLatin1(c.Inf));
        EXPECT_EQ(xmlsec.Codigo, 0) << qPrintable(xmlsec.Texto);
        QString erro;
        EXPECT_TRUE(ssl.VerificarAssinatura(assinado, erro)) << qPrintable(erro);
    }
}

TEST_F(AssinaturaXml, FormaDoTextoAssinado)
{
    const QString assinado = Assinar(TDocumentosTeste::NFe(3));
    EXPECT_FALSE(assinado.contains(QLatin1Char('\n')));
    EXPECT_FALSE(assinado.contains(QLatin1Char('\r')));
    EXPECT_TRUE(assinado.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe")));
    EXPECT_TRUE(assinado.contains(
        QStringLiteral("<Reference URI=\"#NFe") + TDocumentosTeste::ChaveNFe() + QStringLiteral("\">")));
    EXPECT_TRUE(assinado.contains(QStringLiteral(
        "</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>")));
    EXPECT_TRUE(assinado.contains(QStringLiteral(
        "<Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/><Transform "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms><DigestMethod "
        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>")));
    EXPECT_TRUE(assinado.endsWith(QStringLiteral("</X509Certificate></X509Data></KeyInfo></Signature></NFe>")));
    EXPECT_EQ(QByteArray::fromBase64(Tag(assinado, QStringLiteral("X509Certificate")).toLatin1()),
        Gerador().EmpresaTeste().DER());
    EXPECT_TRUE(assinado.contains(QStringLiteral("<xMun>São Paulo</xMun>")));

    // Without a declaration in, none out.
    QByteArray semDeclaracao = TDocumentosTeste::NFe(1);
    semDeclaracao.remove(0, semDeclaracao.indexOf("?>") + 2);
    EXPECT_TRUE(Assinar(semDeclaracao).startsWith(QStringLiteral("<NFe xmlns=")));
}

// Signing twice replaces the signature; the digest changes only when infNFe changed.
TEST_F(AssinaturaXml, AssinarDuasVezesSubstituiAAssinatura)
{
    const QString primeira = Assinar(TDocumentosTeste::NFe(2));
    const QString segunda = Assinar(primeira.toUtf8());
    EXPECT_EQ(segunda.count(QStringLiteral("<Signature xmlns")), 1);
    EXPECT_EQ(Tag(primeira, QStringLiteral("DigestValue")), Tag(segunda, QStringLiteral("DigestValue")));
    EXPECT_EQ(VerificarComXmlsec(segunda.toUtf8(), QStringLiteral("infNFe")).Codigo, 0);

    QString alterada = segunda;
    alterada.replace(QStringLiteral("<natOp>VENDA DE MERCADORIA</natOp>"), QStringLiteral("<natOp>DEVOLUCAO</natOp>"));
    const QString terceira = Assinar(alterada.toUtf8());
    EXPECT_EQ(terceira.count(QStringLiteral("<Signature xmlns")), 1);
    EXPECT_NE(Tag(terceira, QStringLiteral("DigestValue")), Tag(segunda, QStringLiteral("DigestValue")));
    EXPECT_EQ(VerificarComXmlsec(terceira.toUtf8(), QStringLiteral("infNFe")).Codigo, 0);
}

// An indented document, with line breaks inside text, still comes out valid on one line.
TEST_F(AssinaturaXml, QuebrasDeLinhaNaoInvalidamAAssinatura)
{
    QByteArray xml = TDocumentosTeste::NFe(2);
    xml.replace("><", ">\r\n  <");
    xml.replace("<infCpl>Documento de teste</infCpl>", "<infCpl>Linha 1&#10;Linha 2</infCpl>");
    const QByteArray assinado = Assinar(xml).toUtf8();
    EXPECT_FALSE(assinado.contains('\n'));
    EXPECT_EQ(VerificarComXmlsec(assinado, QStringLiteral("infNFe")).Codigo, 0);
}

// The inherited namespace and the exclusive canonicalisation or SHA-256 options all verify with xmlsec1.
TEST_F(AssinaturaXml, OpcoesDeDigestECanonicalizacao)
{
    struct TCaso
    {
        const char* Nome;
        TSSLDgst Dgst;
        TSSLC14NMode Modo;
    };
    const TCaso casos[] = {
        { "sha256", TSSLDgst::dgstSHA256, TSSLC14NMode::cmC14N_1_0 },
        { "sha512", TSSLDgst::dgstSHA512, TSSLC14NMode::cmC14N_1_0 },
        { "exclusiva", TSSLDgst::dgstSHA1, TSSLC14NMode::cmExcC14N_1_0 },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Nome);
        ssl.SSLDgst = c.Dgst;
        ssl.SSLC14NMode = c.Modo;
        const QByteArray assinado = Assinar(TDocumentosTeste::NFe(2)).toUtf8();
        const TSaidaProcesso xmlsec = VerificarComXmlsec(assinado, QStringLiteral("infNFe"));
        EXPECT_EQ(xmlsec.Codigo, 0) << qPrintable(xmlsec.Texto);
        QString erro;
        EXPECT_TRUE(ssl.VerificarAssinatura(assinado, erro)) << qPrintable(erro);
    }
}

// Every evento of a batch gets its own signature.
TEST_F(AssinaturaXml, LoteDeEventos)
{
    QByteArray lote = TDocumentosTeste::EnvEventoCancelamento(123);
    QByteArray segundo = TDocumentosTeste::EnvEventoCancelamento(124);
    segundo = segundo.mid(segundo.indexOf("<evento "), segundo.indexOf("</envEvento>") - segundo.indexOf("<evento "));
    lote.insert(lote.indexOf("</envEvento>"), segundo);
    const QByteArray assinado = ssl.AssinarUtf8(lote, QStringLiteral("evento"), QStringLiteral("infEvento"), true);
    EXPECT_EQ(assinado.count("<Signature xmlns"), 2);
    const TResultadosAssinatura r = ssl.VerificarAssinaturas(assinado);
    ASSERT_EQ(r.size(), 2);
    EXPECT_TRUE(r[0].Valida && r[1].Valida);
    EXPECT_EQ(VerificarComXmlsec(assinado, QStringLiteral("infEvento")).Codigo, 0);
}

TEST_F(AssinaturaXml, ErrosDeAssinatura)
{
    EXPECT_TRUE(Erro("<NFe><infNFe").startsWith(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"")));
    EXPECT_EQ(Erro("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\"><ide/></infNFe></NFe>"),
        QStringLiteral("Não encontrei inicio do URI: aspas inicial"));
    EXPECT_EQ(Erro("<CTe><infCte Id=\"x\"/></CTe>"), QStringLiteral("Não encontrei o elemento NFe no XML"));

    TDFeSSL semCertificado;
    try {
        semCertificado.Assinar(
            QString::fromUtf8(TDocumentosTeste::NFe(1)), QStringLiteral("NFe"), QStringLiteral("infNFe"));
        FAIL();
    } catch (const EFiscalNFe& e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !"));
    }
}

// Real documents signed by other systems verify; a tampered copy does not.
TEST_F(AssinaturaXml, AmostrasReaisEAdulteradas)
{
    for (const QString& arquivo : { AMOSTRA_NFE, AMOSTRA_CCE }) {
        SCOPED_TRACE(qPrintable(arquivo));
        const QByteArray original = LerArquivo(arquivo);
        ASSERT_FALSE(original.isEmpty());
        QString erro;
        EXPECT_TRUE(ssl.VerificarAssinatura(original, erro)) << qPrintable(erro);
    }

    QByteArray adulterado = LerArquivo(AMOSTRA_NFE);
    adulterado.replace("<vNF>", "<vNF>1");
    QString erro;
    EXPECT_FALSE(ssl.VerificarAssinatura(adulterado, erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("DigestValue não confere"))) << qPrintable(erro);

    // A changed SignedInfo (digest kept) fails the signature value.
    QByteArray outraAssinatura = LerArquivo(AMOSTRA_NFE);
    const int i = outraAssinatura.indexOf("<SignatureValue>") + 16;
    outraAssinatura[i] = outraAssinatura[i] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ssl.VerificarAssinatura(outraAssinatura, erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("SignatureValue não confere"))) << qPrintable(erro);

    // The signed infNFe moved aside and an unsigned one put in its place.
    QByteArray trocado = Assinar(TDocumentosTeste::NFe(1)).toUtf8();
    const int ini = trocado.indexOf("<infNFe");
    const QByteArray original = trocado.mid(ini, trocado.indexOf("</infNFe>") + 9 - ini);
    QByteArray falso = original;
    falso.replace("Id=\"NFe", "Id=\"NFx").replace("<vNF>11.00</vNF>", "<vNF>1.00</vNF>");
    trocado.replace(original, falso);
    trocado.replace("</NFe>", "<extra>" + original + "</extra></NFe>");
    EXPECT_FALSE(ssl.VerificarAssinatura(trocado, erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("não aponta o <infNFe> do documento"))) << qPrintable(erro);

    EXPECT_FALSE(ssl.VerificarAssinatura(TDocumentosTeste::NFe(1), erro));
    EXPECT_TRUE(erro.endsWith(QStringLiteral("<NFe> sem assinatura (Signature)"))) << qPrintable(erro);
}

// The real NF-e re-signed with our certificate (namespace declared twice, nfeProc around it) still verifies.
TEST_F(AssinaturaXml, ReassinarAmostraReal)
{
    const QString assinado = Assinar(LerArquivo(AMOSTRA_NFE));
    EXPECT_EQ(assinado.count(QStringLiteral("<Signature xmlns")), 1);
    const TSaidaProcesso xmlsec = VerificarComXmlsec(assinado.toUtf8(), QStringLiteral("infNFe"));
    EXPECT_EQ(xmlsec.Codigo, 0) << qPrintable(xmlsec.Texto);
}
