#pragma once

#include "core/EErro.h"

// Error of the fiscal component (certificates, signature, documents, web services). The transport and the
// web services give it a kind and a code (the cStat of an answer, the HTTP status, the transport's error
// number): the authorization workflow decides on those, never on the text.
class EFiscalNFe : public EErro
{
public:
    explicit EFiscalNFe(const QString& aMensagem, TTipoErro aTipo = TTipoErro::teGeral, int aCodigo = 0)
        : EErro(aMensagem, aTipo, aCodigo)
    {
    }
};
