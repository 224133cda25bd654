/*
 * Collects the render start values in one shared list, and lets tests reset presentation and
 * restore those values.
 */
#include "render/reset_for_tests.h"

#include "render/present.h"

std::vector<const StartValues*>& RenderStartValues() {
  // A function-local static exists before other files' static initialisers add to it.
  static std::vector<const StartValues*> lists;
  return lists;
}

void ResetRenderStateForTests() {
  ResetPresentationForTests();
  RestoreStartValues(RenderStartValues());
}
