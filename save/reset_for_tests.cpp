/*
 * Frees every in-memory save record and image, for tests.
 */
#include "save/reset_for_tests.h"

#include "save/save_data.h"

void StopSaveForTests() { FreeMemorySaves(); }
