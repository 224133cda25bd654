#include "app/startup.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "app/display_modes.h"
#include "app/entry.h"
#include "app/hooks.h"
#include "app/input_sampling.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/reset_for_tests.h"
#include "app/settings.h"
#include "base/engine_random.h"
#include "base/hash.h"
#include "core/errors.h"
#include "core/window_record.h"
#include "files/file_io_thread.h"
#include "files/format_keys.h"
#include "files/pack_set.h"
#include "graphics/emote.h"
#include "graphics/font_list.h"
#include "graphics/image_decode.h"
#include "graphics/system_objects.h"
#include "pixels/blend_modes.h"
#include "pixels/global_tables.h"
#include "pixels/pixel_kernels.h"
#include "pixels/pixel_workers.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "plugins/plugin_table.h"
#include "render/present.h"
#include "script/engine_config.h"
#include "script/flash_host.h"
#include "script/message_text.h"
#include "script/script_file.h"
#include "script/script_system.h"

namespace {
bool g_globalTablesBuilt = false;
std::thread g_frameThread;

struct VersionRow {
  uint32_t build;
  uint8_t code;
};
const VersionRow kVersions[] = {
    {950, 1},    {1111, 2},   {1212, 3},   {1214, 4},   {1057, 12},  {1381, 13},  {1998, 20},  {2222, 21},
    {3000, 30},  {2195, 40},  {2211, 45},  {2223, 45},  {2239, 45},  {2247, 45},  {2250, 45},  {2257, 45},
    {2600, 50},  {3790, 60},  {5219, 65},  {5260, 65},  {5270, 65},  {5381, 65},  {5384, 65},  {5536, 65},
    {5568, 65},  {5600, 65},  {5743, 65},  {6000, 70},  {6001, 70},  {6002, 70},  {6801, 80},  {7000, 80},
    {7100, 80},  {7600, 80},  {8158, 90},  {8250, 90},  {8375, 90},  {9200, 90},  {9374, 91},  {9600, 91},
    {10240, 100}, {10586, 100}, {14393, 100}, {15063, 100}, {16299, 100}, {17134, 100}, {17763, 100},
    {18362, 100}, {18363, 100}, {19041, 100}, {19042, 100}, {19043, 100},
};

void StampStartTime() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  g_StartTime[0] = static_cast<uint32_t>(t.tm_year + 1900);
  g_StartTime[1] = static_cast<uint32_t>(t.tm_mon + 1);
  g_StartTime[2] = static_cast<uint32_t>(t.tm_wday);
  g_StartTime[3] = static_cast<uint32_t>(t.tm_mday);
  g_StartTime[4] = static_cast<uint32_t>(t.tm_hour);
  g_StartTime[5] = static_cast<uint32_t>(t.tm_min);
  g_StartTime[6] = static_cast<uint32_t>(t.tm_sec);
  g_StartTime[7] = 0;
}

bool EqualNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

void FallBackToCpuDrawing() {
  g_DrawLevel = 0;
  g_DrawModeFlag = 1;
  g_SmoothScaling = 1;
  g_UseD3D = 0;
  g_SecondD3DSwitch = 0;
}
}  // namespace

int ComputeWorkerCount(int n, int minCount, int maxCount) {
  int w;
  if (n < 6)
    w = n;
  else if (n < 8)
    w = 6;
  else if (n < 20)
    w = 8;
  else
    w = 12;
  if (w < minCount) w = minCount;
  if (w > maxCount) w = maxCount;
  return w;
}

uint8_t GetOsVersionCode(uint32_t build) {
  for (const VersionRow& r : kVersions)
    if (r.build == build) return r.code;
  return 255;
}

