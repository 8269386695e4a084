/*
 * Converts a fixed-point amount to and from text with integers only, so no binary fraction error
 * arises. fValor counts ten-thousandths: 1.2345 is held as 12345. ToString() and ExcedeCasas()
 * scale it by the power of ten that fits the places asked for, and FromString() builds it digit by
 * digit.
 */
#include "Currency.h"

#include <algorithm>

namespace {
constexpr int64_t Potencia10(int n)
{
    int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}
}

QString Currency::ToString(int aCasas) const
{
    aCasas = std::clamp(aCasas, 0, 4);
    const int64_t divisor = Potencia10(4 - aCasas);
    int64_t v = fValor;
    const bool negativo = v < 0;
    // Negating v + 1 and adding the 1 back unsigned avoids overflow at the smallest int64_t.
    uint64_t a = negativo ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
    // Rounds half away from zero: 12350 at two places gives (12350 + 50) / 100 = 124, shown as
    // 1.24.
    a = (a + static_cast<uint64_t>(divisor / 2)) / static_cast<uint64_t>(divisor);
    const uint64_t escala = static_cast<uint64_t>(Potencia10(aCasas));
    const uint64_t inteiro = a / escala;
    const uint64_t fracao = a % escala;
    QString s;
    // The sign is dropped once the amount rounds to zero: -49 at two places gives 0.00, not -0.00.
    if (negativo && a != 0)
        s += QLatin1Char('-');
    s += QString::number(inteiro);
    if (aCasas > 0)
        s += QLatin1Char('.') + QString::number(fracao).rightJustified(aCasas, QLatin1Char('0'));
    return s;
}

bool Currency::ExcedeCasas(int aCasas) const
{
    if (aCasas >= 4)
        return false;
    return fValor % Potencia10(4 - std::max(aCasas, 0)) != 0;
}

Currency Currency::FromString(const QString& aTexto, bool* aOk)
{
    const QString t = aTexto.trimmed();
    auto falha = [aOk]() {
        if (aOk)
            *aOk = false;
        return Currency();
    };
    if (t.isEmpty())
        return falha();
    int i = 0;
    bool negativo = false;
    if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
        negativo = t[0] == QLatin1Char('-');
        i = 1;
    }
    uint64_t inteiro = 0;
    int digitos = 0;
    for (; i < t.size() && t[i].isDigit(); ++i, ++digitos) {
        inteiro = inteiro * 10 + static_cast<uint64_t>(t[i].digitValue());
        // Tested after each digit, so the later scaling fits: 9e14 times 10000 is 9e18, below the
        // int64_t limit of about 9.22e18.
        if (inteiro > 900000000000000ULL)
            return falha();
    }
    int64_t fracao = 0;
    int casas = 0;
    if (i < t.size() && (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(','))) {
        ++i;
        for (; i < t.size() && t[i].isDigit(); ++i, ++digitos) {
            const int d = t[i].digitValue();
            if (casas < 4) {
                fracao = fracao * 10 + d;
                ++casas;
            } else if (casas == 4 && d != 0) {
                // beyond four places: round on the fifth digit, ignore the rest
                if (d >= 5)
                    fracao += 1;
                casas = 5;
            }
        }
    }
    if (i != t.size() || digitos == 0)
        return falha();
    const int usadas = std::min(casas, 4);
    // Short fractions are filled up to four places: "1.5" has one, so 5 * 1000 = 5000 and bruto is
    // 15000.
    int64_t bruto = static_cast<int64_t>(inteiro) * Escala + fracao * Potencia10(4 - usadas);
    if (aOk)
        *aOk = true;
    return FromRaw(negativo ? -bruto : bruto);
}
