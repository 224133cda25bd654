// An event sent to a window that was just destroyed (SDL wakes its event wait that way) must not end the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "tests/support/display_required.h"

// Xlib's macros (None, CursorShape, ...) come last, after every header that uses those names.
#include <X11/Xlib.h>

namespace {

TEST(DisplayLateWake, AnEventSentToAGoneWindowIsIgnored) {
  std::string why;
  auto sdl = plat::MakeSdlBackend(&why);
  if (!sdl) QV_DISPLAY_MISSING("no display: " << why);
  plat::InstallBackend(std::move(sdl));
  // Xlib's error handler serves every connection of the process, so a connection of the test's own shows it.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 30, 0, 0, 0);
  XDestroyWindow(display, gone);
  XSync(display, False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = gone;
  event.xclient.format = 32;
  XSendEvent(display, gone, False, NoEventMask, &event);
  XSync(display, False);  // the BadWindow error comes back here; Xlib's default handler would exit
  XCloseDisplay(display);
  plat::InstallHeadlessForTests();  // ends SDL
}

// SDL started while it already runs hands X errors to the handler that was in place when it started, ours, and ours
// handed them back to SDL's: an error went round between the two until the stack overflowed (without the sanitizer,
// a process spinning in the handler). It must end the program at once, naming the error.
TEST(DisplayLateWake, AnErrorEndsTheProgramAlsoWhenSdlStartedTwice) {
  Display* probe = XOpenDisplay(nullptr);
  if (!probe) QV_DISPLAY_MISSING("no display");
  XCloseDisplay(probe);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string why;
        auto first = plat::MakeSdlBackend(&why);
        auto second = plat::MakeSdlBackend(&why);
        Display* display = XOpenDisplay(nullptr);
        // A read of the root window reaching off the screen is a BadMatch that nobody may ignore.
        XGetImage(display, DefaultRootWindow(display), 0, 0, 100000, 10, AllPlanes, ZPixmap);
        XSync(display, False);
        std::exit(3);  // the error was swallowed
      },
      testing::ExitedWithCode(1), "X error: BadMatch");
}

}  // namespace
