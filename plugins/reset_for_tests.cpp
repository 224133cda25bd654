/*
 * Test hooks for the plugins: StopPluginsForTests frees the emote bridge and plugin DLLs;
 * ResetPluginsStateForTests resets the providers, then restores the listed start values.
 */
#include "plugins/reset_for_tests.h"

#include "plugins/emote_bridge.h"
#include "plugins/plugin_table.h"
#include "plugins/providers.h"

std::vector<const StartValues*>& PluginsStartValues() {
  static std::vector<const StartValues*> lists;
  return lists;
}

void StopPluginsForTests() {
  FreeEmoteBridge();
  FreePluginDlls();
}

void ResetPluginsStateForTests() {
  ResetPluginProvidersForTests();
  RestoreStartValues(PluginsStartValues());
}
