/*
 * Gives each shell hook a body that forwards to one subsystem call and returns its result
 * unchanged. HookDisableDwmComposition does nothing, and HookInitDirect3D,
 * HookRequestCursorShowForDialog, HookWaitReadAheadAndSound and HookDestroyMenus each combine two
 * steps.
 */
#include "app/hooks.h"

#include "app/commands/window_commands.h"
#include "app/compiler_link.h"
#include "app/display_modes.h"
#include "app/menu_bar.h"
#include "graphics/codecs/qdg_workers.h"
#include "graphics/commands/cursor_commands.h"
#include "graphics/commands/tray_commands.h"
#include "graphics/gpu_renderer.h"
#include "graphics/read_ahead_thread.h"
#include "save/save_data.h"
#include "script/game_clocks.h"
#include "sound/commands/movie_commands.h"
#include "sound/sound_thread.h"

int HookStartCompilerLink() { return StartCompilerLink(); }
void HookStartReadAheadThread() { StartReadAheadThread(); }
void HookDisableDwmComposition() {}
int HookCreateWindowScreenLayer(int window, int width, int height) {
  return CreateWindowScreenLayer(window, width, height);
}
int HookStartSound() { return StartSound(); }
int HookSetScreenMode(int fullScreen) { return SetScreenMode(fullScreen); }
void HookClearMemImageTables() { ClearMemImageTables(); }
void HookStampScriptClocks() { ResetGameClocks(); }
int HookProbeGpu() { return ProbeGpuDevice(); }
int HookInitDirect3D() {
  // The device is detached whenever g_GpuDevice is set, whatever InitDirect3D returned, and that
  // result still goes back to the caller.
  const int result = InitDirect3D();
  // The frame-tick thread draws from now on.
  if (g_GpuDevice) g_GpuDevice->Detach();
  return result;
}

bool HookCaptionDragHit(const WindowRecord& record, int x, int y) { return CaptionDragHit(record, x, y); }
void HookRequestCursorShow() { RequestCursorShow(); }
// A question box needs the cursor at once, not at the next frame.
void HookRequestCursorShowForDialog() {
  // The request is recorded and then applied at once, which HookRequestCursorShow alone leaves to
  // a later ApplyCursorRequest.
  RequestCursorShow();
  ApplyCursorRequest();
}
void HookApplyCursorRequest() { ApplyCursorRequest(); }
void HookHideRestingCursor() { HideRestingCursor(); }
void HookAddPausedTimeToClocks(uint32_t pausedMs) { AddHoldTimeToClocks(pausedMs); }
// Any nonzero g_MoviePlaying counts as playing.
bool HookMoviePlaying() { return g_MoviePlaying != 0; }
int64_t HookShowPopupMenu(uint8_t request) { return ShowPopupMenu(request); }

void HookWaitReadAheadAndSound() {
  // The read-ahead thread is stopped before the sound thread is joined.
  StopReadAheadThread();
  JoinSoundThread();
}
void HookStopQdgWorkers() { StopQdgWorkers(); }
void HookReleaseGpu() { ReleaseDirect3D(); }
void HookStopMovies() { StopMovies(); }
// The tray icon goes with the menus, so that none lingers after the program.
void HookDestroyMenus() {
  RemoveTrayIcon();
  DestroyWindowMenus();
}
// Always asks for windowed mode and drops SetScreenMode's result, which HookSetScreenMode would
// return.
void HookLeaveFullScreen() { SetScreenMode(0); }
void HookFreeMemorySaves() { FreeMemorySaves(); }
