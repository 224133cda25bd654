/*
 * Sets up window 0 for the display tests the way start-up does, and installs the SDL backend only
 * when its first display is 1280 x 720; the display tests that use both install the backend before
 * opening the window.
 */
#include "tests/display/display_window.h"

#include <vector>

#include "app/main_window.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "platform/backend.h"
#include "platform/window.h"

int OpenTestGameWindow(int width, int height, const char* className, const char* title) {
  // A nonzero result from CreateWindowRecords is a failure, reported as 0 before anything is
  // opened.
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

bool InstallDisplayTestBackend(std::string& why) {
  auto sdl = plat::MakeSdlBackend(&why);
  if (!sdl) {
    why = "no display: " + why;
    return false;
  }
  const std::vector<plat::ScreenRect> displays = sdl->GetDisplays();
  // Only the first display is checked, so an extra monitor of another size does not cause a skip.
  if (displays.empty() || displays[0].width != 1280 || displays[0].height != 720) {
    why = "the screen is not 1280 x 720";
    return false;
  }
  plat::InstallBackend(std::move(sdl));
  plat::SetDialogEcho(false);
  plat::ResetWindowsForTests();
  return true;
}
