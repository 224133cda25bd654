/*
 * Keeps the registry of start-value lists, and puts the script state back to its start values for
 * tests.
 */
#include "script/reset_for_tests.h"

#include "script/script_system.h"

std::vector<const StartValues*>& ScriptStartValues() {
  static std::vector<const StartValues*> lists;
  return lists;
}

void ResetScriptStateForTests() {
  FreeScriptSystemForTests();
  RestoreStartValues(ScriptStartValues());
}
