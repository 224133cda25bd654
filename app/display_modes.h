// View geometry shared by the window procedure, presentation and the display modes.
#pragma once

#include <cstdint>

extern int32_t g_ClientWidth, g_ClientHeight;  // the client area (the size a display mode must have)
extern int32_t g_ViewWidth, g_ViewHeight;      // the picture's size on screen
extern int32_t g_ViewOffsetX, g_ViewOffsetY;   // the picture's top-left inside the client area
extern uint8_t g_FullScreen;
extern uint8_t g_WindowMaximized;
extern uint8_t g_FullScreenChangesMode;
extern int32_t g_FullScreenBitsPerPixel;

// The CPU frame buffer of the view: width * 4 * (height + 1) + 4 bytes.
extern uint8_t* g_ViewBuffer;
extern int32_t g_ViewBufferWidth, g_ViewBufferHeight;

// (Re)allocates g_ViewBuffer for the view size. A view wider than 8,192 shows the size message and reports
// 100010; a failed allocation reports 104030; both fatal. Returns 0 or -1 (then without a buffer).
int AllocViewBuffer(int32_t width, int32_t height);
void FreeViewBuffer();
