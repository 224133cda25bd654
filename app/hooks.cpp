#include "app/hooks.h"

#include "app/errors.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "files/file_access.h"
#include "files/format_keys.h"
#include "files/file_io_thread.h"
#include "files/pack_set.h"
#include "graphics/dirty_regions.h"
#include "graphics/image_decode.h"
#include "graphics/system_objects.h"
#include "platform/folders.h"
#include "plugins/plugin_table.h"
#include "render/blend_modes.h"
#include "render/compositor.h"
#include "render/pixel_kernels.h"
#include "render/pixel_workers.h"
#include "render/present.h"
#include "script/engine_config.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/script_system.h"

void HookInitPixelKernels() { InitPixelKernels(); }
void HookBuildLengthPermutation() { BuildLengthPermutation(); }
int HookLoadPluginDlls() { return LoadPluginDlls(); }
int HookLoadPackIndex() { return LoadPackIndex(); }
bool HookRequiredCodecMissing() { return RequiredCodecMissing(); }
int HookStartCompilerLink() { return 0; }
void HookInitSubsystemTables() {
  BuildBlendTables();
  InitScriptSystemTables();
}
void HookStartImageDecodeThread() { StartImageDecodeThread(); }
void HookStartFileIoThread() { StartFileIoThread(); }
void HookStartReadAheadThread() {}

int HookLoadEngineConfig() { return LoadEngineConfig(); }

void HookDisableDwmComposition() {}
void HookCreateHelperWindow() { CreateHelperWindow(); }
int HookCreateWindowScreenLayer(int, int, int) { return 0; }
int HookCreateSystemObjects() {
  if (CreateSystemObjects() != 0) return -1;
  SetScriptKeyWord(kScriptKeyWord);
  return 0;
}
int HookStartScriptSystem() { return StartScriptSystem(); }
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

int HookStepScriptTasks() { return StepAllScriptTasks(); }
void HookApplyPendingNodeChanges() {
  if (CgRoot()) ApplyPendingNodeChanges(CgRoot()->mFirstChild);
}
int HookRenderWindowFrame(int window) { return RenderWindowFrame(window); }
void HookResetDirtyRegions() { ResetDirtyRegions(CgRoot() ? CgRoot()->mFirstChild : nullptr); }
bool HookWindowShowsScene(const WindowRecord& record) { return WindowShowsScene(record); }
bool HookSceneChangedThisFrame(const WindowRecord& record) { return WindowSceneChanged(record); }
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
