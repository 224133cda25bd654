// Calls from the shell into subsystems that are not built yet. Each does what little the shell needs until its
// subsystem exists (most do nothing); the subsystem's arrival replaces the hook by a direct call.
#pragma once

#include <cstdint>

struct WindowRecord;

// Start-up.
int HookStartCompilerLink();
void HookStartReadAheadThread();
void HookDisableDwmComposition();
// The screen layer of a window (its own layer record and pixel buffer); 0, or 1 after reporting an error.
int HookCreateWindowScreenLayer(int window, int width, int height);
int HookStartSound();
int HookSetScreenMode(int fullScreen);
void HookClearMemImageTables();
void HookStampScriptClocks();
int HookProbeGpu();
int HookInitDirect3D();

// Frame tick and window messages.
// Whether a left click at (x, y) of the window's client area lies on a coloured pixel of the caption-drag layer.
bool HookCaptionDragHit(const WindowRecord& record, int x, int y);
void HookRequestCursorShow();
void HookRequestCursorShowForDialog();
void HookApplyCursorRequest();
void HookHideRestingCursor();
void HookAddPausedTimeToClocks(uint32_t pausedMs);
bool HookMoviePlaying();
int64_t HookShowPopupMenu(uint8_t request);

// Shutdown.
void HookWaitReadAheadAndSound();
void HookStopQdgWorkers();
void HookReleaseGpu();
void HookStopMovies();
void HookDestroyMenus();
void HookLeaveFullScreen();
void HookFreeMemorySaves();
