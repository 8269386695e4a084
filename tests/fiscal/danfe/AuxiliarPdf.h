#pragma once

// Reading what a PDF shows with tools nobody here wrote: pdftotext for the text, pdfinfo for the pages,
// pdftoppm for the pixels, and a Code 128 reader of the bars on those pixels.

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace AuxiliarPdf {

// Text of the PDF (pdftotext -raw, content order) with every run of white space made one blank.
QString Texto(const QString& aPdf);
// Text with no white space at all (for values a table cell may have wrapped).
QString TextoCompacto(const QString& aPdf);
int Paginas(const QString& aPdf);
// Page size in points ("595.276 x 841.89").
QString TamanhoPagina(const QString& aPdf);
// Every Code 128 symbol read on the page (rows of pixels at 600 dpi scanned through the top aFracao of the
// page), as decoded data with a valid check character.
QSet<QString> CodigosDeBarras(const QString& aPdf, int aPagina = 1, double aFracao = 0.3);
// Decodes the Code 128 symbols on one row of pixels (0 black .. 255 white).
QSet<QString> Decodificar128(const QByteArray& aLinha);

} // namespace AuxiliarPdf
