// The RSA_METHOD interface is the one OpenSSL 3 offers for keys held outside it (it is what the PKCS#11
// engines use); its declarations are marked deprecated in 3.0.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "TChavePKCS11.h"

#include "TModuloPKCS11.h"

#include <cstring>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

struct TContextoChave
{
    std::shared_ptr<TModuloPKCS11> Modulo;
    unsigned long Slot = 0;
    QByteArray Id;
};

void LiberarContexto(void*, void* aPtr, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<TContextoChave*>(aPtr);
}

int IndiceContexto()
{
    static const int indice = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, LiberarContexto);
    return indice;
}

int CifrarPrivada(int aTam, const unsigned char* aDe, unsigned char* aPara, RSA* aRsa, int aPadding)
{
    const auto* ctx = static_cast<const TContextoChave*>(RSA_get_ex_data(aRsa, IndiceContexto()));
    if (!ctx || (aPadding != RSA_PKCS1_PADDING && aPadding != RSA_NO_PADDING))
        return -1;
    try {
        const QByteArray assinatura = ctx->Modulo->AssinarDigestInfo(
            ctx->Slot, ctx->Id, QByteArray(reinterpret_cast<const char*>(aDe), aTam), aPadding == RSA_NO_PADDING);
        if (assinatura.size() > RSA_size(aRsa))
            return -1;
        std::memcpy(aPara, assinatura.constData(), static_cast<size_t>(assinatura.size()));
        return assinatura.size();
    } catch (...) {
        return -1;
    }
}

const RSA_METHOD* MetodoToken()
{
    static RSA_METHOD* metodo = nullptr;
    static std::once_flag feito;
    std::call_once(feito, [] {
        metodo = RSA_meth_dup(RSA_get_default_method());
        RSA_meth_set1_name(metodo, "Notivo PKCS#11");
        RSA_meth_set_priv_enc(metodo, CifrarPrivada);
    });
    return metodo;
}

} // namespace

EVP_PKEY* TChavePKCS11::Criar(
    std::shared_ptr<TModuloPKCS11> aModulo, unsigned long aSlot, const QByteArray& aIdChave, X509* aCert)
{
    const RSA* publica = EVP_PKEY_get0_RSA(X509_get0_pubkey(aCert));
    if (!publica)
        return nullptr;
    const BIGNUM* n = nullptr;
    const BIGNUM* e = nullptr;
    RSA_get0_key(publica, &n, &e, nullptr);
    RSA* rsa = RSA_new();
    RSA_set_method(rsa, MetodoToken());
    RSA_set0_key(rsa, BN_dup(n), BN_dup(e), nullptr);
    RSA_set_flags(rsa, RSA_FLAG_EXT_PKEY);
    RSA_set_ex_data(rsa, IndiceContexto(), new TContextoChave { std::move(aModulo), aSlot, aIdChave });
    EVP_PKEY* chave = EVP_PKEY_new();
    EVP_PKEY_assign_RSA(chave, rsa);
    return chave;
}
