/*
 * Reads QV_TEST_DISPLAY_REQUIRED; only the exact value "1" counts as true.
 */
#include "tests/support/display_required.h"

#include <cstdlib>
#include <string>

bool DisplayRequired() {
  const char* v = std::getenv("QV_TEST_DISPLAY_REQUIRED");
  return v && std::string(v) == "1";
}
