#include "tests/display/display_window.h"

#include "app/main_window.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "platform/window.h"

int OpenTestGameWindow(int width, int height, const char* className, const char* title) {
  if (CreateWindowRecords() != 0) return 0;
  WindowRecord& w0 = *g_Windows[0];
  w0.mWidth = width;
  w0.mHeight = height;
  InitWindowRecord(w0, title);
  g_ClientWidth = g_ViewWidth = width;
  g_ClientHeight = g_ViewHeight = height;
  if (CreateMainWindow(w0, className, title) != 1) return 0;
  g_WindowIds[0] = 0;
  w0.mCloseMode = 3;
  plat::ShowWindow(w0.mWindow, true);
  return 1;
}