int CheckSystem() {
  g_OsVersion = 255;  // this runtime always reports a system newer than the version table
  unsigned hw = std::thread::hardware_concurrency();
  if (hw == 0) hw = 1;
  g_ProcessorCount = static_cast<int8_t>(hw > 127 ? 127 : hw);
  g_WorkerCount = static_cast<int8_t>(ComputeWorkerCount(g_ProcessorCount, g_WorkerCountMin, g_WorkerCountMax));
  plat::DesktopInfo d = plat::GetBackend().GetDesktop();
  g_DesktopWidth = d.width;
  g_DesktopHeight = d.height;
  g_DesktopBitsPerPixel = d.bitsPerPixel;
  g_DesktopRefreshRate = d.refreshRate < 60 ? -1 : d.refreshRate;
  return 0;
}

void ExpandSeed(std::array<uint32_t, 4>& state, uint32_t seed) {
  for (uint32_t k = 1; k <= 4; ++k) state[k - 1] = Fmix32(seed + k * 0x9E3779B9u);
}

void MakeRandomSeed(std::array<uint32_t, 4>& state) {
  uint64_t tid = std::hash<std::thread::id>{}(std::this_thread::get_id());
  uint64_t pc = plat::PerfCounter();
  uint32_t seed = plat::TimeGetTime() ^ static_cast<uint32_t>(tid) ^ static_cast<uint32_t>(getpid());
  seed ^= static_cast<uint32_t>(pc) ^ static_cast<uint32_t>(pc >> 32);
  ExpandSeed(state, seed);
}

void InitGlobalTables() {
  if (g_globalTablesBuilt) return;
  g_globalTablesBuilt = true;
  std::strcpy(g_EngineTag, "qolvanet");
  MakeRandomSeed(g_RandomState);
  SeedEngineRandom(static_cast<uint32_t>(std::time(nullptr)));
  BuildScaleTables();
  InitKeyEdgeCallbacks();
  BuildBlendTables();
  InitScriptSystemTables();
  CreateTextRecord();
}

void CheckFolderWritable() { g_FolderNotWritable = plat::FolderWritable(g_WritableFolder) ? 0 : 1; }

void StartFrameThread() {
  if (!g_ThreadedFrameMode) return;
  g_frameThread = std::thread(FrameThreadMain);
}

void JoinFrameThread() {
  if (g_frameThread.joinable()) g_frameThread.join();
}

