// The state every thread sees: the locks, the thread-idle flags, the thread states and the system facts that
// start-up measures. The abort flag itself lives with the locks of platform/sync.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/sync.h"

// Eight critical sections; four are used: [0] main, [1] file open, [2] read-ahead, [5] decode.
// The read-ahead lock is never held while the file-open or the decode lock is taken; the one nesting is file open
// then read-ahead (the file lookup looks in the read-ahead cache).
extern std::array<CriticalSection, 8> g_Locks;
extern CriticalSection& g_MainLock;
extern CriticalSection& g_FileOpenLock;
extern CriticalSection& g_ReadAheadLock;
extern CriticalSection& g_DecodeLock;

// 1 while the owner waits for work: [0] frame pacing sleep, [2] file I/O, [3] image decode; [1] counts the pixel
// worker bands at work (0 = the workers wait).
extern std::array<std::atomic<uint32_t>, 4> g_ThreadIdle;

// Thread states: 255 never started, 0 running, 9 ended (sound: any non-zero value after 0).
extern std::atomic<uint8_t> g_FrameThreadState;
extern std::atomic<uint8_t> g_ReadAheadThreadState;
extern std::atomic<uint8_t> g_SoundThreadState;

// System facts.
extern uint8_t g_OsVersion;  // always 255 here: a system newer than the version table knows
extern int8_t g_ProcessorCount;
extern int8_t g_WorkerCount;
extern int8_t g_WorkerCountMin;  // initial 1
extern int8_t g_WorkerCountMax;  // initial 4; 1 when multi-threaded drawing is off
extern int32_t g_DesktopWidth, g_DesktopHeight, g_DesktopBitsPerPixel, g_DesktopRefreshRate;

extern std::array<uint32_t, 4> g_RandomState;
extern char g_EngineTag[16];
extern uint8_t g_FolderNotWritable;
extern std::string g_WritableFolder;  // Shift-JIS
extern uint8_t g_JoystickOn;
extern uint32_t g_StartTime[8];      // local time at start: year, month, weekday, day, hour, minute, second, ms
extern uint8_t g_RefusedSecondCopy;  // start-up stopped because another copy runs in the folder

// The critical sections exist from InitLocks to DeleteLocks; before and after, entering them does nothing.
void InitLocks();
void DeleteLocks();
