#include "app/reset_for_tests.h"

#include "app/display_modes.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "platform/sync.h"

std::vector<const StartValues*>& AppStartValues() {
  static std::vector<const StartValues*> lists;
  return lists;
}

void StopAppForTests() {
  // Every thread of the engine ends on the abort flag; the platform's reset clears it once all have ended.
  SetAbortAll();
  JoinFrameThread();
  ReleaseInstanceHandles();
  // The windows' screen layers are kept for the whole run; a test's go with it.
  ReleaseWindowScreenLayers();
}

void ResetAppStateForTests() {
  ResetMainLoopForTests();
  RestoreStartValues(AppStartValues());
}
