#pragma once

#include "fiscal/model/TNFe.h"
#include "fiscal/xml/TFiscalXmlReader.h"

// Reads the text of an NF-e (root NFe) or of a processed NF-e (root nfeProc/procNFe with protNFe)
// into the document model, every group of the layout, including those this system never fills.
class TNFeXmlReader : public TFiscalXmlReader
{
public:
    explicit TNFeXmlReader(TNFe* aNFe = nullptr);

    void SetNFe(TNFe* aNFe) { fNFe = aNFe; }
    TNFe* NFe() const { return fNFe; }

    // Reads the loaded text into the target model (which is reset first) and answers true; raises
    // EFiscalNFe on a missing target, empty text, wrong document or invalid content.
    bool LerXml();
    // Loads aXml and reads it.
    bool LerXml(const QByteArray& aXml);

    // The values of an enveloped signature, and the element as written (TSignature::Lida).
    static void LerAssinatura(xmlNodePtr aSig, TSignature& aAssinatura);
    // The same from the text of a Signature element alone; false when it is not one.
    static bool LerAssinatura(const QByteArray& aXml, TSignature& aAssinatura);

private:
    TNFe* fNFe = nullptr;
};
