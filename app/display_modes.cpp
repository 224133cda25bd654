#include "app/display_modes.h"

#include "core/errors.h"
#include "core/window_record.h"
#include "platform/window.h"

void OnMainWindowSized(uint32_t sizeKind, int32_t width, int32_t height) {
  if (sizeKind == plat::SIZE_MINIMIZED || width < 1 || height < 1 || g_FullScreen) return;
  WindowRecord* w0 = g_Windows[0];
  int32_t viewW = width, viewH = height;
  if (sizeKind == plat::SIZE_MAXIMIZED) {
    g_WindowMaximized = 1;
    g_RestorePending = 0;
    if (w0) FitViewToClient(w0->mWidth, w0->mHeight, width, height, viewW, viewH);
  } else if (g_WindowMaximized || g_RestorePending) {
    g_WindowMaximized = 0;
    g_RestorePending = 0;
  }
  g_ClientWidth = width;
  g_ClientHeight = height;
  if (viewW == g_ViewWidth && viewH == g_ViewHeight && g_ViewBuffer) return;
  g_ViewWidth = viewW;
  g_ViewHeight = viewH;
  AllocViewBuffer(viewW, viewH);
}
