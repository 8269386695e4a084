#include "AuxiliarTesteSSL.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ssl/TDFeSSL.h"
#include "fiscal/ssl/TSenhaProtegida.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

using namespace AuxiliarTesteSSL;

namespace {

QString MensagemAoCarregar(TDFeSSL& aSSL)
{
    try {
        aSSL.CarregarCertificado();
    } catch (const EFiscalNFe& e) {
        return e.Mensagem();
    }
    return QStringLiteral("(carregou)");
}

} // namespace

// Modern and legacy (RC2/3DES) PFX, from a file and from data.
TEST(TDFeSSL, CarregaPFXModernoELegado)
{
    for (bool legado : { false, true }) {
        SCOPED_TRACE(legado ? "legado" : "moderno");
        const QByteArray pfx = Gerador().PFX(Gerador().EmpresaTeste(), SENHA, legado);
        TDFeSSL arquivo;
        arquivo.SetArquivoPFX(GravarArquivo(QStringLiteral("empresa.pfx"), pfx));
        arquivo.SetSenha(SENHA);
        EXPECT_EQ(arquivo.CertCNPJ(), QStringLiteral("12345678000195")); // loads on demand
        EXPECT_TRUE(arquivo.CertificadoLido());
        EXPECT_EQ(arquivo.CertTipo(), 1);
        EXPECT_EQ(arquivo.DadosPFX(), pfx);

        TDFeSSL dados;
        dados.SetDadosPFX(pfx);
        dados.SetSenha(SENHA);
        EXPECT_EQ(dados.CertNumeroSerie(), Gerador().EmpresaTeste().NumeroSerie());
        EXPECT_EQ(dados.CertRazaoSocial(), QStringLiteral("EMPRESA TESTE LTDA"));
    }
}

TEST(TDFeSSL, MensagensDeCarga)
{
    struct TCaso
    {
        const char* Regra;
        std::function<void(TDFeSSL&)> Configurar;
        QString Mensagem;
    };
    const QByteArray pfx = Gerador().PFX(Gerador().EmpresaTeste(), SENHA);
    const QByteArray legado = Gerador().PFX(Gerador().EmpresaTeste(), SENHA, true);
    const QString inexistente = Pasta().filePath(QStringLiteral("nao-existe.pfx"));
    const TCaso casos[] = {
        { "nada configurado", [](TDFeSSL&) {},
            QStringLiteral("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !") },
        { "arquivo inexistente", [&](TDFeSSL& s) { s.SetArquivoPFX(inexistente); },
            QStringLiteral("Arquivo: ") + inexistente + QStringLiteral(" não encontrado") },
        { "senha errada (moderno)",
            [&](TDFeSSL& s) {
                s.SetDadosPFX(pfx);
                s.SetSenha(QStringLiteral("errada"));
            },
            QStringLiteral("PFXDataToCertContextWinApi: Senha informada está errada") },
        { "senha errada (legado)",
            [&](TDFeSSL& s) {
                s.SetDadosPFX(legado);
                s.SetSenha(QStringLiteral("errada"));
            },
            QStringLiteral("PFXDataToCertContextWinApi: Senha informada está errada") },
        { "senha vazia", [&](TDFeSSL& s) { s.SetDadosPFX(pfx); },
            QStringLiteral("PFXDataToCertContextWinApi: Senha informada está errada") },
        { "dados que nao sao PFX",
            [&](TDFeSSL& s) {
                s.SetDadosPFX(QByteArray("isto nao e um PFX"));
                s.SetSenha(SENHA);
            },
            QStringLiteral("PFXDataToCertContextWinApi: DadosPFX informado não são válidos") },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Regra);
        TDFeSSL ssl;
        c.Configurar(ssl);
        EXPECT_EQ(MensagemAoCarregar(ssl), c.Mensagem);
        EXPECT_FALSE(ssl.CertificadoLido());
    }
}

TEST(TDFeSSL, SemCertificadoCarregadoOsDadosFalham)
{
    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libNone);
    ssl.SetDadosPFX(Gerador().PFX(Gerador().EmpresaTeste(), SENHA));
    ssl.SetSenha(SENHA);
    try {
        ssl.CertCNPJ();
        FAIL() << "leu dados sem certificado";
    } catch (const EFiscalNFe& e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("Certificado Digital não Carregado!"));
    }
    EXPECT_THROW(ssl.SetSSLLib(TSSLLib::libCapicom), EFiscalNFe);
}

