// View geometry shared by the window procedure, presentation and the display modes, and the view's CPU frame
// buffer.
#pragma once

#include <cstdint>

extern int32_t g_ClientWidth, g_ClientHeight;  // the client area (the size a display mode must have)
extern int32_t g_ViewWidth, g_ViewHeight;      // the picture's size on screen
extern int32_t g_ViewOffsetX, g_ViewOffsetY;   // the picture's top-left inside the client area
extern uint8_t g_FullScreen;
extern uint8_t g_WindowMaximized;
extern uint8_t g_FullScreenChangesMode;
extern int32_t g_FullScreenBitsPerPixel;
extern uint8_t g_WindowResizable;       // the main window has a sizing frame (engine configuration)
extern uint8_t g_DeviceResetRequested;  // the GPU device must be reset before the next frame
extern uint8_t g_RestorePending;
// The display that shows window 0: its index and bounds (left, top, width, height).
extern int32_t g_MonitorNumber;
extern int32_t g_MonitorRect[4];  // SC_RESTORE was taken; the next size message ends the maximised state

// The CPU frame buffer of the view: width * 4 * (height + 1) + 4 bytes.
extern uint8_t* g_ViewBuffer;
extern int32_t g_ViewBufferWidth, g_ViewBufferHeight;

// (Re)allocates g_ViewBuffer for the view size. A view wider than 8,192 shows the size message and reports
// 100010; a failed allocation reports 104030; both fatal. Returns 0 or -1 (then without a buffer).
int AllocViewBuffer(int32_t width, int32_t height);
void FreeViewBuffer();

// The largest size of the logical aspect ratio that fits in the client area (at least 1 x 1).
void FitViewToClient(int32_t logicalW, int32_t logicalH, int32_t clientW, int32_t clientH, int32_t& viewW,
                     int32_t& viewH);
