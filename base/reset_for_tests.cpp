/*
 * Keeps the folder's StartValues lists and restores each one on reset.
 */
#include "base/reset_for_tests.h"

std::vector<const StartValues*>& BaseStartValues() {
  // A function-local static, so it exists before any global's StartValues constructor adds itself
  // to it.
  static std::vector<const StartValues*> lists;
  return lists;
}

void ResetBaseStateForTests() { RestoreStartValues(BaseStartValues()); }
