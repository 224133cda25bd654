// The display modes' arithmetic, apart from any window: sizing limits, the aspect-keeping client size, the full-
// screen view, the monitor under a window and the placing of child windows over the picture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window.h"

struct Size32 {
  int32_t width = 0, height = 0;
};

// The client of the logical aspect that the size message gives for a wanted client (each side first limited to
// the desktop): the narrower side decides, the other is computed in floating point, rounded half up.
Size32 AspectClientSize(Size32 wanted, Size32 logical, Size32 desktop);
// The full-screen view: the largest size of the logical aspect that fits the monitor, rounded as above, and its
// offsets (centred).
void FullScreenView(Size32 logical, Size32 monitor, Size32& view, int32_t& offsetX, int32_t& offsetY);
// The smallest and largest outer sizes of window 0 while it is sized by hand (frame = the outer size less the
// client): the largest holds the largest client of the logical aspect that fits `area`. False when the frame is
// unknown (negative): then nothing is set.
bool TrackingSizes(Size32 logical, Size32 area, Size32 frame, Size32& smallest, Size32& largest);
// The display whose bounds hold the point; 0 when none does.
int32_t MonitorAt(const std::vector<plat::ScreenRect>& displays, int x, int y);
// A rectangle of window 0's logical coordinates placed over the picture (the Flash host and the movie): scale
// sx, sy for the position, the view size for the size, offset by the picture's centring.
plat::ScreenRect FitChildRect(plat::ScreenRect logicalRect, double sx, double sy, Size32 client, Size32 view,
                              Size32 logical);