namespace {

// The settings, the save folder, the pixel kernels and the system check; the switches that end the run at once.
// 0, or -1 when the run ends here.
int ReadSettingsAndSystem() {
  if (LoadSettingsFile() != 0) return -1;
  MakeSaveFolder();
  InitPixelKernels();
  CheckSystem();
  if (g_OsVersion >= 1 && g_OsVersion <= 19) {
    ShowMessageBox("エラー", "Windows95/NT3.5/NT4 では起動できません。");
    return -1;
  }
  BuildLengthPermutation();
  const std::string& first = g_CommandLineArgs[1];
  if (EqualNoCase(first, "/qvcfg")) {
    StartSettingsTool();
    return -1;
  }
  if (EqualNoCase(first, "/info")) {
    g_ErrorDialogCaption = "License Information";
    ReportError(kErrLicenseNotice, true);
    return -1;
  }
  return 0;
}

// The plug-in modules and the packs, then the lock on the game folder (a game that carries its data in its
// executable may run twice), the writable folder and the global tables. 0, or -1 when the run ends here.
int OpenGameData() {
  LoadPluginDlls();
  if (LoadPackIndex() != 0) return -1;
  if (RequiredCodecMissing()) return -1;
  if (!g_HasAttachedData) {
    if (const auto r = TakeInstanceLock(g_FolderMutex, g_FolderMutexName, g_InstanceName);
        r != plat::InstanceLock::kAcquired) {
      ReleaseInstanceHandles();
      if (r == plat::InstanceLock::kAlreadyHeld) g_RefusedSecondCopy = 1;
      return -1;
    }
    g_InstanceMutex.Release();
  }
  if (!g_UsePackFiles) {
    if (HookStartCompilerLink() != 0) return -1;
    if (g_WritableFolder.empty()) g_WritableFolder = g_ProgramFolder;
  } else {
    g_WritableFolder = g_ProgramFolder;
  }
  InitGlobalTables();
  // Listed at every start, not once with the constant tables: the faces are those of the font source in use.
  BuildFontList();
  CheckFolderWritable();
  return 0;
}

// The logical size from the configuration (the desktop in screen-saver mode) and the view: half the desktop when
// the game does not fit on it.
void SetScreenSizes(WindowRecord& w0) {
  if (g_ScreenSaverMode) {
    w0.mWidth = g_DesktopWidth;
    w0.mHeight = g_DesktopHeight;
  }
  g_ClientWidth = w0.mWidth;
  g_ClientHeight = w0.mHeight;
  if (w0.mWidth > g_DesktopWidth || w0.mHeight > g_DesktopHeight) {
    g_ViewWidth = g_DesktopWidth / 2;
    g_ViewHeight = g_DesktopHeight / 2;
  } else {
    g_ViewWidth = w0.mWidth;
    g_ViewHeight = w0.mHeight;
  }
}

// The file and image threads, the window records, the compiled configuration, the main window and the objects
// the scripts start with. 0, or -1 when the run ends here.
int OpenMainWindow() {
  StartImageDecodeThread();
  StartFileIoThread();
  HookStartReadAheadThread();
  if (CreateWindowRecords() != 0) return -1;
  if (LoadEngineConfig() != 0) return -1;
  if (g_DisableDwm && g_OsVersion >= 65) HookDisableDwmComposition();
  WindowRecord& w0 = *g_Windows[0];
  SetScreenSizes(w0);
  // A failure is fatal and stops the run at the next check of the abort flag.
  AllocViewBuffer(g_ViewWidth, g_ViewHeight);
  InitWindowRecord(w0, g_WindowTitle.c_str());
  g_WindowIds[0] = 0;
  if (CreateMainWindow(w0, g_InstanceName, g_WindowTitle) == 0) {
    ShowMessageBox("エラー", "ウィンドウが生成できませんでした。");
    return -1;
  }
  ApplySizeLimits();
  ApplyScreenSaverSwitch();
  // A screen saver with a frame stays above every other window.
  if (g_ScreenSaverMode && g_WindowFrameOption) plat::RaiseWindow(w0.mWindow, true);
  // Keys typed at a screen saver go to no input method.
  if (g_ScreenSaverMode) plat::StopTextInput();
  if (g_ScreenSaverMode) g_FullScreenChangesMode = 0;
  if (!g_FullScreenChangesMode) g_FullScreenBitsPerPixel = g_DesktopBitsPerPixel;
  CreateHelperWindow();
  if (CreateSystemObjects() != 0) return -1;
  SetScriptKeyWord(kScriptKeyWord);
  g_JoystickOn = static_cast<uint8_t>(InitJoysticks());
  ResetFrameClock();
  StampStartTime();
  return 0;
}

// The pixel workers, sound and the frame thread, then the screen mode and the clocks. 0, or -1 when the run ends
// here.
int StartRunning() {
  if (StartPixelWorkers(g_WorkerCount) != 0) return -1;
  if (HookStartSound() != 0) return -1;
  StartFrameThread();
  if (HookSetScreenMode(g_FullScreen) == 1 && g_FullScreen) {
    plat::ShowWindow(g_Windows[0]->mWindow, true);
    uint32_t start = plat::TimeGetTime();
    while (plat::TimeGetTime() - start < 1500 && !AbortRequested()) plat::SleepMs(10);
  }
  HookStampScriptClocks();
  HookClearMemImageTables();
  return 0;
}

bool g_gpuFailedBoxesPending = false;  // the boxes of a device that did not start wait for the first frame
const StartValues kBoxesStart(AppStartValues(), g_gpuFailedBoxesPending);

void ShowGpuFailedBoxes() {
  ShowMessageBox(nullptr, "[DX]オブジェクトを生成できませんでした。");
  ShowMessageBox("", "GPU描画が出来ませんでした。CPU描画に移行します。");
}

// GPU drawing, when wanted and a GPU path exists. A backend without one (the test backend) draws on the CPU,
// silently; a device that cannot start (no GL context) tells the player that drawing moves to the CPU. 0, or -1
// when the run ends here.
int TryGpuDrawing() {
  if (!g_UseD3D) return 0;
  const int probe = HookProbeGpu();
  if (probe == 0) {
    FallBackToCpuDrawing();
    return 0;
  }
  if (probe < 0) {
    FallBackToCpuDrawing();
    // A start asked for by the first frame's scripts (or made before it in threaded mode) tells the player once
    // that frame is on the screen.
    if (g_FirstFrameDone)
      ShowGpuFailedBoxes();
    else
      g_gpuFailedBoxesPending = true;
    return 0;
  }
  int r = HookInitDirect3D();
  if (r == 1) {
    FallBackToCpuDrawing();
    ShowMessageBox("", "GPU描画が出来ませんでした。CPU描画に移行します。");
    return 0;
  }
  if (r == -1) {
    FallBackToCpuDrawing();
    SetAbortAll();
    return -1;
  }
  return 0;
}

// With QVRUN_TRACE_GPU_START set, the end of the GPU start writes a line to stderr: tests that take the display away
// wait for it, as a display that goes while a GL context is being made can crash the driver itself.
int StartGpuDrawing() {
  const int result = TryGpuDrawing();
  static const bool wanted = std::getenv("QVRUN_TRACE_GPU_START") != nullptr;
  if (wanted) {
    std::fprintf(stderr, "qvrun: GPU start over: drawing on the %s\n", g_UseD3D ? "GPU" : "CPU");
    std::fflush(stderr);
  }
  return result;
}

bool g_gpuStartPending = false;  // the GPU start waits for the first frame (UI thread only)
const StartValues kGpuStart(AppStartValues(), g_gpuStartPending);

int RunStartUpSteps() {
  if (ReadSettingsAndSystem() != 0) return -1;
  if (OpenGameData() != 0) return -1;
  if (OpenMainWindow() != 0) return -1;
  // A script system that does not start ends the run through the quit request, as the scripts would.
  if (StartScriptSystem() != 0) {
    RequestQuit();
    return 1;
  }
  if (StartRunning() != 0) return -1;
  // The frame thread draws from its first tick on, so in threaded mode the device must exist before.
  if (g_UseD3D && !g_ThreadedFrameMode) {
    g_gpuStartPending = true;
    return 0;
  }
  return StartGpuDrawing();
}

}  // namespace

