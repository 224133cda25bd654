// Window 0 made and shown at 640 x 480 with a flat grey picture presented in it, as the forms drawn over the picture
// expect to find it.
#pragma once

#include <cstdint>
#include <vector>

// Fills `picture` (kept by the caller while the window shows it) with `grey`; false when the window cannot be made.
bool ShowFlatMainWindow(std::vector<uint8_t>& picture, uint8_t grey);
