// The SDL2 backend's presentation of composed frames in the window's own surface.
#include <SDL.h>

#include <cstring>

#include "platform/sdl/sdl_backend_class.h"

namespace plat {

void SdlBackend::PresentPixels(WindowHandle hwnd, const PresentBlit& blit) {
  OnUi([&] { Present(hwnd, blit); });
}

// The frames come composed and scaled by the engine, so they go straight into the window's own surface (shared
// memory on X11) and only the part that changed is sent to the screen; no GPU context is made for them. The
// surface keeps what it shows between transfers.
void SdlBackend::Present(WindowHandle hwnd, const PresentBlit& b) {
  SDL_Window* window = WindowOf(hwnd);
  if (!window) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface || surface->w < 1 || surface->h < 1) return;
  SdlWindow* sw = Find(hwnd);
  const int top = sw ? StripTop(*sw) : 0;
  const SDL_Rect all{0, top, surface->w, surface->h - top};
  if (b.eraseFirst) SDL_FillRect(surface, &all, SDL_MapRGB(surface->format, 0, 0, 0));
  const bool inside = b.pixels && b.srcWidth > 0 && b.srcHeight > 0 && b.dstWidth > 0 && b.dstHeight > 0 &&
                      b.srcX >= 0 && b.srcY >= 0 && b.srcX + b.srcWidth <= b.width &&
                      b.srcY + b.srcHeight <= b.height;
  SDL_Rect dst{b.dstX, b.dstY + top, b.dstWidth, b.dstHeight};
  SDL_Rect shown{0, 0, 0, 0};
  if (inside && SDL_IntersectRect(&dst, &all, &shown)) {
    if (!CopyOneToOne(surface, b, shown, top)) BlitScaled(surface, b, dst);
  }
  // The strip is drawn again when the surface was made again (a new size) or the picture ran over it.
  if (sw && (top > 0 || sw->stripShown) && (b.eraseFirst || sw->stripShown || surface != sw->stripSurface))
    DrawStrip(*sw);
  if (b.eraseFirst) {
    SDL_UpdateWindowSurface(window);
  } else if (shown.w > 0 && shown.h > 0) {
    SDL_UpdateWindowSurfaceRects(window, &shown, 1);
  }
}

// Same size and a 32-bit surface with our byte order: rows are copied as they are. False when it does not apply.
bool SdlBackend::CopyOneToOne(SDL_Surface* surface, const PresentBlit& b, const SDL_Rect& shown, int top) {
  const uint32_t f = surface->format->format;
  if (b.srcWidth != b.dstWidth || b.srcHeight != b.dstHeight) return false;
  if (f != SDL_PIXELFORMAT_ARGB8888 && f != SDL_PIXELFORMAT_RGB888) return false;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  const int sx = b.srcX + (shown.x - b.dstX), sy = b.srcY + (shown.y - top - b.dstY);
  const size_t rowBytes = static_cast<size_t>(shown.w) * 4;
  for (int y = 0; y < shown.h; ++y) {
    const uint8_t* from = b.pixels + static_cast<size_t>(sy + y) * b.pitch + static_cast<size_t>(sx) * 4;
    uint8_t* to = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(shown.y + y) * surface->pitch +
                  static_cast<size_t>(shown.x) * 4;
    std::memcpy(to, from, rowBytes);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return true;
}

// Any other case (a stretch, another surface format): SDL converts and stretches (nearest).
void SdlBackend::BlitScaled(SDL_Surface* surface, const PresentBlit& b, SDL_Rect dst) {
  const uint8_t* first = b.pixels + static_cast<size_t>(b.srcY) * b.pitch + static_cast<size_t>(b.srcX) * 4;
  SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(first), b.srcWidth, b.srcHeight, 32,
                                                         b.pitch, SDL_PIXELFORMAT_ARGB8888);
  if (!from) return;
  SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
  SDL_BlitScaled(from, nullptr, surface, &dst);
  SDL_FreeSurface(from);
}

}  // namespace plat
