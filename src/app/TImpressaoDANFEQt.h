#pragma once

#include "fiscal/danfe/TFiscalDANFE.h"

// Print and preview of the DANFE and the printed events through Qt: the print preview window (with its
// own print button) and the system's printers. Installed by main() for the whole program.
class TImpressaoDANFEQt : public iDANFEImpressao
{
public:
    void Visualizar(
        const QString& aTitulo, const QPageLayout& aPagina, bool aMostraSetup, const Desenho& aDesenho) override;
    void Imprimir(const QString& aTitulo,
        const QPageLayout& aPagina,
        const QString& aImpressora,
        int aCopias,
        bool aMostraSetup,
        const Desenho& aDesenho) override;
};
