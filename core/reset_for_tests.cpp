/*
 * Puts the core folder's state back to its start for tests.
 */
#include "core/reset_for_tests.h"

#include "core/errors.h"
#include "core/view_state.h"
#include "core/window_frames.h"
#include "core/window_record.h"

// A function-local static, so the list exists before any file's kStart, built during static
// initialisation, is handed it, whatever order the files start in.
std::vector<const StartValues*>& CoreStartValues() {
  static std::vector<const StartValues*> lists;
  return lists;
}

void ResetCoreStateForTests() {
  FreeViewBuffer();
  FreeWindowRecords();
  ResetWindowFramesForTests();
  ResetErrorsForTests();
  RestoreStartValues(CoreStartValues());
}
