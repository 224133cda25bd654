// The main window's size changes, the logical screen size and the view that follows them.
#pragma once

#include <array>
#include <cstdint>

#include "core/view_state.h"

struct WindowRecord;

// The main window's client area took a new size (its size message): keeps the client and view sizes and the
// frame buffer in step with it. A maximised window shows the picture at the largest size of its aspect ratio,
// centred; a normal window shows it over the whole client area.
// A normal window is given the logical aspect once (the size is corrected, never in a loop); a size the window
// manager insists on shows the picture centred in it.
void OnMainWindowSized(uint32_t sizeKind, int32_t width, int32_t height);
// Place the Flash host window and the playing movie over the picture for the current client and view of window
// 0 (scale sx, sy for the position, the view for the size); both return 0.
int FitFlashHostWindow(double sx, double sy);
int FitMovieWindow(double sx, double sy);
// The hand-sizing limits of window 0 for its logical size and the desktop.
void ApplySizeLimits();
// The system's screen saver is kept off while g_BlockScreenSaver is set (outside screen-saver mode).
void ApplyScreenSaverSwitch();

// Window `index`'s own screen layer with a picture of width x height (made again at each size). 0, or 1 after
// reporting 100010 (a side outside 1..8,192, after the size message) or 104030 (no memory; the old picture stays).
int CreateWindowScreenLayer(int index, int32_t width, int32_t height);
// Frees every window's screen layer (shutdown).
void ReleaseWindowScreenLayers();

// The largest side a logical screen or view may have.
constexpr int32_t kMaxScreenSide = 8192;

// The view for a client of clientW x clientH (window 0's logical aspect, centred) and its CPU frame buffer.
// 0, or -1 after a report (100010 for a view above kMaxScreenSide, 104030 for no memory).
int ResizeFrameBuffers(int32_t clientW, int32_t clientH);

// Window `record` takes the logical size w x h (both 1..kMaxScreenSide, checked by the caller). For window 0 the
// game's screen follows: the CG root and W0, and in a window the client area, view and frame buffer; in full
// screen or maximised the view is fitted to the unchanged client area. A sub-window's client area takes the size.
// 0, or -1 after a report.
int ChangeLogicalSize(WindowRecord& record, int32_t w, int32_t h);

// Full screen (mode 1) or a window (mode 0) for window 0. 1 when it switched; 0 when the mode is the current one,
// the value is neither, or the system refused full screen (105210 reported; the game stays in its window).
int SetScreenMode(int mode);
// Finds the display under window 0's centre: g_MonitorNumber and g_MonitorRect (unreadable bounds keep the old
// ones).
void UpdateMonitor();
// Window 0 moved: the monitor under it is read again, and the desktop size becomes that monitor's (the sizing
// limits follow it).
void OnMainWindowMoved();
