#pragma once

#include <QString>

// GTIN of a product: digits only, 8, 12, 13 or 14 of them, the GS1 check digit (modulo 10, weights 3 and 1
// from the right) and a prefix GS1 has assigned, read from the GS1 prefix list of the reference folder
// (codes/gs1/gs1_prefix_ranges.csv, restricted-circulation ranges included). The prefix is taken from the
// code padded to 14 digits: digits 2 to 4, or 7 to 9 when the first six are zeros (an 8-digit code).
class TValidadorGTIN
{
public:
    static bool IsGTINValido(const QString& aGTIN);
    static bool IsDigitoValido(const QString& aGTIN);
    static bool IsPrefixoValido(const QString& aGTIN);
    // The prefix list file (raises EErro when it cannot be read); read once per run.
    static QString ArquivoPrefixos();
};
