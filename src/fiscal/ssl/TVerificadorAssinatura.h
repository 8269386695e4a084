#pragma once

#include "TCadeiaCertificados.h"
#include "TResultadoAssinatura.h"

#include <QByteArray>
#include <QDateTime>
#include <libxml/tree.h>

// Answers the question a user asks of a signed fiscal document: is the NF-e (event, voiding) that this
// program reads the one that was signed, and who signed it?
//
// For each document the text holds, where the layout places it (the NFe of an nfeProc or of a lot, each
// evento of an event batch or of its distribution document, the inutNFe of a voiding), the verifier
// demands:
// - exactly one signed element (infNFe, infEvento, infInut) and exactly one Signature beside it; the one
//   Reference of SignedInfo points at that element by its Id, and no other element of the text carries
//   that Id. A signature anywhere else counts for nothing; a second NFe in an nfeProc, a second infNFe,
//   or a moved signed element makes the document invalid, so nothing unsigned can be read as signed;
// - the digest and the signature value, with the algorithms of the NF-e profile;
// - an RSA key of at least 2048 bits, in a certificate that chains to a trusted authority (the ICP-Brasil
//   folder, plus the extra CAs), valid (chain included) at the document's date (dhEmi, dhEvento; for a
//   voiding the authority's receipt, else now);
// - the certificate's CNPJ matching the document's issuer by the rule of TDFeSSL::ValidarCNPJCertificado.
// The text is read by the hardened reader and the work is linear in its size.
class TVerificadorAssinatura
{
public:
    explicit TVerificadorAssinatura(const TCadeiaCertificados::TConfianca& aConfianca);

    // Raises EFiscalNFe when the text cannot be read (not XML, a DTD, too large) or is not a signed
    // document of the NF-e standard; otherwise one result per document.
    TResultadosAssinatura Verificar(const QByteArray& aXml);
    TResultadosAssinatura Verificar(xmlNodePtr aRaiz);

    // Clock of the voiding documents without the authority's receipt (injectable for tests).
    QDateTime (*Relogio)() = nullptr;

private:
    TCadeiaCertificados::TConfianca fConfianca;
};
