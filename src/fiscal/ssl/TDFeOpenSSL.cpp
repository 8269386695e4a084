#include "TDFeOpenSSL.h"

#include "TChavePKCS11.h"
#include "TModuloPKCS11.h"
#include "fiscal/EFiscalNFe.h"

#include <mutex>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

namespace {

QString ErroOpenSSL()
{
    QStringList textos;
    unsigned long e;
    char buf[256];
    while ((e = ERR_get_error()) != 0) {
        ERR_error_string_n(e, buf, sizeof buf);
        textos << QString::fromLatin1(buf);
    }
    return textos.join(QStringLiteral("; "));
}

// DER prefix of the DigestInfo of each digest (PKCS#1 v1.5), followed by the digest itself.
QByteArray PrefixoDigestInfo(TSSLDgst aDgst)
{
    switch (aDgst) {
    case TSSLDgst::dgstSHA1:
        return QByteArray::fromHex("3021300906052b0e03021a05000414");
    case TSSLDgst::dgstSHA256:
        return QByteArray::fromHex("3031300d060960864801650304020105000420");
    case TSSLDgst::dgstSHA512:
        return QByteArray::fromHex("3051300d060960864801650304020305000440");
    case TSSLDgst::dgstMD5:
        return QByteArray::fromHex("3020300c06082a864886f70d020505000410");
    default:
        throw EFiscalNFe(QStringLiteral("Algoritmo de Digest não suportado para assinatura no token"));
    }
}

QString SemZerosEsquerda(const QString& aSerie)
{
    int i = 0;
    while (i < aSerie.size() - 1 && aSerie.at(i) == QLatin1Char('0'))
        ++i;
    return aSerie.mid(i);
}

} // namespace

void TDFeOpenSSL::CarregarProvedores()
{
    // Loading any provider switches off the implicit default one: load both, once, and unload them when
    // the program ends (before OpenSSL's own clean-up), so nothing of theirs outlives it.
    struct TProvedores
    {
        OSSL_PROVIDER* Padrao = OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER* Legado = OSSL_PROVIDER_load(nullptr, "legacy");
        TProvedores() { ERR_clear_error(); }
        ~TProvedores()
        {
            if (Legado)
                OSSL_PROVIDER_unload(Legado);
            if (Padrao)
                OSSL_PROVIDER_unload(Padrao);
        }
    };
    static TProvedores provedores;
}

const EVP_MD* TDFeOpenSSL::Algoritmo(TSSLDgst aDgst)
{
    switch (aDgst) {
    case TSSLDgst::dgstSHA:
    case TSSLDgst::dgstSHA1:
        return EVP_sha1();
    case TSSLDgst::dgstSHA256:
        return EVP_sha256();
    case TSSLDgst::dgstSHA512:
        return EVP_sha512();
    case TSSLDgst::dgstMD5:
        return EVP_md5();
    default:
        throw EFiscalNFe(QStringLiteral("Algoritmo de Digest não suportado"));
    }
}

TDFeOpenSSL::TDFeOpenSSL() { CarregarProvedores(); }

TDFeOpenSSL::~TDFeOpenSSL() { DescarregarCertificado(); }

void TDFeOpenSSL::DescarregarCertificado()
{
    X509_free(fCertificado);
    fCertificado = nullptr;
    EVP_PKEY_free(fChave);
    fChave = nullptr;
    fModulo.reset();
    fIdChave.clear();
    fRecusaPin.clear();
    fSlot = 0;
    fTipo = 0;
}

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX(const QByteArray& aDadosPFX, const QByteArray& aSenha)
{
    DescarregarCertificado();
    ERR_clear_error();
    const auto* p = reinterpret_cast<const unsigned char*>(aDadosPFX.constData());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, aDadosPFX.size()), PKCS12_free);
    if (!p12) {
        ERR_clear_error();
        throw EFiscalNFe(QStringLiteral("PFXDataToCertContextWinApi: DadosPFX informado não são válidos"));
    }

    // The MAC tells a wrong password apart from any other failure, before anything is decrypted. An empty
    // password may have been written as an empty string or as no password at all.
    const char* senha = aSenha.constData();
    if (PKCS12_mac_present(p12.get())) {
        bool confere = PKCS12_verify_mac(p12.get(), senha, aSenha.size()) == 1;
        if (!confere && aSenha.isEmpty() && PKCS12_verify_mac(p12.get(), nullptr, 0) == 1) {
            confere = true;
            senha = nullptr;
        }
        if (!confere) {
            ERR_clear_error();
            throw EFiscalNFe(QStringLiteral("PFXDataToCertContextWinApi: Senha informada está errada"));
        }
    }

    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* outros = nullptr;
    if (PKCS12_parse(p12.get(), senha, &chave, &cert, &outros) != 1)
        throw EFiscalNFe(
            QStringLiteral("PFXDataToCertContextWinApi: Falha em \"PFXImportCertStore\" Erro: ") + ErroOpenSSL());

    // The certificate that goes with the private key; PKCS12_parse pairs them by local key id, but files
    // without ids give the first certificate.
    if (chave && cert && X509_check_private_key(cert, chave) != 1) {
        X509_free(cert);
        cert = nullptr;
    }
    if (chave && !cert) {
        for (int i = 0; i < sk_X509_num(outros); ++i) {
            X509* c = sk_X509_value(outros, i);
            if (X509_check_private_key(c, chave) == 1) {
                cert = X509_dup(c);
                break;
            }
        }
    }
    sk_X509_pop_free(outros, X509_free);
    ERR_clear_error();
    if (!chave || !cert) {
        X509_free(cert);
        EVP_PKEY_free(chave);
        throw EFiscalNFe(
            QStringLiteral("PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada."));
    }
    fCertificado = cert;
    fChave = chave;
    fTipo = 1;
}

