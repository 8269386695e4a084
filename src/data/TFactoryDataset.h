#pragma once

#include "iDataset.h"

// A new dataset for the engine the connection factory recorded at start-up.
class TFactoryDataset
{
public:
    static iDatasetPtr New();
};
