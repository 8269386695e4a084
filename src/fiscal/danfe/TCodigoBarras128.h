#pragma once

#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

// Code 128 of the access key through libzint: a key of 44 digits is written in subset C throughout (start C,
// 22 digit pairs, check, stop), as the DANFE asks; a key with the letters of an alphanumeric CNPJ switches
// subsets where it must.
class TCodigoBarras128
{
public:
    // Modules of the symbol from the start character to the stop pattern, true for a bar. Raises EFiscalNFe
    // when the data cannot be encoded.
    static QList<bool> Modulos(const QString& aDados);
    // Draws the bars filling aRetangulo's width (quiet zones are the caller's space), black on white.
    static void Desenhar(QPainter& aPainter, const QRectF& aRetangulo, const QString& aDados);
};