QString TDFeOpenSSL::CarregarCertificadoDeNumeroSerie(
    const QString& aNumeroSerie, const QByteArray& aPin, const QString& aModulo)
{
    DescarregarCertificado();
    auto modulo = TModuloPKCS11::Abrir(aModulo);
    const QString procurado = SemZerosEsquerda(aNumeroSerie.toUpper());
    for (const auto& c : modulo->ListarCertificados()) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.DER.constData());
        X509* x = d2i_X509(nullptr, &p, c.DER.size());
        if (!x)
            continue;
        if (SemZerosEsquerda(TDadosCertificado::DeX509(x).NumeroSerie) != procurado) {
            X509_free(x);
            continue;
        }
        fCertificado = x;
        fModulo = modulo;
        fSlot = c.Slot;
        fIdChave = c.Id;
        fTipo = 2;
        fChave = TChavePKCS11::Criar(modulo, c.Slot, c.Id, x);
        if (aPin.isEmpty())
            return {};
        try {
            modulo->Login(c.Slot, aPin);
        } catch (const EFiscalNFe& e) {
            fRecusaPin = e.Mensagem();
            return fRecusaPin;
        }
        return {};
    }
    throw EFiscalNFe(QStringLiteral("Certificado Série: \"") + aNumeroSerie + QStringLiteral("\", não encontrado!"));
}

TDadosCertificado TDFeOpenSSL::LerDadosCertificado() const
{
    TDadosCertificado d = TDadosCertificado::DeX509(fCertificado);
    d.Tipo = fTipo;
    return d;
}

QByteArray TDFeOpenSSL::CertificadoDER() const
{
    if (!fCertificado)
        return {};
    unsigned char* der = nullptr;
    const int n = i2d_X509(fCertificado, &der);
    if (n <= 0)
        return {};
    QByteArray r(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return r;
}

TListaCertificados TDFeOpenSSL::LerCertificadosStore(const QString& aModulo)
{
    TListaCertificados lista;
    for (const auto& c : TModuloPKCS11::Abrir(aModulo)->ListarCertificados()) {
        TDadosCertificado d = TDadosCertificado::DeDER(c.DER);
        if (!d.NumeroSerie.isEmpty())
            lista << d;
    }
    return lista;
}

QByteArray TDFeOpenSSL::CalcHash(const QByteArray& aDados, TSSLDgst aDgst, bool aAssinar)
{
    const EVP_MD* md = Algoritmo(aDgst);
    if (!aAssinar || fModulo) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int tam = 0;
        if (EVP_Digest(aDados.constData(), static_cast<size_t>(aDados.size()), digest, &tam, md, nullptr) != 1)
            throw EFiscalNFe(QStringLiteral("Falha ao calcular o Digest: ") + ErroOpenSSL());
        const QByteArray hash(reinterpret_cast<const char*>(digest), static_cast<int>(tam));
        if (!aAssinar)
            return hash;
        if (!fRecusaPin.isEmpty() && !fModulo->Logado(fSlot))
            throw EFiscalNFe(fRecusaPin);
        return fModulo->AssinarDigestInfo(fSlot, fIdChave, PrefixoDigestInfo(aDgst) + hash);
    }
    if (!fChave)
        throw EFiscalNFe(QStringLiteral("Certificado Digital não Carregado!"));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t tam = 0;
    const auto* dados = reinterpret_cast<const unsigned char*>(aDados.constData());
    if (EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, fChave) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &tam, dados, static_cast<size_t>(aDados.size())) != 1)
        throw EFiscalNFe(QStringLiteral("Falha ao assinar: ") + ErroOpenSSL());
    QByteArray assinatura(static_cast<int>(tam), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(assinatura.data()), &tam, dados,
            static_cast<size_t>(aDados.size()))
        != 1)
        throw EFiscalNFe(QStringLiteral("Falha ao assinar: ") + ErroOpenSSL());
    assinatura.resize(static_cast<int>(tam));
    return assinatura;
}
