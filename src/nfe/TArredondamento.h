#pragma once

#include <QString>

// The two roundings of the item taxes. Both read the amount as its shortest decimal text with 15
// significant digits (the text a user would see), so binary noise such as 2.0999999999999996 for
// 3 × 0.70 never decides a cent, and large amounts behave exactly like small ones.
class TArredondamento
{
public:
    // Rounding by ABNT NBR 5891 to aCasas decimals (0 to 8): a digit beyond the last kept one above 5
    // rounds away from zero, below 5 truncates; exactly 5 rounds to the even last digit, "exactly"
    // meaning that the digits after that 5, read as a fraction, are not above 0.00001. The sign is put
    // back after rounding the absolute value.
    static double doArredondaABNT(int aCasas, double aValor);
    // Truncation to aCasas decimals of the same text (doTruncaValores of the item taxes).
    static double doTrunca(int aCasas, double aValor);

    static double R2(double aValor) { return doArredondaABNT(2, aValor); }
    static double R4(double aValor) { return doArredondaABNT(4, aValor); }
    static double T2(double aValor) { return doTrunca(2, aValor); }

    // The shortest text of the value at 15 significant digits, never in exponent form ("10.005", "-3",
    // "0.0000001"); "0" for zero. Values of 1e15 and above, NaN and infinities come back as their
    // shortest exact text.
    static QString doTexto15(double aValor);
};
