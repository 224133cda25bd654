/*
 * Test hooks for the pixels code: stop the pixel workers, and restore start values from the shared
 * list.
 */
#include "pixels/reset_for_tests.h"

#include "pixels/pixel_workers.h"

std::vector<const StartValues*>& PixelsStartValues() {
  // A function-local static is built on first use, so entries can be added during other files'
  // static initialization.
  static std::vector<const StartValues*> lists;
  return lists;
}

void StopPixelsForTests() { ResetPixelWorkersForTests(); }

void ResetPixelsStateForTests() { RestoreStartValues(PixelsStartValues()); }
