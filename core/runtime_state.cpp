#include "core/runtime_state.h"

#include "core/reset_for_tests.h"

std::array<CriticalSection, 8> g_Locks;
CriticalSection& g_MainLock = g_Locks[0];
CriticalSection& g_FileOpenLock = g_Locks[1];
CriticalSection& g_ReadAheadLock = g_Locks[2];
CriticalSection& g_DecodeLock = g_Locks[5];

// A thread that does not run waits for nothing: the file I/O and decode flags start idle, the pixel workers' busy
// count at 0, and the frame pacing flag is the frame thread's own.
std::array<std::atomic<uint32_t>, 4> g_ThreadIdle{0, 0, 1, 1};
std::atomic<uint8_t> g_FrameThreadState{255};
std::atomic<uint8_t> g_ReadAheadThreadState{255};
std::atomic<uint8_t> g_SoundThreadState{255};

uint8_t g_OsVersion = 255;
int8_t g_ProcessorCount = 1;
int8_t g_WorkerCount = 1;
int8_t g_WorkerCountMin = 1;
int8_t g_WorkerCountMax = 4;
int32_t g_DesktopWidth = 0, g_DesktopHeight = 0, g_DesktopBitsPerPixel = 32, g_DesktopRefreshRate = 60;

std::array<uint32_t, 4> g_RandomState{};
char g_EngineTag[16] = {};
uint8_t g_FolderNotWritable = 0;
std::string g_WritableFolder;
uint8_t g_JoystickOn = 0;
uint32_t g_StartTime[8] = {};
uint8_t g_RefusedSecondCopy = 0;
const StartValues kStart(CoreStartValues(), g_ThreadIdle, g_FrameThreadState, g_ReadAheadThreadState,
                         g_SoundThreadState, g_OsVersion, g_ProcessorCount, g_WorkerCount, g_WorkerCountMin,
                         g_WorkerCountMax, g_DesktopWidth, g_DesktopHeight, g_DesktopBitsPerPixel, g_DesktopRefreshRate,
                         g_RandomState, g_EngineTag, g_FolderNotWritable, g_WritableFolder, g_JoystickOn, g_StartTime,
                         g_RefusedSecondCopy);

void InitLocks() { g_LocksReady.store(1, std::memory_order_release); }

void DeleteLocks() { g_LocksReady.store(0, std::memory_order_release); }
