// Calls that go upward at run time: a lower layer calls them through this table, and the program fills it in at
// start-up (InstallEngineEntries in app/). A test may fill in only the entries it needs. An entry left empty does
// the harmless thing: nothing, or a failure where a result is expected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ObjectNode;

struct EngineEntries {
  // Reads a game file by its engine name (Shift-JIS, relative to the game folder); 0 on success.
  int (*loadGameFile)(const std::string& name, std::vector<uint8_t>& out) = nullptr;
  // Asks for the mouse cursor to be shown (before a dialog takes the screen).
  void (*requestCursorShow)() = nullptr;
  // Wakes the threads that wait for the image decode thread (a file read they depend on has ended).
  void (*wakeImageDecodeRequesters)() = nullptr;
  // Draws `node`'s subtree into the node's own picture over the inclusive clip rectangle; 0, or -1 after a fatal
  // report.
  int (*composeNodeInto)(ObjectNode* node, int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1) = nullptr;
  // Waits while the program is paused because it is inactive (window messages keep flowing); 1 when the run must
  // stop.
  int (*waitWhileInactivePaused)() = nullptr;
  // The GPU path was given up for the rest of the run: presentation scales smoothly from now on.
  void (*gpuGivenUp)() = nullptr;
  // Starts the GPU now if its start still waits for the first frame (a script asks for GPU work before it).
  void (*startPendingGpu)() = nullptr;
};

extern EngineEntries g_EngineEntries;

// The entries' calls, with the fallback for an empty one.
int LoadGameFileEntry(const std::string& name, std::vector<uint8_t>& out);
void RequestCursorShowEntry();
void WakeImageDecodeRequestersEntry();
int WaitWhileInactivePausedEntry();
int ComposeNodeIntoEntry(ObjectNode* node, int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1);
void GpuGivenUpEntry();
void StartPendingGpuEntry();
