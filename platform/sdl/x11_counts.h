// Counts of what the Xlib helpers asked of the server and how their waits for the window manager ended, for the
// tests that hold the SDL backend to asking only when it must and to waiting no longer than the window manager takes.
#pragma once

#include <cstdint>

namespace plat {

// Round trips that asked the server where the pointer is and which buttons are down.
uint64_t X11PointerQueries();
// Restack requests sent (a raise, a lower, each step of a plan to put a window below another).
uint64_t X11RestacksSent();
// Returns from full screen whose wait for the window manager ran to its limit (no answer came).
uint64_t X11FramedWaitTimeouts();

}  // namespace plat
