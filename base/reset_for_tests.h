// The folder's state put back to its start for tests: tests/support/engine_reset.cpp stops every folder's running
// parts, highest layer first, then resets every folder's state in layer order. A global of the folder joins its
// file's StartValues list (base/start_values.h), so a new one needs only that; what a global owns (a block, a
// record, a thread) is ended or freed here.
#pragma once

#include <vector>

#include "base/start_values.h"

std::vector<const StartValues*>& BaseStartValues();

void ResetBaseStateForTests();
