// The folder's state put back to its start for tests; how the folders' resets work together: base/start_values.h.
#pragma once

#include <vector>

#include "base/start_values.h"

std::vector<const StartValues*>& CoreStartValues();

void ResetCoreStateForTests();
