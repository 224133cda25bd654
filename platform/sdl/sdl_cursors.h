// The standard cursor shapes on SDL: the system's where SDL has them, two bitmaps of ours where it has not (the
// up arrow and the arrow with a question mark). UI thread.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/backend.h"

namespace plat {

// A new cursor of the shape (the caller frees it); null when the system cannot make it.
SDL_Cursor* MakeShapeCursor(CursorShape shape);
// A cursor of a B, G, R, A picture; null when the system cannot make it.
SDL_Cursor* MakeImageCursor(const uint8_t* bgra, int width, int height, int hotX, int hotY);

// The 32 x 32 B, G, R, A pictures of our own shapes (kUpArrow, kHelp) and their hot spots.
std::vector<uint8_t> OwnCursorPicture(CursorShape shape, int& hotX, int& hotY);

}  // namespace plat
