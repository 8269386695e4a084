#pragma once

#include "fiscal/model/TNFe.h"

#include <QString>

class TFiscalNFe;
class NotaFiscal;

// Attaches an authorization protocol to its NF-e of the component's list: digest check, protocol data,
// the distribution document nfeProc for a processed NF-e, and the saved file.
class TProtocoloNFe
{
public:
    // The NF-e of the list with that key, or nullptr.
    static NotaFiscal* Localizar(TFiscalNFe& aOwner, const QString& aChave);
    // Attaches aProtocolo (aXmlProtNFe: the protNFe element's text) to the NF-e with its key. Returns the
    // NF-e, or nullptr when the list has none with that key. Raises on a digest that does not match.
    static NotaFiscal* Anexar(
        TFiscalNFe& aOwner, const TprocNFe& aProtocolo, const QString& aXmlProtNFe, bool aDigestSemCaixa = false);
};
