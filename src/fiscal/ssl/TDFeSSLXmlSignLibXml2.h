#pragma once

#include "TDFeSSLXmlSignClass.h"

#include <QByteArray>

// Identifiers of W3C XML-Signature that the NF-e profile uses.
struct TXmlDsig
{
    static constexpr const char* NS = "http://www.w3.org/2000/09/xmldsig#";
    static constexpr const char* ENVELOPED = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

    struct TAlgoritmo
    {
        TSSLDgst Dgst;
        const char* Assinatura; // SignatureMethod (RSA with the digest)
        const char* Digest; // DigestMethod
    };
    static const TAlgoritmo* PorDgst(TSSLDgst aDgst);
    static const TAlgoritmo* PorAssinatura(const QByteArray& aUri);
    static const TAlgoritmo* PorDigest(const QByteArray& aUri);
};

// XML signature over libxml2: W3C XML-Signature, enveloped, with the NF-e profile (one Reference to the
// element's Id, Canonical XML 1.0, RSA with SHA-1 unless configured otherwise, the certificate in
// X509Certificate). The text is read by the hardened reader (no DTD, bounded size).
class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass
{
public:
    QByteArray Assinar(const QByteArray& aConteudoXML,
        const QString& aDocElement,
        const QString& aInfElement,
        const TOpcoesAssinatura& aOpcoes,
        TDFeSSLCryptClass& aCrypt) override;
};
