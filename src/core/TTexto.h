#pragma once

#include <QString>

// Small text routines shared by every layer.
class TTexto
{
public:
    // The digits of a text, in order (masks, blanks and punctuation dropped).
    static QString Digitos(const QString& aTexto);
    // The digits and capital letters of a text: what is left of a CNPJ (alphanumeric since 2026) or an access key
    // once its mask is dropped.
    static QString DigitosELetras(const QString& aTexto);
    // A folder's path ending in one '/'.
    static QString ComBarra(const QString& aPasta);
};
