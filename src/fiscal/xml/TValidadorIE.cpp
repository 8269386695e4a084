#include "TValidadorIE.h"

#include <QList>

namespace {

int D(const QString& s, qsizetype i) { return s.at(i).digitValue(); }

// Sum of the first weights.size() digits of s multiplied by the weights.
int Soma(const QString& s, const QList<int>& aPesos, qsizetype aInicio = 0)
{
    int soma = 0;
    for (qsizetype i = 0; i < aPesos.size(); ++i)
        soma += D(s, aInicio + i) * aPesos.at(i);
    return soma;
}

// Weights aMaior, aMaior-1, ..., 2.
QList<int> Decrescentes(int aMaior)
{
    QList<int> p;
    for (int i = aMaior; i >= 2; --i)
        p.append(i);
    return p;
}

// The usual modulo 11: remainder 0 or 1 gives 0, otherwise 11 - remainder.
int Modulo11(int aSoma)
{
    const int r = aSoma % 11;
    return r < 2 ? 0 : 11 - r;
}

// Modulo 11 that keeps 11 - remainder but wraps 10 and 11 to 0 and 1 (PE of 14 digits, RO).
int Modulo11Menos10(int aSoma)
{
    const int dv = 11 - aSoma % 11;
    return dv > 9 ? dv - 10 : dv;
}

// Modulo 11 of the sum times 10, remainder 10 gives 0 (AL, RN).
int Modulo11Vezes10(int aSoma)
{
    const int r = aSoma * 10 % 11;
    return r == 10 ? 0 : r;
}

// One check digit at the end of n digits, weights n+1 down to 2, the usual modulo 11 (CE, ES, MA, MS, PA,
// PB, PI, SC, SE, TO of 9 digits).
bool DigitoSimples(const QString& s) { return Modulo11(Soma(s, Decrescentes(int(s.size())))) == D(s, s.size() - 1); }

// Two check digits, the first over 11 digits, the second over 12 (AC, DF).
bool DoisDigitos13(const QString& s)
{
    const int dv1 = Modulo11(Soma(s, { 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 }));
    const int dv2 = Modulo11(Soma(s, { 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 }));
    return dv1 == D(s, 11) && dv2 == D(s, 12);
}

bool AP(const QString& s)
{
    const qint64 base = s.left(8).toLongLong();
    int p = 0;
    int d = 0;
    if (base >= 3000001 && base <= 3017000) {
        p = 5;
    } else if (base >= 3017001 && base <= 3019022) {
        p = 9;
        d = 1;
    }
    int dv = 11 - (p + Soma(s, Decrescentes(9))) % 11;
    if (dv == 10)
        dv = 0;
    else if (dv == 11)
        dv = d;
    return dv == D(s, 8);
}

bool AM(const QString& s)
{
    const int soma = Soma(s, Decrescentes(9));
    const int dv = soma < 11 ? 11 - soma : Modulo11(soma);
    return dv == D(s, 8);
}

// BA: the last digit is computed first, then the one before it over the base and the last digit; the
// modulo is 10 or 11 by the first digit (second for 9 digits) of the registration.
bool BA(const QString& s)
{
    const qsizetype n = s.size(); // 8 or 9
    const int chave = D(s, n == 8 ? 0 : 1);
    const bool mod10 = !(chave == 6 || chave == 7 || chave == 9);
    auto dv = [mod10](int aSoma) {
        if (mod10) {
            const int r = aSoma % 10;
            return r == 0 ? 0 : 10 - r;
        }
        return Modulo11(aSoma);
    };
    const qsizetype base = n - 2;
    const int dv2 = dv(Soma(s, Decrescentes(int(base) + 1)));
    // the first check digit runs over the base (weights base+2 down to 3) and the last digit (weight 2)
    const int dv1 = dv(Soma(s, Decrescentes(int(base) + 2).mid(0, base)) + dv2 * 2);
    return dv2 == D(s, n - 1) && dv1 == D(s, n - 2);
}

bool GO(const QString& s)
{
    const qint64 base = s.left(8).toLongLong();
    const int r = Soma(s, Decrescentes(9)) % 11;
    int dv = 11 - r;
    if (r == 0)
        dv = 0;
    else if (r == 1)
        dv = base >= 10103105 && base <= 10119997 ? 1 : 0;
    return dv == D(s, 8) || (base == 11094402 && (D(s, 8) == 0 || D(s, 8) == 1));
}

bool MG(const QString& s)
{
    // the first digit uses the 11 digits with a zero after the city code, weights 1 and 2 alternating, and
    // sums the digits of each product
    const QString comZero = s.left(3) + QLatin1Char('0') + s.mid(3, 8);
    int soma = 0;
    for (qsizetype i = 0; i < comZero.size(); ++i) {
        const int p = D(comZero, i) * (i % 2 == 0 ? 1 : 2);
        soma += p / 10 + p % 10;
    }
    const int dv1 = (10 - soma % 10) % 10;
    const int dv2 = Modulo11(Soma(s, { 3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2 }));
    return dv1 == D(s, 11) && dv2 == D(s, 12);
}

bool PR(const QString& s)
{
    const int dv1 = Modulo11(Soma(s, { 3, 2, 7, 6, 5, 4, 3, 2 }));
    const int dv2 = Modulo11(Soma(s, { 4, 3, 2, 7, 6, 5, 4, 3, 2 }));
    return dv1 == D(s, 8) && dv2 == D(s, 9);
}

bool PE(const QString& s)
{
    if (s.size() == 14)
        return Modulo11Menos10(Soma(s, { 5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2 })) == D(s, 13);
    const int dv1 = Modulo11(Soma(s, Decrescentes(8)));
    const int dv2 = Modulo11(Soma(s, Decrescentes(9)));
    return dv1 == D(s, 7) && dv2 == D(s, 8);
}

bool RO(const QString& s)
{
    if (s.size() == 9) // former format: city code (3), number (5), check digit
        return Modulo11Menos10(Soma(s, Decrescentes(6), 3)) == D(s, 8);
    return Modulo11Menos10(Soma(s, { 6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 })) == D(s, 13);
}

bool SP(const QString& s)
{
    if (s.startsWith(QLatin1Char('P'))) { // rural producer: P + 8 digits + check digit + 3 digits
        const QString d = s.mid(1);
        return Soma(d, { 1, 3, 4, 5, 6, 7, 8, 10 }) % 11 % 10 == D(d, 8);
    }
    const int dv1 = Soma(s, { 1, 3, 4, 5, 6, 7, 8, 10 }) % 11 % 10;
    const int dv2 = Soma(s, { 3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2 }) % 11 % 10;
    return dv1 == D(s, 8) && dv2 == D(s, 11);
}

bool TO(const QString& s)
{
    if (s.size() == 9)
        return DigitoSimples(s);
    // 11 digits: the 3rd and 4th (kind of company) stay out of the sum
    const QString base = s.left(2) + s.mid(4);
    return Modulo11(Soma(base, Decrescentes(9))) == D(s, 10);
}

struct TRegra
{
    const char* fUF;
    QList<qsizetype> fTamanhos; // accepted lengths; a shorter number is padded to the first that fits it
    bool (*fValida)(const QString&);
};

const TRegra* Regra(const QString& aUF)
{
    static const TRegra regras[] = {
        { "AC", { 13 }, DoisDigitos13 },
        { "AL", { 9 }, [](const QString& s) { return Modulo11Vezes10(Soma(s, Decrescentes(9))) == D(s, 8); } },
        { "AP", { 9 }, AP },
        { "AM", { 9 }, AM },
        { "BA", { 8, 9 }, BA },
        { "CE", { 9 }, DigitoSimples },
        { "DF", { 13 }, DoisDigitos13 },
        { "ES", { 9 }, DigitoSimples },
        { "GO", { 9 }, GO },
        { "MA", { 9 }, DigitoSimples },
        { "MT", { 11 },
            [](const QString& s) {
                return Modulo11(Soma(s, { 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 })) == D(s, 10);
            } },
        { "MS", { 9 }, DigitoSimples },
        { "MG", { 13 }, MG },
        { "PA", { 9 }, DigitoSimples },
        { "PB", { 9 }, DigitoSimples },
        { "PR", { 10 }, PR },
        { "PE", { 9, 14 }, PE },
        { "PI", { 9 }, DigitoSimples },
        { "RJ", { 8 },
            [](const QString& s) {
                return Modulo11(Soma(s, { 2, 7, 6, 5, 4, 3, 2 })) == D(s, 7);
            } },
        { "RN", { 9, 10 },
            [](const QString& s) {
                const qsizetype n = s.size();
                return Modulo11Vezes10(Soma(s, Decrescentes(int(n)))) == D(s, n - 1);
            } },
        { "RS", { 10 },
            [](const QString& s) {
                return Modulo11(Soma(s, { 2, 9, 8, 7, 6, 5, 4, 3, 2 })) == D(s, 9);
            } },
        { "RO", { 14, 9 }, RO },
        { "RR", { 9 },
            [](const QString& s) {
                return Soma(s, { 1, 2, 3, 4, 5, 6, 7, 8 }) % 9 == D(s, 8);
            } },
        { "SC", { 9 }, DigitoSimples },
        { "SP", { 12 }, SP },
        { "SE", { 9 }, DigitoSimples },
        { "TO", { 9, 11 }, TO },
    };
    for (const TRegra& r : regras)
        if (aUF == QLatin1String(r.fUF))
            return &r;
    return nullptr;
}

} // namespace

bool TValidadorIE::IsIEValida(const QString& aIE, const QString& aUF)
{
    QString ie;
    for (QChar c : aIE.trimmed().toUpper())
        if (c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('/') && c != QLatin1Char(' '))
            ie += c;
    if (ie == QLatin1String("ISENTO"))
        return true;
    const QString uf = aUF.trimmed().toUpper();
    const bool produtorSP = uf == QLatin1String("SP") && ie.startsWith(QLatin1Char('P'));
    const QString digitos = produtorSP ? ie.mid(1) : ie;
    if (digitos.isEmpty())
        return false;
    for (QChar c : digitos)
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return false;
    const TRegra* regra = Regra(uf);
    if (!regra)
        return digitos.size() >= 2 && digitos.size() <= 14;
    if (produtorSP)
        return digitos.size() == 12 && regra->fValida(ie);
    QString s = digitos;
    if (!regra->fTamanhos.contains(s.size()))
        for (qsizetype tamanho : regra->fTamanhos)
            if (tamanho > s.size()) {
                s = s.rightJustified(tamanho, QLatin1Char('0'));
                break;
            }
    return regra->fTamanhos.contains(s.size()) && regra->fValida(s);
}
