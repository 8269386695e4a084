#pragma once

#include "TDFeSSLTipos.h"
#include "TDadosCertificado.h"

#include <QByteArray>
#include <QString>

// Base of the crypto classes: certificate loading, certificate data, digests and private-key signatures.
// The base itself holds no certificate and computes nothing (cryNone).
class TDFeSSLCryptClass
{
public:
    virtual ~TDFeSSLCryptClass() = default;

    // PFX (PKCS#12) bytes with their password.
    virtual void CarregarCertificadoDeDadosPFX(const QByteArray& aDadosPFX, const QByteArray& aSenha);
    // Certificate of the store (the PKCS#11 tokens of aModulo) with that serial; aPin is handed to the
    // token once. Returns the token's refusal of the PIN (empty when accepted or not given).
    virtual QString CarregarCertificadoDeNumeroSerie(
        const QString& aNumeroSerie, const QByteArray& aPin, const QString& aModulo);
    virtual void DescarregarCertificado() { }
    virtual bool CertificadoCarregado() const { return false; }
    virtual TDadosCertificado LerDadosCertificado() const { return {}; }
    virtual QByteArray CertificadoDER() const { return {}; }
    virtual TListaCertificados LerCertificadosStore(const QString& aModulo);

    // Digest of the data, or (aAssinar) RSA PKCS#1 v1.5 signature of its digest with the private key;
    // raw bytes.
    virtual QByteArray CalcHash(const QByteArray& aDados, TSSLDgst aDgst, bool aAssinar);
};
