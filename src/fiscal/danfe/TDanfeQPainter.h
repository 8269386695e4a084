#pragma once

#include "fiscal/danfe/TDANFEDados.h"

#include <QDateTime>
#include <QMarginsF>
#include <QPageLayout>

class QPagedPaintDevice;
class QPainter;

// Draws the printouts on any paged device (PDF writer, printer, preview) in place of the report engine and
// its templates: the DANFE in the MOC's A4 portrait and landscape layouts (items and additional information
// continued on further sheets), the "DANFE Simplificado - Etiqueta" label, the printed event (CC-e,
// cancellation) and the printed number voiding. Texts are real text; the key's barcode is Code 128C.
class TDanfeQPainter
{
public:
    // Margins in millimetres (top, bottom, left, right); a value of 0 keeps the layout's own margin.
    TDanfeQPainter(double aSuperior = 0, double aInferior = 0, double aEsquerda = 0, double aDireita = 0);

    // Print time of the footer.
    QDateTime Impressao = QDateTime::currentDateTime();

    // Page of a dataset set: A4 portrait, A4 landscape (layout 2) or the 100 x 150 mm label (layout 3).
    static QPageLayout Pagina(int aLayout);

    // Draws the documents one after another on the device (a new page between them). The painter must be
    // active on aDispositivo, whose page layout is Pagina(first document's layout) with zero margins.
    void DesenharNFe(QPainter& aPainter, QPagedPaintDevice& aDispositivo, const QList<TDANFEDados>& aNotas) const;
    void DesenharEvento(QPainter& aPainter, QPagedPaintDevice& aDispositivo, const QList<TDANFEDados>& aEventos) const;
    void DesenharInutilizacao(QPainter& aPainter, QPagedPaintDevice& aDispositivo, const TDANFEDados& aDados) const;

private:
    QMarginsF Margens(int aLayout) const;
    double fSuperior, fInferior, fEsquerda, fDireita;
};
