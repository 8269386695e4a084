#include "AuxiliarTesteSSL.h"
#include "TokensSoftHSM.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ssl/TDFeOpenSSL.h"
#include "fiscal/ssl/TDFeSSL.h"

#include <QStandardPaths>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

using namespace AuxiliarTesteSSL;

namespace {

class CertificadoA3 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString erro = TokensSoftHSM::Instancia().Erro;
        if (!erro.isEmpty())
            GTEST_SKIP() << qPrintable(erro);
        ssl.SetModuloPKCS11(MODULO_SOFTHSM);
    }
    TDFeSSL ssl;
};

} // namespace

TEST_F(CertificadoA3, LerCertificadosStoreListaOsCertificadosDosTokens)
{
    ssl.LerCertificadosStore();
    QStringList series;
    for (const auto& d : ssl.ListaCertificados())
        series << d.NumeroSerie;
    series.sort();
    QStringList esperadas = { Gerador().EmpresaTeste().NumeroSerie(), Gerador().OutraEmpresa().NumeroSerie() };
    esperadas.sort();
    EXPECT_EQ(series, esperadas); // the CA certificate on the token is not offered
}

// The key stays in the token: the NF-e is signed inside it and xmlsec1 accepts the signature.
TEST_F(CertificadoA3, AssinaNoTokenComOPIN)
{
    ssl.SetNumeroSerie(Gerador().EmpresaTeste().NumeroSerie().toLower());
    ssl.SetSenha(PIN);
    EXPECT_EQ(ssl.CertTipo(), 2);
    EXPECT_EQ(ssl.CertCNPJ(), QStringLiteral("12345678000195"));
    const QByteArray assinado
        = ssl.Assinar(QString::fromUtf8(TDocumentosTeste::NFe(5)), QStringLiteral("NFe"), QStringLiteral("infNFe"))
              .toUtf8();
    const TSaidaProcesso xmlsec = VerificarComXmlsec(assinado, QStringLiteral("infNFe"));
    EXPECT_EQ(xmlsec.Codigo, 0) << qPrintable(xmlsec.Texto);
}

// The key handed to the TLS client signs in the token, with PKCS#1 v1.5 (TLS 1.2) and PSS (TLS 1.3).
TEST_F(CertificadoA3, ChaveParaOClienteTLS)
{
    ssl.SetNumeroSerie(Gerador().EmpresaTeste().NumeroSerie());
    ssl.SetSenha(PIN);
    ssl.CarregarCertificado();
    auto* openssl = dynamic_cast<TDFeOpenSSL*>(&ssl.SSLCryptClass());
    ASSERT_NE(openssl, nullptr);
    ASSERT_NE(openssl->ChavePrivada(), nullptr);
    EXPECT_EQ(X509_check_private_key(openssl->Certificado(), openssl->ChavePrivada()), 1);
    const QByteArray dados("handshake");
    for (int padding : { RSA_PKCS1_PADDING, RSA_PKCS1_PSS_PADDING }) {
        SCOPED_TRACE(padding);
        EVP_MD_CTX* assinar = EVP_MD_CTX_new();
        EVP_PKEY_CTX* pctx = nullptr;
        size_t tam = 512;
        unsigned char assinatura[512];
        ASSERT_EQ(EVP_DigestSignInit(assinar, &pctx, EVP_sha256(), nullptr, openssl->ChavePrivada()), 1);
        EVP_PKEY_CTX_set_rsa_padding(pctx, padding);
        ASSERT_EQ(EVP_DigestSign(assinar, assinatura, &tam, reinterpret_cast<const unsigned char*>(dados.constData()),
                      dados.size()),
            1);
        EVP_MD_CTX_free(assinar);

        EVP_MD_CTX* verificar = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(
            verificar, &pctx, EVP_sha256(), nullptr, X509_get0_pubkey(Gerador().EmpresaTeste().Certificado.get()));
        EVP_PKEY_CTX_set_rsa_padding(pctx, padding);
        EXPECT_EQ(EVP_DigestVerify(verificar, assinatura, tam,
                      reinterpret_cast<const unsigned char*>(dados.constData()), dados.size()),
            1);
        EVP_MD_CTX_free(verificar);
    }
}

// A PIN the token refuses is cleared (not offered again) and signing says why it cannot proceed.
TEST_F(CertificadoA3, PINRecusado)
{
    ssl.SetNumeroSerie(Gerador().OutraEmpresa().NumeroSerie());
    ssl.SetSenha(QStringLiteral("0000"));
    ssl.CarregarCertificado();
    EXPECT_TRUE(ssl.SenhaVazia());
    EXPECT_EQ(ssl.CertRazaoSocial(), QStringLiteral("OUTRA EMPRESA SA"));
    try {
        ssl.Assinar(
            QString::fromUtf8(TDocumentosTeste::InutNFe()), QStringLiteral("inutNFe"), QStringLiteral("infInut"));
        FAIL() << "assinou sem PIN";
    } catch (const EFiscalNFe& e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Falha ao informar o PIN ao token: PIN incorreto"));
    }
}

TEST_F(CertificadoA3, SerieInexistente)
{
    ssl.SetNumeroSerie(QStringLiteral("0123456789ABCDEF"));
    try {
        ssl.CarregarCertificado();
        FAIL();
    } catch (const EFiscalNFe& e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Certificado Série: \"0123456789ABCDEF\", não encontrado!"));
    }
}