int StartPendingGpuDrawing() {
  if (g_gpuFailedBoxesPending && g_FirstFrameDone) {
    g_gpuFailedBoxesPending = false;
    ShowGpuFailedBoxes();
  }
  if (!g_gpuStartPending) return 0;
  g_gpuStartPending = false;
  return StartGpuDrawing();
}

int RunStartUp() {
  g_gpuStartPending = false;
  g_gpuFailedBoxesPending = false;
  g_StartUpFinished = false;
  const int result = RunStartUpSteps();
  PublishSamplingFrame();
  g_StartUpFinished = true;
  return result;
}

void ShutDownEngine() {
  // The abort flag is set before any wait: the read-ahead, sound and frame threads end on it, so a failed
  // start-up or an outside close never hangs here.
  SetAbortAll();
  HookWaitReadAheadAndSound();
  JoinFrameThread();
  StopPixelWorkers();
  StopFileIoThread();
  HookStopQdgWorkers();
  StopImageDecodeThread();
  if (g_EmoteAvailable) ReleaseAllEmotePlayers();
  HookReleaseGpu();
  HookStopMovies();
  HookDestroyMenus();
  if (g_FullScreen) HookLeaveFullScreen();
  g_FullScreen = 0;
  g_WindowMaximized = 0;
  FreeTextSlots();
  HookFreeMemorySaves();
  ReleaseFlashControl();
  DestroyFlashHostWindow();
  FreePluginDlls();
  DestroyMainWindow();
  FreeWindowRecords();
  FreeViewBuffer();
}
