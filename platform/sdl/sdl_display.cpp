/*
 * Tells whether SDL can show windows to a viewer: before video starts, from the display variables;
 * after, from the driver SDL picked.
 */
#include "platform/sdl/sdl_display.h"

#include <SDL.h>

#include <cstdlib>
#include <string_view>

namespace plat {

bool DisplayNamed(std::string* why) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable set to an empty string counts as unset.
  if ((x11 && *x11) || (wayland && *wayland)) return true;
  if (why) *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  return false;
}

bool SdlVideoShown(std::string* why) {
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string_view name = driver ? driver : "";
  // The offscreen and dummy drivers count as shown only when SDL_VIDEODRIVER names exactly the
  // driver in use.
  if (name != "offscreen" && name != "dummy") return true;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && name == asked) return true;
  if (why) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    *why = (x11 && *x11) ? std::string("DISPLAY=") + x11 : std::string();
    // Both set gives "DISPLAY=… and WAYLAND_DISPLAY=…".
    if (wayland && *wayland) *why += (why->empty() ? "" : " and ") + std::string("WAYLAND_DISPLAY=") + wayland;
    *why += " cannot be opened";
  }
  return false;
}

}  // namespace plat
