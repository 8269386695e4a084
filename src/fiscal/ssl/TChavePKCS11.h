#pragma once

#include <QByteArray>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
class TModuloPKCS11;

// An OpenSSL private key whose RSA operations run inside a PKCS#11 token: what the TLS client needs to
// authenticate with an A3 certificate (the key itself never leaves the token).
class TChavePKCS11
{
public:
    // New EVP_PKEY (the caller frees it) for the key of that slot and id, with the public part of aCert.
    static EVP_PKEY* Criar(
        std::shared_ptr<TModuloPKCS11> aModulo, unsigned long aSlot, const QByteArray& aIdChave, X509* aCert);
};
