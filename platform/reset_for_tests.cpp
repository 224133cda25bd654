/*
 * Test hooks that stop the platform backend, or reset windows and then restore every registered
 * list of start values.
 */
#include "platform/reset_for_tests.h"

#include "platform/backend.h"
#include "platform/window.h"

std::vector<const StartValues*>& PlatformStartValues() {
  // Made on first call, so it exists whichever static initialiser reaches it first.
  static std::vector<const StartValues*> lists;
  return lists;
}

void StopPlatformForTests() { plat::ResetBackendForTests(); }

void ResetPlatformStateForTests() {
  plat::ResetWindowsForTests();
  RestoreStartValues(PlatformStartValues());
}
