#include "app/hooks.h"

#include "app/compiler_link.h"
#include "graphics/codecs/qdg_workers.h"
#include "graphics/read_ahead_thread.h"
#include "save/save_data.h"
#include "sound/sound_thread.h"

int HookStartCompilerLink() { return StartCompilerLink(); }
void HookStartReadAheadThread() { StartReadAheadThread(); }
void HookDisableDwmComposition() {}
// FIXME: windows have no screen layer of their own yet.
int HookCreateWindowScreenLayer(int, int, int) { return 0; }
int HookStartSound() { return StartSound(); }
// FIXME: no display-mode switches yet; the window stays as it is.
int HookSetScreenMode(int) { return 0; }
void HookClearMemImageTables() { ClearMemImageTables(); }
// FIXME: no game clocks yet.
void HookStampScriptClocks() {}
// FIXME: no GPU path yet: the run draws on the CPU.
bool HookGpuAvailable() { return false; }
int HookInitDirect3D() { return 1; }

// FIXME: no caption-drag layer yet.
bool HookCaptionDragHit(const WindowRecord&, int, int) { return false; }
// FIXME: no cursor control yet.
void HookRequestCursorShow() {}
void HookRequestCursorShowForDialog() {}
void HookApplyCursorRequest() {}
void HookAddPausedTimeToClocks(uint32_t) {}
// FIXME: no movies yet.
bool HookMoviePlaying() { return false; }
// FIXME: no menus yet.
void HookShowPopupMenu() {}

void HookWaitReadAheadAndSound() {
  StopReadAheadThread();
  JoinSoundThread();
}
void HookStopQdgWorkers() { StopQdgWorkers(); }
void HookReleaseGpu() {}
void HookStopMovies() {}
void HookDestroyMenus() {}
void HookLeaveFullScreen() {}
void HookFreeMemorySaves() { FreeMemorySaves(); }
