#pragma once

#include "data/TClientDataSet.h"

#include <QString>

// Fiscal operation codes (TB_CFOP); the code is typed by the user and is the key.
// Search: the code equal to the term's whole-number value (0 when it is none) or the description containing it.
class TServiceCfop
{
public:
    static void doConsultarCfop(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 0);
    static void doExcluiCfop(int aCfop);
};
