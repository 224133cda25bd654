// Helpers shared by the Xlib files of platform/sdl. X11 builds only.
#pragma once

#include <vector>

#include "platform/sdl/sdl_x11.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>

namespace plat {

// The display connection and X11 window of an SDL window; false when it is not an X11 window.
bool X11Of(SDL_Window* window, Display*& display, Window& xwindow);
// Whether a window manager runs that names `feature` among the EWMH features it supports.
bool WmSupports(Display* d, const char* feature);
// The 32-bit items of a window property (none when it is not set).
std::vector<long> LongProperty(Display* d, Window w, const char* name, Atom kind);
// Makes `w` a box of `owner` (0: none), as X11MarkAsBox does for an SDL window.
void X11MarkAsBox(Display* d, Window w, Window owner);

}  // namespace plat
#endif
