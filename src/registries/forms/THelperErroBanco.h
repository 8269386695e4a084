#pragma once

// The translation of the database's errors lives in the data library, where the command line reaches it too.
#include "data/THelperErroBanco.h"
