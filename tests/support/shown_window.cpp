/*
 * Sets up window 0 at 640 x 480, creates it, then publishes and presents one frame in which every
 * byte is `grey`.
 */
#include "tests/support/shown_window.h"

#include "app/main_window.h"
#include "core/view_state.h"
#include "core/window_frames.h"
#include "core/window_record.h"
#include "render/present.h"

bool ShowFlatMainWindow(std::vector<uint8_t>& picture, uint8_t grey) {
  WindowRecord& w0 = *g_Windows[0];
  InitWindowRecord(w0, "Game");
  if (AllocViewBuffer(640, 480) != 0) return false;
  g_ClientWidth = g_ViewWidth = 640;
  g_ClientHeight = g_ViewHeight = 480;
  if (CreateMainWindow(w0, "game", "Game") != 1) return false;
  g_WindowIds[0] = 0;
  // 640 * 480 * 4 = 1,228,800 bytes. The frame points into this buffer, and its dirty right and
  // bottom are the last column and row, so the whole picture is covered.
  picture.assign(640 * 480 * 4, grey);
  WindowFrame f;
  f.pixels = picture.data();
  f.width = 640;
  f.height = 480;
  f.dirtyRight = 639;
  f.dirtyBottom = 479;
  PublishWindowFrame(0, f);
  PresentWindow(w0);
  return true;
}
