#pragma once

#include <QString>
#include <cmath>
#include <cstdint>

// Fixed-point number with four decimal places (money, quantities, rates of the NF-e model), stored as
// an int64 count of ten-thousandths so that sums and comparisons are exact.
class Currency
{
public:
    static constexpr int64_t Escala = 10000;

    constexpr Currency() = default;
    // From a double, rounded half away from zero to four places.
    Currency(double aValor)
        : fValor(static_cast<int64_t>(std::llround(aValor * Escala)))
    {
    }
    Currency(int aValor)
        : fValor(static_cast<int64_t>(aValor) * Escala)
    {
    }
    static constexpr Currency FromRaw(int64_t aBruto)
    {
        Currency c;
        c.fValor = aBruto;
        return c;
    }

    constexpr int64_t Raw() const { return fValor; }
    double ToDouble() const { return static_cast<double>(fValor) / Escala; }
    constexpr bool IsZero() const { return fValor == 0; }

    // Decimal text with exactly aCasas places (0..4), "." as separator, rounded half away from zero.
    QString ToString(int aCasas = 2) const;
    // True when the value needs more than aCasas decimal places.
    bool ExcedeCasas(int aCasas) const;
    // Parses "123.45" / "-0.5" ("," accepted as separator); aOk false on anything else or on a value
    // with more than four places that are not zeros.
    static Currency FromString(const QString& aTexto, bool* aOk = nullptr);

    friend constexpr bool operator==(Currency a, Currency b) { return a.fValor == b.fValor; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.fValor <=> b.fValor; }
    friend constexpr Currency operator+(Currency a, Currency b) { return FromRaw(a.fValor + b.fValor); }
    friend constexpr Currency operator-(Currency a, Currency b) { return FromRaw(a.fValor - b.fValor); }
    constexpr Currency operator-() const { return FromRaw(-fValor); }
    Currency& operator+=(Currency b)
    {
        fValor += b.fValor;
        return *this;
    }
    Currency& operator-=(Currency b)
    {
        fValor -= b.fValor;
        return *this;
    }

private:
    int64_t fValor = 0;
};
