#pragma once

#include "data/TClientDataSet.h"

// Tax regimes (TB_CRT), read only.
class TServiceCrt
{
public:
    static void doCarregaCrt(TClientDataSet& aCDs);
};
