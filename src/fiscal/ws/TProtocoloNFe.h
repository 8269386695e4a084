#pragma once

#include "fiscal/model/TNFe.h"

#include <QString>

class TContextoWebService;
class TNotasFiscais;
class NotaFiscal;

// Attaches an authorization protocol to its NF-e of the list: digest check, protocol data,
// the distribution document nfeProc for a processed NF-e, and the saved file.
class TProtocoloNFe
{
public:
    // The NF-e of the list with that key, or nullptr.
    static NotaFiscal* Localizar(TNotasFiscais& aNotas, const QString& aChave);
    // Attaches aProtocolo (aXmlProtNFe: the protNFe element's text) to the NF-e with its key. Returns the
    // NF-e, or nullptr when the list has none with that key. Raises on a digest that does not match.
    static NotaFiscal* Anexar(const TContextoWebService& aContexto,
        TNotasFiscais& aNotas,
        const TprocNFe& aProtocolo,
        const QString& aXmlProtNFe,
        bool aDigestSemCaixa = false);
};
