#include "app/hooks.h"

#include "app/commands/window_commands.h"
#include "app/display_modes.h"
#include "app/menu_bar.h"
#include "app/compiler_link.h"
#include "graphics/codecs/qdg_workers.h"
#include "graphics/read_ahead_thread.h"
#include "save/save_data.h"
#include "script/game_clocks.h"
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
// FIXME: no GPU path yet: the run draws on the CPU.
bool HookGpuAvailable() { return false; }
int HookInitDirect3D() { return 1; }

bool HookCaptionDragHit(const WindowRecord& record, int x, int y) { return CaptionDragHit(record, x, y); }
// FIXME: no cursor control yet.
void HookRequestCursorShow() {}
void HookRequestCursorShowForDialog() {}
void HookApplyCursorRequest() {}
void HookAddPausedTimeToClocks(uint32_t pausedMs) { AddHoldTimeToClocks(pausedMs); }
// FIXME: no movies yet.
bool HookMoviePlaying() { return false; }
void HookShowPopupMenu() { ShowPopupMenu(); }

void HookWaitReadAheadAndSound() {
  StopReadAheadThread();
  JoinSoundThread();
}
void HookStopQdgWorkers() { StopQdgWorkers(); }
void HookReleaseGpu() {}
void HookStopMovies() {}
void HookDestroyMenus() { DestroyWindowMenus(); }
void HookLeaveFullScreen() { SetScreenMode(0); }
void HookFreeMemorySaves() { FreeMemorySaves(); }
