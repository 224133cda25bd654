#include "app/hooks.h"

#include "app/errors.h"
#include "app/window_record.h"
#include "platform/folders.h"
#include "render/pixel_kernels.h"

void HookInitPixelKernels() { InitPixelKernels(); }
void HookBuildLengthPermutation() {}
int HookLoadPluginDlls() { return 0; }
int HookLoadPackIndex() { return 0; }
bool HookRequiredCodecMissing() { return false; }
int HookStartCompilerLink() { return 0; }
void HookInitSubsystemTables() {}
void HookStartImageDecodeThread() {}
void HookStartFileIoThread() {}
void HookStartReadAheadThread() {}

int HookLoadEngineConfig() {
  // FIXME: until the compiled configuration is read, a game without it is reported as a missing file and one with
  // it gets a 640x480 screen.
  std::vector<uint8_t> bytes;
  if (HookLoadGameFile("qvbin\\qvcfg.qbn", bytes) != 0) return -1;
  if (g_Windows[0] && g_Windows[0]->mWidth == 0) {
    g_Windows[0]->mWidth = 640;
    g_Windows[0]->mHeight = 480;
    g_Windows[0]->mShowAtStart = 1;
  }
  return 0;
}

void HookDisableDwmComposition() {}
void HookCreateHelperWindow() {}
int HookCreateSystemObjects() { return 0; }
int HookStartScriptSystem() { return 0; }
int HookStartPixelWorkers() { return 0; }
int HookStartSound() { return 0; }
int HookSetScreenMode(int) { return 0; }
void HookClearMemImageTables() {}
void HookStampScriptClocks() {}
bool HookGpuAvailable() { return false; }
int HookInitDirect3D() { return 1; }

int HookLoadGameFile(const std::string& name, std::vector<uint8_t>& out) {
  auto bytes = plat::ReadWholeFile(name);
  if (!bytes) {
    ReportErrorF(kErrFileMissing, true, name);
    return -1;
  }
  out = std::move(*bytes);
  return 0;
}

int HookStepScriptTasks() { return 0; }
void HookApplyPendingNodeChanges() {}
int HookRenderWindowFrame(int) { return 0; }
void HookResetDirtyRegions() {}
bool HookWindowShowsScene(const WindowRecord&) { return false; }
bool HookSceneChangedThisFrame(const WindowRecord&) { return false; }
void HookPaintWindowBlack(WindowRecord&) {}
void HookRequestCursorShow() {}
void HookRequestCursorShowForDialog() {}
void HookApplyCursorRequest() {}
void HookAddPausedTimeToClocks(uint32_t) {}
bool HookMoviePlaying() { return false; }
void HookShowPopupMenu() {}

void HookWaitReadAheadAndSound() {}
void HookStopPixelWorkers() {}
void HookStopFileIoThread() {}
void HookStopQdgWorkers() {}
void HookStopImageDecodeThread() {}
void HookReleaseGpu() {}
void HookStopMovies() {}
void HookDestroyMenus() {}
void HookLeaveFullScreen() {}
void HookFreeTextSlots() {}
void HookFreeMemorySaves() {}
void HookFreePluginDlls() {}
