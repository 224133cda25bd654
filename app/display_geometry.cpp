#include "app/display_geometry.h"

#include <algorithm>
#include <climits>

namespace {

double Aspect(Size32 logical) {
  const double a = logical.height ? static_cast<double>(logical.width) / logical.height : 1.0;
  return a > 0 ? a : 1.0;
}

}  // namespace

Size32 AspectClientSize(Size32 wanted, Size32 logical, Size32 desktop) {
  Size32 c{std::min(wanted.width, desktop.width), std::min(wanted.height, desktop.height)};
  const double aspect = Aspect(logical);
  if (c.height <= 0 || static_cast<double>(c.width) / c.height <= aspect)
    c.height = static_cast<int32_t>(c.width / aspect + 0.5);
  else
    c.width = static_cast<int32_t>(c.height * aspect + 0.5);
  return c;
}

void FullScreenView(Size32 logical, Size32 monitor, Size32& view, int32_t& offsetX, int32_t& offsetY) {
  view = AspectClientSize(monitor, logical, monitor);
  view.width = std::clamp(view.width, 1, std::max(monitor.width, 1));
  view.height = std::clamp(view.height, 1, std::max(monitor.height, 1));
  offsetX = (monitor.width - view.width) / 2;
  offsetY = (monitor.height - view.height) / 2;
}

bool TrackingSizes(Size32 logical, Size32 area, Size32 frame, Size32& smallest, Size32& largest) {
  if (frame.width < 0 || frame.height < 0) return false;
  const double aspect = Aspect(logical);
  const int32_t q = std::min(logical.width, logical.height) / 4;
  smallest = Size32{static_cast<int32_t>(q * aspect + frame.width), q + frame.height};
  // The largest client of that aspect that fits the area. A tall game is bounded by the area's height like a
  // wide one by its width: taking the smaller of the two fitting sides would hold it far below its own size.
  int32_t fitW, fitH;
  if (area.width / aspect <= area.height) {
    fitW = area.width;
    fitH = static_cast<int32_t>(area.width / aspect);
  } else {
    fitW = static_cast<int32_t>(area.height * aspect);
    fitH = area.height;
  }
  largest = Size32{fitW + frame.width, fitH + frame.height};
  return true;
}

int32_t MonitorAt(const std::vector<plat::ScreenRect>& displays, int x, int y) {
  for (size_t i = 0; i < displays.size(); ++i) {
    const plat::ScreenRect& r = displays[i];
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return static_cast<int32_t>(i);
  }
  return 0;
}

namespace {
// A double truncated toward zero into the int range (NaN gives 0).
int IntWithin(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}
}  // namespace

plat::ScreenRect FitChildRect(plat::ScreenRect rect, double sx, double sy, Size32 client, Size32 view, Size32 logical) {
  const double offX = (int64_t{client.width} - view.width) / 2;
  const double offY = (int64_t{client.height} - view.height) / 2;
  // The rectangle is a script's: worked in doubles and held inside the int range.
  plat::ScreenRect out;
  out.x = IntWithin(rect.x * sx + offX);
  out.y = IntWithin(rect.y * sy + offY);
  out.width = logical.width ? IntWithin(static_cast<double>(rect.width) * view.width / logical.width) : rect.width;
  out.height =
      logical.height ? IntWithin(static_cast<double>(rect.height) * view.height / logical.height) : rect.height;
  return out;
}
