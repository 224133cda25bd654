// Calls from the shell into subsystems that are built by later work. Each hook does what little the shell needs
// until its subsystem exists (most do nothing), and is then wired to the real function in hooks.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WindowRecord;

// Start-up.
void HookInitPixelKernels();
void HookBuildLengthPermutation();
int HookLoadPluginDlls();
int HookLoadPackIndex();
bool HookRequiredCodecMissing();  // the Snappy module is missing while a codec switch selects it
int HookStartCompilerLink();
void HookInitSubsystemTables();  // blend tables, evaluators, handler tables, operators, text record, font list
void HookStartImageDecodeThread();
void HookStartFileIoThread();
void HookStartReadAheadThread();
int HookLoadEngineConfig();
void HookDisableDwmComposition();
void HookCreateHelperWindow();
// The screen layer of a window (its own layer record and pixel buffer); 0, or 1 after reporting an error.
int HookCreateWindowScreenLayer(int window, int width, int height);
int HookCreateSystemObjects();
int HookStartScriptSystem();
int HookStartPixelWorkers();
int HookStartSound();
int HookSetScreenMode(int fullScreen);
void HookClearMemImageTables();
void HookStampScriptClocks();
bool HookGpuAvailable();
int HookInitDirect3D();

// Reading a game file by its engine name (Shift-JIS, relative to the game folder); 0 on success.
int HookLoadGameFile(const std::string& name, std::vector<uint8_t>& out);

// Frame tick.
int HookStepScriptTasks();
void HookApplyPendingNodeChanges();
int HookRenderWindowFrame(int window);
void HookResetDirtyRegions();
bool HookWindowShowsScene(const WindowRecord& record);   // shown, with a visible scene layer
bool HookSceneChangedThisFrame(const WindowRecord& record);
void HookPaintWindowBlack(WindowRecord& record);
// Whether a left click at (x, y) of the window's client area lies on a coloured pixel of the caption-drag layer.
bool HookCaptionDragHit(const WindowRecord& record, int x, int y);
void HookRequestCursorShow();
void HookRequestCursorShowForDialog();
void HookApplyCursorRequest();
void HookAddPausedTimeToClocks(uint32_t pausedMs);
bool HookMoviePlaying();
void HookShowPopupMenu();

// Shutdown.
void HookWaitReadAheadAndSound();
void HookStopPixelWorkers();
void HookStopFileIoThread();
void HookStopQdgWorkers();
void HookStopImageDecodeThread();
void HookReleaseGpu();
void HookStopMovies();
void HookDestroyMenus();
void HookLeaveFullScreen();
void HookFreeTextSlots();
void HookFreeMemorySaves();
void HookFreePluginDlls();
