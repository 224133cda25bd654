#include "platform/sdl/sdl_cursors.h"

#include <cstdlib>

namespace plat {
namespace {

constexpr int kSide = 32;

// Ink of our pictures: 'X' black, '.' white, anything else clear. Rows of the question mark drawn beside the arrow.
const char* const kQuestion[] = {
    " ..... ",  ".XXXXX.",  ".XX..XX.", " .. .XX.", "   .XX. ", "  .XX.  ",
    "  .XX.  ", "   ..   ", "  .XX.  ", "  .XX.  ", "   ..   ",
};

void Put(std::vector<uint8_t>& px, int x, int y, char c) {
  if (x < 0 || y < 0 || x >= kSide || y >= kSide) return;
  uint8_t* p = &px[(static_cast<size_t>(y) * kSide + x) * 4];
  const uint8_t v = c == 'X' ? 0 : 255;
  if (c != 'X' && c != '.') return;
  p[0] = p[1] = p[2] = v;
  p[3] = 255;
}

// A filled shape with a white rim: the rim first, one pixel around every ink pixel.
void DrawWithRim(std::vector<uint8_t>& px, const std::vector<std::pair<int, int>>& ink) {
  for (auto [x, y] : ink)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) Put(px, x + dx, y + dy, '.');
  for (auto [x, y] : ink) Put(px, x, y, 'X');
}

}  // namespace

std::vector<uint8_t> OwnCursorPicture(CursorShape shape, int& hotX, int& hotY) {
  std::vector<uint8_t> px(static_cast<size_t>(kSide) * kSide * 4, 0);
  std::vector<std::pair<int, int>> ink;
  if (shape == CursorShape::kUpArrow) {
    // A head of 9 rows over a stem of 3 pixels.
    for (int y = 1; y <= 9; ++y)
      for (int x = 16 - (y - 1); x <= 16 + (y - 1); ++x) ink.emplace_back(x, y);
    for (int y = 10; y <= 26; ++y)
      for (int x = 15; x <= 17; ++x) ink.emplace_back(x, y);
    DrawWithRim(px, ink);
    hotX = 16;
    hotY = 1;
    return px;
  }
  // The arrow: a right triangle with its point at the top left, and a question mark beside it.
  for (int y = 1; y <= 16; ++y)
    for (int x = 1; x <= y && x <= 11; ++x) ink.emplace_back(x, y);
  for (int y = 17; y <= 21; ++y) ink.emplace_back(5 + (y - 17) / 2, y), ink.emplace_back(6 + (y - 17) / 2, y);
  DrawWithRim(px, ink);
  for (int r = 0; r < static_cast<int>(sizeof kQuestion / sizeof kQuestion[0]); ++r)
    for (int c = 0; kQuestion[r][c]; ++c) Put(px, 15 + c, 3 + r, kQuestion[r][c]);
  hotX = 1;
  hotY = 1;
  return px;
}

SDL_Cursor* MakeImageCursor(const uint8_t* bgra, int width, int height, int hotX, int hotY) {
  if (!bgra || width < 1 || height < 1) return nullptr;
  // B, G, R, A bytes are ARGB8888 on a little-endian machine.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height, 32, width * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  SDL_Cursor* c = SDL_CreateColorCursor(s, hotX, hotY);
  SDL_FreeSurface(s);
  return c;
}

SDL_Cursor* MakeShapeCursor(CursorShape shape) {
  SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
  switch (shape) {
    case CursorShape::kUpArrow:
    case CursorShape::kHelp: {
      int hx = 0, hy = 0;
      const std::vector<uint8_t> px = OwnCursorPicture(shape, hx, hy);
      return MakeImageCursor(px.data(), kSide, kSide, hx, hy);
    }
    case CursorShape::kIBeam: id = SDL_SYSTEM_CURSOR_IBEAM; break;
    case CursorShape::kWait: id = SDL_SYSTEM_CURSOR_WAIT; break;
    case CursorShape::kCross: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case CursorShape::kSizeNwse: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    case CursorShape::kSizeNesw: id = SDL_SYSTEM_CURSOR_SIZENESW; break;
    case CursorShape::kSizeWe: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
    case CursorShape::kSizeNs: id = SDL_SYSTEM_CURSOR_SIZENS; break;
    case CursorShape::kSizeAll: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case CursorShape::kNo: id = SDL_SYSTEM_CURSOR_NO; break;
    case CursorShape::kHand: id = SDL_SYSTEM_CURSOR_HAND; break;
    case CursorShape::kAppStarting: id = SDL_SYSTEM_CURSOR_WAITARROW; break;
    default: break;
  }
  return SDL_CreateSystemCursor(id);
}

}  // namespace plat
