/*
 * Holds the objects' start-value list that ResetObjectsStateForTests passes to RestoreStartValues.
 */
#include "objects/reset_for_tests.h"

std::vector<const StartValues*>& ObjectsStartValues() {
  static std::vector<const StartValues*> lists;
  return lists;
}

void ResetObjectsStateForTests() { RestoreStartValues(ObjectsStartValues()); }
