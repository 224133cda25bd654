// The order in which the runtime comes up and goes down.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/runtime_state.h"

// 0 ready, 1 the script system did not start (a quit request is posted), -1 any other failure.
int RunStartUp();
// When the frame tick runs on the UI thread, the GPU starts after the first frame was presented (making a GL context
// takes tens of milliseconds the player would wait for the first picture), or earlier as soon as a script asks for
// GPU work. Starts it if it still waits; once the first frame is done it also shows the boxes of a device that
// could not start. 0, or -1 when the run ends (the abort flag is set).
int StartPendingGpuDrawing();
void ShutDownEngine();
int CheckSystem();
void InitGlobalTables();
void CheckFolderWritable();

// Pure pieces, for tests.
int ComputeWorkerCount(int processors, int minCount, int maxCount);
uint8_t GetOsVersionCode(uint32_t buildNumber);
void ExpandSeed(std::array<uint32_t, 4>& state, uint32_t seed);
void MakeRandomSeed(std::array<uint32_t, 4>& state);

// The frame thread (threaded frame mode).
void StartFrameThread();
void JoinFrameThread();
