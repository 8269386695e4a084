#include "TArredondamento.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// |x| written with 15 significant digits: D[0] . D[1..14] × 10^Expoente.
struct TDigitos15
{
    int D[15] = {};
    int Expoente = 0;

    explicit TDigitos15(double aAbsoluto)
    {
        char buffer[40];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, aAbsoluto, std::chars_format::scientific, 14);
        // "d.dddddddddddddde[+-]XX"
        const char* p = buffer;
        int n = 0;
        for (; p < r.ptr && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9')
                D[n++] = *p - '0';
        int expoente = 0;
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, expoente);
        Expoente = expoente;
    }

    // The digit whose place value is 10^aLugar (0 outside the 15 digits).
    int Digito(int aLugar) const
    {
        const int i = Expoente - aLugar;
        return i >= 0 && i < 15 ? D[i] : 0;
    }
    // Lowest place value that holds one of the 15 digits.
    int MenorLugar() const { return Expoente - 14; }
};

constexpr double kPotencias[]
    = { 1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18 };

// The decimals kept: integer part and aCasas decimals as one integer (the value × 10^aCasas, cut).
std::int64_t Mantidos(const TDigitos15& d, int aCasas)
{
    std::int64_t inteiro = 0;
    for (int lugar = std::max(d.Expoente, 0); lugar >= -aCasas; --lugar)
        inteiro = inteiro * 10 + d.Digito(lugar);
    return inteiro;
}

// Values whose 15 digits reach no further than aCasas decimals need no decision: the text is the result.
bool SemDigitosAlem(const TDigitos15& d, int aCasas) { return d.MenorLugar() >= -aCasas; }

double DoTexto(const TDigitos15& d)
{
    char buffer[40];
    char* p = buffer;
    *p++ = char('0' + d.D[0]);
    *p++ = '.';
    for (int i = 1; i < 15; ++i)
        *p++ = char('0' + d.D[i]);
    *p++ = 'e';
    const auto r = std::to_chars(p, buffer + sizeof buffer, d.Expoente);
    double valor = 0;
    std::from_chars(buffer, r.ptr, valor);
    return valor;
}

bool Tratavel(double aValor, int aCasas)
{
    return std::isfinite(aValor) && aCasas >= 0 && aCasas <= 8 && std::fabs(aValor) < 1e15;
}

} // namespace

double TArredondamento::doArredondaABNT(int aCasas, double aValor)
{
    if (aValor == 0 || !Tratavel(aValor, aCasas))
        return aValor == 0 ? 0.0 : aValor;
    const TDigitos15 d(std::fabs(aValor));
    double absoluto;
    if (SemDigitosAlem(d, aCasas)) {
        absoluto = DoTexto(d);
    } else {
        std::int64_t mantidos = Mantidos(d, aCasas);
        const int primeiro = d.Digito(-aCasas - 1);
        bool sobe = primeiro > 5;
        if (primeiro == 5) {
            // the digits after the 5, read as a fraction 0.ddd...
            std::int64_t resto = 0;
            int casasResto = 0;
            for (int lugar = -aCasas - 2; lugar >= d.MenorLugar(); --lugar) {
                resto = resto * 10 + d.Digito(lugar);
                ++casasResto;
            }
            const double fracao = casasResto ? double(resto) / kPotencias[casasResto] : 0.0;
            sobe = fracao > 0.00001 || (mantidos % 2) != 0;
        }
        if (sobe)
            ++mantidos;
        // both operands are exact, so the quotient is the double nearest to the decimal result
        absoluto = double(mantidos) / kPotencias[aCasas];
    }
    if (absoluto == 0)
        return 0.0;
    return aValor < 0 ? -absoluto : absoluto;
}

double TArredondamento::doTrunca(int aCasas, double aValor)
{
    if (aValor == 0 || !Tratavel(aValor, aCasas))
        return aValor == 0 ? 0.0 : aValor;
    const TDigitos15 d(std::fabs(aValor));
    const double absoluto = SemDigitosAlem(d, aCasas) ? DoTexto(d) : double(Mantidos(d, aCasas)) / kPotencias[aCasas];
    if (absoluto == 0)
        return 0.0;
    return aValor < 0 ? -absoluto : absoluto;
}

QString TArredondamento::doTexto15(double aValor)
{
    if (aValor == 0)
        return QStringLiteral("0");
    if (!std::isfinite(aValor) || std::fabs(aValor) >= 1e15)
        return QString::number(aValor, 'g', 17);
    const TDigitos15 d(std::fabs(aValor));
    int menor = d.MenorLugar();
    while (menor < 0 && d.Digito(menor) == 0)
        ++menor;
    QString texto;
    if (aValor < 0)
        texto += QLatin1Char('-');
    for (int lugar = std::max(d.Expoente, 0); lugar >= std::min(menor, 0); --lugar) {
        if (lugar == -1)
            texto += QLatin1Char('.');
        texto += QLatin1Char(char('0' + d.Digito(lugar)));
    }
    return texto;
}
