#pragma once

#include "data/TClientDataSet.h"

#include <QString>

// Natures of operation (TB_NATOPERACAO), searched by description.
class TServiceNaturezaOperacao
{
public:
    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS);
    static void doExcluir(int aId);
};