// A change of the certificate settings unloads; the new source wins.
TEST(TDFeSSL, MudancaDeConfiguracaoDescarrega)
{
    const QString arquivoEmpresa
        = GravarArquivo(QStringLiteral("empresa.pfx"), Gerador().PFX(Gerador().EmpresaTeste(), SENHA));
    const QString arquivoOutra
        = GravarArquivo(QStringLiteral("outra.pfx"), Gerador().PFX(Gerador().OutraEmpresa(), SENHA));
    TDFeSSL ssl;
    ssl.SetArquivoPFX(arquivoEmpresa);
    ssl.SetSenha(SENHA);
    ssl.CarregarCertificado();

    ssl.SetSenha(SENHA); // same password: stays loaded
    EXPECT_TRUE(ssl.CertificadoLido());
    ssl.SetSenha(QStringLiteral("outra"));
    EXPECT_FALSE(ssl.CertificadoLido());
    ssl.SetSenha(SENHA);

    ssl.SetArquivoPFX(arquivoOutra);
    EXPECT_FALSE(ssl.CertificadoLido());
    EXPECT_EQ(ssl.CertCNPJ(), QStringLiteral("11222333000181"));

    ssl.SetNumeroSerie(QStringLiteral(" ab cd "));
    EXPECT_EQ(ssl.NumeroSerie(), QStringLiteral("ABCD"));
    EXPECT_TRUE(ssl.ArquivoPFX().isEmpty());
    EXPECT_TRUE(ssl.DadosPFX().isEmpty());
    EXPECT_FALSE(ssl.CertificadoLido());

    ssl.SetArquivoPFX(arquivoEmpresa);
    EXPECT_TRUE(ssl.NumeroSerie().isEmpty());
    EXPECT_EQ(ssl.CertCNPJ(), QStringLiteral("12345678000195"));
    ssl.DescarregarCertificado();
    EXPECT_FALSE(ssl.CertificadoLido());
}

TEST(TSenhaProtegida, GuardaEmbaralhadaEDevolveOTexto)
{
    TSenhaProtegida senha;
    EXPECT_TRUE(senha.Vazia());
    senha.Definir(QStringLiteral("Sênha#123"));
    QByteArray texto = senha.Texto();
    EXPECT_EQ(texto, QStringLiteral("Sênha#123").toUtf8());
    EXPECT_TRUE(senha.Igual(QStringLiteral("Sênha#123")));
    EXPECT_FALSE(senha.Igual(QStringLiteral("sênha#123")));
    TSenhaProtegida::Apagar(texto);
    EXPECT_TRUE(texto.isEmpty());
    senha.Limpar();
    EXPECT_TRUE(senha.Vazia());
    EXPECT_TRUE(senha.Texto().isEmpty());
}

// A document of a branch of the certificate's company passes; another root fails.
TEST(TDFeSSL, ValidarCNPJCertificado)
{
    struct TCaso
    {
        const char* Regra;
        QString CNPJDocumento;
        QString Mensagem; // empty: passes
    };
    const TCaso casos[] = {
        { "mesmo CNPJ", "12345678000195", "" },
        { "CNPJ formatado", "12.345.678/0001-95", "" },
        { "filial da mesma empresa", "12345678000276", "" },
        { "outra raiz", "11222333000181", "O CNPJ do Documento é diferente do CNPJ do Certificado Digital" },
        { "CNPJ do documento invalido", "12345678000194", "Erro CNPJ Documento: Dígito verificador do CNPJ inválido" },
        { "documento com CPF pede o certificado dessa pessoa", "12345678909",
            "O CPF do Documento é diferente do CPF do Certificado Digital" },
        { "documento sem CNPJ nem CPF", "", "" },
    };
    TDFeSSL ssl;
    ssl.SetDadosPFX(Gerador().PFX(Gerador().EmpresaTeste(), SENHA));
    ssl.SetSenha(SENHA);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Regra);
        QString mensagem;
        try {
            ssl.ValidarCNPJCertificado(c.CNPJDocumento);
        } catch (const EFiscalNFe& e) {
            mensagem = e.Mensagem();
        }
        EXPECT_EQ(mensagem, c.Mensagem);
    }
}

TEST(TDFeSSL, CalcHash)
{
    TDFeSSL ssl;
    const QByteArray abc("abc");
    EXPECT_EQ(ssl.CalcHash(abc, TSSLDgst::dgstSHA1, TSSLHashOutput::outHexa, false),
        QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(ssl.CalcHash(abc, TSSLDgst::dgstSHA256, TSSLHashOutput::outBase64, false),
        QByteArray("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
    EXPECT_EQ(ssl.CalcHash(abc, TSSLDgst::dgstSHA512, TSSLHashOutput::outBinary, false).toHex().left(16),
        QByteArray("ddaf35a193617aba"));

    // The signature verifies with the certificate's public key, for each digest.
    ssl.SetDadosPFX(Gerador().PFX(Gerador().EmpresaTeste(), SENHA));
    ssl.SetSenha(SENHA);
    EVP_PKEY* publica = X509_get0_pubkey(Gerador().EmpresaTeste().Certificado.get());
    for (auto [dgst, md] : { std::pair { TSSLDgst::dgstSHA1, EVP_sha1() },
             std::pair { TSSLDgst::dgstSHA256, EVP_sha256() }, std::pair { TSSLDgst::dgstSHA512, EVP_sha512() } }) {
        const QByteArray assinatura = QByteArray::fromBase64(ssl.CalcHash(abc, dgst, TSSLHashOutput::outBase64, true));
        EXPECT_EQ(assinatura.size(), 256);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, publica);
        EXPECT_EQ(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(assinatura.constData()),
                      assinatura.size(), reinterpret_cast<const unsigned char*>(abc.constData()), abc.size()),
            1);
        EVP_MD_CTX_free(ctx);
    }
}
