#include "app/hooks.h"

#include "app/errors.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "files/file_access.h"
#include "files/file_io_thread.h"
#include "files/pack_set.h"
#include "graphics/dirty_regions.h"
#include "graphics/image_decode.h"
#include "graphics/system_objects.h"
#include "platform/folders.h"
#include "plugins/plugin_table.h"
#include "render/pixel_kernels.h"
#include "render/pixel_workers.h"
#include "render/present.h"

void HookInitPixelKernels() { InitPixelKernels(); }
void HookBuildLengthPermutation() { BuildLengthPermutation(); }
int HookLoadPluginDlls() { return LoadPluginDlls(); }
int HookLoadPackIndex() { return LoadPackIndex(); }
bool HookRequiredCodecMissing() { return RequiredCodecMissing(); }
int HookStartCompilerLink() { return 0; }
void HookInitSubsystemTables() {}
void HookStartImageDecodeThread() { StartImageDecodeThread(); }
void HookStartFileIoThread() { StartFileIoThread(); }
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
void HookCreateHelperWindow() { CreateHelperWindow(); }
int HookCreateWindowScreenLayer(int, int, int) { return 0; }
int HookCreateSystemObjects() {
  if (CreateSystemObjects() != 0) return -1;
  // FIXME: copy the script-key word into g_ScriptKey (most significant byte first) when the compiled files exist.
  return 0;
}
int HookStartScriptSystem() { return 0; }
int HookStartPixelWorkers() { return StartPixelWorkers(g_WorkerCount); }
int HookStartSound() { return 0; }
int HookSetScreenMode(int) { return 0; }
void HookClearMemImageTables() {}
void HookStampScriptClocks() {}
bool HookGpuAvailable() { return false; }
int HookInitDirect3D() { return 1; }

int HookLoadGameFile(const std::string& name, std::vector<uint8_t>& out) {
  LoadedFile file;
  if (LoadFile(file, name, 1, 1) != 0) return -1;
  out.assign(file.data.get(), file.data.get() + file.size);
  return 0;
}

int HookStepScriptTasks() { return 0; }
void HookApplyPendingNodeChanges() {
  if (CgRoot()) ApplyPendingNodeChanges(CgRoot()->mFirstChild);
}
int HookRenderWindowFrame(int) { return 0; }
void HookResetDirtyRegions() { ResetDirtyRegions(CgRoot() ? CgRoot()->mFirstChild : nullptr); }
// Until scenes are shown by the object tree, a window shows the frame published for it.
bool HookWindowShowsScene(const WindowRecord& record) { return record.mShowAtStart && WindowHasFrame(record); }
bool HookSceneChangedThisFrame(const WindowRecord& record) { return TakeWindowFrameChanged(record); }
void HookPaintWindowBlack(WindowRecord& record) { PaintWindowBlack(record); }
bool HookCaptionDragHit(const WindowRecord&, int, int) { return false; }
void HookRequestCursorShow() {}
void HookRequestCursorShowForDialog() {}
void HookApplyCursorRequest() {}
void HookAddPausedTimeToClocks(uint32_t) {}
bool HookMoviePlaying() { return false; }
void HookShowPopupMenu() {}

void HookWaitReadAheadAndSound() {}
void HookStopPixelWorkers() { StopPixelWorkers(); }
void HookStopFileIoThread() { StopFileIoThread(); }
void HookStopQdgWorkers() {}
void HookStopImageDecodeThread() { StopImageDecodeThread(); }
void HookReleaseGpu() {}
void HookStopMovies() {}
void HookDestroyMenus() {}
void HookLeaveFullScreen() {}
void HookFreeTextSlots() {}
void HookFreeMemorySaves() {}
void HookFreePluginDlls() { FreePluginDlls(); }
