// The order in which the runtime comes up and goes down.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/runtime_state.h"

// 0 ready, 1 the script system did not start (a quit request is posted), -1 any other failure.
int RunStartUp();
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
