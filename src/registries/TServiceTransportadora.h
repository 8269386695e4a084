#pragma once

#include "data/TClientDataSet.h"

#include <QString>

// Carriers (TB_TRANSPORTADORA), with the city name and state joined from TB_CIDADE.
class TServiceTransportadora
{
public:
    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 0);
    static void doExcluir(int aId);
};
