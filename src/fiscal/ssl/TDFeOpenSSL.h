#pragma once

#include "TDFeSSLCryptClass.h"

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_st EVP_MD;
class TModuloPKCS11;

// Crypto class over OpenSSL 3. It stands in for Windows CryptoAPI and CNG too: PFX files are opened with
// OpenSSL (the "legacy" provider loaded, for the RC2/3DES files that authorities still issue) and the
// certificate store is the PKCS#11 tokens, whose keys sign inside the token.
class TDFeOpenSSL : public TDFeSSLCryptClass
{
public:
    TDFeOpenSSL();
    ~TDFeOpenSSL() override;

    void CarregarCertificadoDeDadosPFX(const QByteArray& aDadosPFX, const QByteArray& aSenha) override;
    QString CarregarCertificadoDeNumeroSerie(
        const QString& aNumeroSerie, const QByteArray& aPin, const QString& aModulo) override;
    void DescarregarCertificado() override;
    bool CertificadoCarregado() const override { return fCertificado != nullptr; }
    TDadosCertificado LerDadosCertificado() const override;
    QByteArray CertificadoDER() const override;
    TListaCertificados LerCertificadosStore(const QString& aModulo) override;
    QByteArray CalcHash(const QByteArray& aDados, TSSLDgst aDgst, bool aAssinar) override;

    // For the TLS client of the transport: the certificate and its private key (for A3, a key whose RSA
    // operations run in the token).
    X509* Certificado() const { return fCertificado; }
    EVP_PKEY* ChavePrivada() const { return fChave; }

    // Loads OpenSSL's default and legacy providers once per run.
    static void CarregarProvedores();
    static const EVP_MD* Algoritmo(TSSLDgst aDgst);

private:
    X509* fCertificado = nullptr;
    EVP_PKEY* fChave = nullptr;
    int fTipo = 0;
    // A3: where the key lives.
    std::shared_ptr<TModuloPKCS11> fModulo;
    unsigned long fSlot = 0;
    QByteArray fIdChave;
    QString fRecusaPin; // why the token refused the PIN, told when signing needs it
};
