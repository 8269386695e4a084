#pragma once

#include "TDFeSSLXmlSignClass.h"

// XML signature over libxml2: W3C XML-Signature, enveloped, with the NF-e profile (one Reference to the
// element's Id, Canonical XML 1.0, RSA with SHA-1 unless configured otherwise, the certificate in
// X509Certificate).
class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass
{
public:
    QByteArray Assinar(const QByteArray& aConteudoXML,
        const QString& aDocElement,
        const QString& aInfElement,
        const TOpcoesAssinatura& aOpcoes,
        TDFeSSLCryptClass& aCrypt) override;
    TResultadosAssinatura Verificar(const QByteArray& aConteudoXML) override;
};
