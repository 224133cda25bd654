// The X error traps of one thread, on two connections to the test's display: which trap an error of a display goes
// to while traps nest, end in any order, or were made without a display.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sdl/sdl_x11.h"
#include "tests/support/display_required.h"

namespace {

using plat::X11ErrorTrap;

struct Connections {
  Display* a = XOpenDisplay(nullptr);
  Display* b = XOpenDisplay(nullptr);
  ~Connections() {
    if (a) XCloseDisplay(a);
    if (b) XCloseDisplay(b);
  }
};

TEST(X11ErrorTrap, AnErrorGoesToTheInnermostTrapOfItsDisplayThatIsStillSet) {
  Connections x;
  if (!x.a || !x.b) QV_DISPLAY_MISSING("no display");
  // Traps are made outer first; steps end one of them (by its number) or hand an error of a display to them.
  enum Kind { kError, kEnd };
  struct Step {
    Kind kind;
    int what;   // kError: 0 display a, 1 display b; kEnd: the trap
    int taker;  // kError: the trap that takes it, -1 none
  };
  const struct {
    const char* name;
    std::vector<int> displays;  // each trap's: 0 a, 1 b, -1 none
    std::vector<Step> steps;
  } cases[] = {
      {"nested on one display", {0, 0}, {{kError, 0, 1}, {kEnd, 1, 0}, {kError, 0, 0}, {kEnd, 0, 0}, {kError, 0, -1}}},
      {"ended out of order", {0, 0}, {{kEnd, 0, 0}, {kError, 0, 1}, {kEnd, 1, 0}, {kError, 0, -1}}},
      {"three, the middle one ended first", {0, 0, 0}, {{kEnd, 1, 0}, {kError, 0, 2}, {kEnd, 2, 0}, {kError, 0, 0}}},
      {"each display its own", {0, 1}, {{kError, 0, 0}, {kError, 1, 1}, {kEnd, 0, 0}, {kError, 0, -1}, {kError, 1, 1}}},
      {"made without a display", {-1}, {{kError, 0, -1}, {kError, 1, -1}}},
      {"without a display inside one with", {0, -1}, {{kError, 0, 0}, {kError, 1, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<X11ErrorTrap>> traps;
    for (int d : c.displays) traps.push_back(std::make_unique<X11ErrorTrap>(d < 0 ? nullptr : d == 0 ? x.a : x.b));
    std::vector<int> expected(traps.size(), 0);
    for (const Step& s : c.steps) {
      if (s.kind == kEnd) {
        EXPECT_EQ(traps[s.what]->End(), expected[s.what]) << "trap " << s.what;
        continue;
      }
      const std::string text = "error " + std::to_string(s.what);
      EXPECT_EQ(X11ErrorTrap::Take(s.what == 0 ? x.a : x.b, text.c_str()), s.taker >= 0);
      if (s.taker >= 0) ++expected[s.taker];
    }
    for (size_t i = 0; i < traps.size(); ++i) {
      EXPECT_EQ(traps[i]->End(), expected[i]) << "trap " << i;
      if (expected[i] > 0) {
        EXPECT_STRNE(traps[i]->FirstError(), "");
      }
    }
    // Gone in the order they were made: nothing of them may be left set.
    traps.clear();
    EXPECT_FALSE(X11ErrorTrap::Take(x.a, "after"));
    EXPECT_FALSE(X11ErrorTrap::Take(x.b, "after"));
  }
}

}  // namespace
