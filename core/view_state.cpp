/*
 * Holds the view geometry and the view's CPU frame buffer. kStart covers only the geometry; the
 * buffer is released by FreeViewBuffer, which the test reset calls. AllocViewBuffer frees any old
 * buffer first, so every failure leaves g_ViewBuffer null with zero sizes.
 */
#include "core/view_state.h"

#include "base/pixel_alloc.h"
#include "core/errors.h"
#include "core/reset_for_tests.h"

int32_t g_ClientWidth = 0, g_ClientHeight = 0;
int32_t g_ViewWidth = 0, g_ViewHeight = 0;
int32_t g_ViewOffsetX = 0, g_ViewOffsetY = 0;
uint8_t g_FullScreen = 0;
uint8_t g_WindowMaximized = 0;
uint8_t g_FullScreenChangesMode = 1;
int32_t g_FullScreenBitsPerPixel = 32;
uint8_t g_WindowResizable = 0;
uint8_t g_DeviceResetRequested = 0;
uint8_t g_RestorePending = 0;
int32_t g_MonitorNumber = 0;
int32_t g_MonitorRect[4] = {0, 0, 0, 0};
const StartValues kStart(CoreStartValues(), g_ClientWidth, g_ClientHeight, g_ViewWidth, g_ViewHeight, g_ViewOffsetX,
                         g_ViewOffsetY, g_FullScreen, g_WindowMaximized, g_FullScreenChangesMode,
                         g_FullScreenBitsPerPixel, g_WindowResizable, g_DeviceResetRequested, g_RestorePending,
                         g_MonitorNumber, g_MonitorRect);
uint8_t* g_ViewBuffer = nullptr;
int32_t g_ViewBufferWidth = 0, g_ViewBufferHeight = 0;

void FreeViewBuffer() {
  FreeZeroed(g_ViewBuffer);
  g_ViewBuffer = nullptr;
  g_ViewBufferWidth = g_ViewBufferHeight = 0;
}

int AllocViewBuffer(int32_t width, int32_t height) {
  FreeViewBuffer();
  // The upper bound is checked first, so an oversize request shows the size message; both checks
  // return before anything is allocated.
  if (width > 8192 || height > 8192) {
    ShowMessageBox(nullptr, "ＣＧサイズが大きすぎます。X=%d, Y=%d", width, height);
    ReportError(kErrOutOfMemory, true);
    return -1;
  }
  if (width < 1 || height < 1) {
    ReportErrorF(kErrFileNoMemory, true, "frame buffer");
    return -1;
  }
  // One spare row plus 4 bytes past the last pixel, in size_t: for 640 x 480 that is 640 * 4 * 481
  // + 4 = 1,231,364 bytes.
  size_t bytes = static_cast<size_t>(width) * 4 * (static_cast<size_t>(height) + 1) + 4;
  g_ViewBuffer = static_cast<uint8_t*>(AllocZeroed(bytes));
  if (!g_ViewBuffer) {
    ReportErrorF(kErrFileNoMemory, true, "frame buffer");
    return -1;
  }
  g_ViewBufferWidth = width;
  g_ViewBufferHeight = height;
  return 0;
}

void FitViewToClient(int32_t logicalW, int32_t logicalH, int32_t clientW, int32_t clientH, int32_t& viewW,
                     int32_t& viewH) {
  // Any zero or negative size falls back to the client size, floored at 1, so the divisions below
  // never divide by zero.
  if (logicalW < 1 || logicalH < 1 || clientW < 1 || clientH < 1) {
    viewW = clientW > 0 ? clientW : 1;
    viewH = clientH > 0 ? clientH : 1;
    return;
  }
  // Relatively wider client than picture: the height decides.
  if (static_cast<int64_t>(clientW) * logicalH >= static_cast<int64_t>(clientH) * logicalW) {
    // Logical 640 x 480 in a 1920 x 1080 client: 1920 * 480 = 921,600 >= 1080 * 640 = 691,200, so
    // height 1080 and width 1080 * 640 / 480 = 1440.
    viewH = clientH;
    viewW = static_cast<int32_t>(static_cast<int64_t>(clientH) * logicalW / logicalH);
  } else {
    viewW = clientW;
    viewH = static_cast<int32_t>(static_cast<int64_t>(clientW) * logicalH / logicalW);
  }
  // Integer division can reach 0 for a thin picture: logical 1 x 10000 in a 100 x 100 client gives
  // width 100 / 10000 = 0, raised to 1.
  if (viewW < 1) viewW = 1;
  if (viewH < 1) viewH = 1;
}
