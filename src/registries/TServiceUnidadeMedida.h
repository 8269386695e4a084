#pragma once

#include "data/TClientDataSet.h"

#include <QString>

// Units of measure (TB_UNIDADE); the sigla is typed by the user and is the key. An empty term lists every
// unit, which the reference data module uses for its unit lists.
class TServiceUnidadeMedida
{
public:
    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 0);
    static void doExcluir(const QString& aSigla);
};
