#pragma once

#include <QString>

// IBGE codes of the states (and 91 of the national environment).
class TCodigosUF
{
public:
    // 35 for "SP"; 0 for an unknown text.
    static int Codigo(const QString& aUF);
    // "SP" for 35; "AN" for 91; empty for an unknown code.
    static QString Sigla(int aCodigo);
};
