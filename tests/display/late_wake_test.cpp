// An event sent to a window that was just destroyed (SDL wakes its event wait that way) must not end the program.
#include <gtest/gtest.h>

#include "platform/backend.h"
#include "platform/headless/headless.h"

// Xlib's macros (None, CursorShape, ...) come last, after every header that uses those names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

TEST(DisplayLateWake, AnEventSentToAGoneWindowIsIgnored) {
  std::string why;
  auto sdl = plat::MakeSdlBackend(&why);
  if (!sdl) GTEST_SKIP() << "no display: " << why;
  plat::InstallBackend(std::move(sdl));
  SDL_Window* window = SDL_CreateWindow("qvrun late wake test", 0, 0, 40, 30, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
  if (info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not an X11 window";
  Display* display = info.info.x11.display;
  const Window gone = info.info.x11.window;
  SDL_DestroyWindow(window);
  XSync(display, False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = gone;
  event.xclient.format = 32;
  XSendEvent(display, gone, False, NoEventMask, &event);
  XSync(display, False);  // the BadWindow error comes back here; Xlib's default handler would exit
  SUCCEED();
  plat::InstallHeadlessForTests();  // ends SDL
}

}  // namespace
