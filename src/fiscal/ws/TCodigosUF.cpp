#include "TCodigosUF.h"

namespace {

struct TUF
{
    const char* Sigla;
    int Codigo;
};
constexpr TUF UFS[] = { { "RO", 11 }, { "AC", 12 }, { "AM", 13 }, { "RR", 14 }, { "PA", 15 }, { "AP", 16 },
    { "TO", 17 }, { "MA", 21 }, { "PI", 22 }, { "CE", 23 }, { "RN", 24 }, { "PB", 25 }, { "PE", 26 }, { "AL", 27 },
    { "SE", 28 }, { "BA", 29 }, { "MG", 31 }, { "ES", 32 }, { "RJ", 33 }, { "SP", 35 }, { "PR", 41 }, { "SC", 42 },
    { "RS", 43 }, { "MS", 50 }, { "MT", 51 }, { "GO", 52 }, { "DF", 53 }, { "AN", 91 } };

} // namespace

int TCodigosUF::Codigo(const QString& aUF)
{
    const QString uf = aUF.trimmed().toUpper();
    for (const auto& u : UFS)
        if (uf == QLatin1String(u.Sigla))
            return u.Codigo;
    return 0;
}

QString TCodigosUF::Sigla(int aCodigo)
{
    for (const auto& u : UFS)
        if (u.Codigo == aCodigo)
            return QString::fromLatin1(u.Sigla);
    return {};
}
