/*
 * Forwards each call to its function pointer in g_EngineEntries. An empty pointer gives a fixed
 * fallback: -1 from a file load, 0 from composing and from the inactive wait (so the run goes on),
 * and nothing from the void calls.
 */
#include "core/entries.h"

#include "core/reset_for_tests.h"

EngineEntries g_EngineEntries;
// Tests restore the table to its start values.
const StartValues kStart(CoreStartValues(), g_EngineEntries);

int LoadGameFileEntry(const std::string& name, std::vector<uint8_t>& out) {
  return g_EngineEntries.loadGameFile ? g_EngineEntries.loadGameFile(name, out) : -1;
}

void RequestCursorShowEntry() {
  if (g_EngineEntries.requestCursorShow) g_EngineEntries.requestCursorShow();
}

void WakeImageDecodeRequestersEntry() {
  if (g_EngineEntries.wakeImageDecodeRequesters) g_EngineEntries.wakeImageDecodeRequesters();
}

int ComposeNodeIntoEntry(ObjectNode* node, int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1) {
  return g_EngineEntries.composeNodeInto ? g_EngineEntries.composeNodeInto(node, clipX0, clipY0, clipX1, clipY1) : 0;
}

int WaitWhileInactivePausedEntry() {
  // A 0 here means the run continues.
  return g_EngineEntries.waitWhileInactivePaused ? g_EngineEntries.waitWhileInactivePaused() : 0;
}

void GpuGivenUpEntry() {
  if (g_EngineEntries.gpuGivenUp) g_EngineEntries.gpuGivenUp();
}

void StartPendingGpuEntry() {
  if (g_EngineEntries.startPendingGpu) g_EngineEntries.startPendingGpu();
}
