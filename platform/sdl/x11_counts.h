// Counts of what the Xlib helpers asked of the server, for the tests that hold the SDL backend to asking only when
// it must.
#pragma once

#include <cstdint>

namespace plat {

// Round trips that asked the server where the pointer is and which buttons are down.
uint64_t X11PointerQueries();

}  // namespace plat
