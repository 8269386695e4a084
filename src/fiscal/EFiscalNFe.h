#pragma once

#include "core/EErro.h"

// Error of the fiscal component (certificates, signature, documents, web services). Its texts are part
// of the component's contract: the authorization workflow recognises some of them.
class EFiscalNFe : public EErro
{
public:
    explicit EFiscalNFe(const QString& aMensagem)
        : EErro(aMensagem)
    {
    }
};
