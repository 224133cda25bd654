// Choosing the SDL backend: a display that is not named, or named but gone, is refused with the reason (the caller
// then runs headless and says why), and a driver that shows nothing is taken only when SDL_VIDEODRIVER asks for it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/headless/headless.h"

namespace {

void SetOrUnset(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST(SdlBackendChoice, AMissingOrGoneDisplayIsRefusedWithTheReason) {
  struct Case {
    const char* display;
    const char* driver;  // SDL_VIDEODRIVER
    bool made;
    const char* reason;  // a part of the reason when refused
  };
  const Case cases[] = {
      {nullptr, nullptr, false, "neither DISPLAY nor WAYLAND_DISPLAY"},
      {":8763", nullptr, false, "DISPLAY=:8763"},  // no server answers there
      {":8763", "offscreen", true, ""},            // asked for: tests and screenshots use it
  };
  unsetenv("WAYLAND_DISPLAY");
  for (const Case& c : cases) {
    SetOrUnset("DISPLAY", c.display);
    SetOrUnset("SDL_VIDEODRIVER", c.driver);
    std::string why;
    std::unique_ptr<plat::Backend> sdl = plat::MakeSdlBackend(&why);
    const std::string where = std::string(c.display ? c.display : "(unset)") + " " + (c.driver ? c.driver : "");
    EXPECT_EQ(sdl != nullptr, c.made) << where << ": " << why;
    if (!c.made) {
      EXPECT_NE(why.find(c.reason), std::string::npos) << where << ": " << why;
    }
  }
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  plat::InstallBackend(plat::MakeHeadlessBackend());
}

}  // namespace
