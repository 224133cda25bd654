#include "render/present.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "base/pixel_alloc.h"
#include "core/errors.h"
#include "core/settings_values.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "pixels/present_scale.h"
#include "platform/backend.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "plugins/movie_player.h"
#include "render/reset_for_tests.h"
#include "script/engine_config.h"

uint8_t g_SmoothScaling = 1;
const StartValues kStart(RenderStartValues(), g_SmoothScaling);

namespace {

// The presentation state of a window; its frame lives in the hand-over slots.
struct Slot {
  std::atomic<bool> blackShown{false};  // the client area shows black and nothing was presented since
  // The view buffer of a sub-window (window 0 uses g_ViewBuffer). UI thread only.
  uint8_t* buffer = nullptr;
  int32_t bufferWidth = 0, bufferHeight = 0;
};

std::array<Slot, kWindowCount> g_slots;

Slot* SlotOf(int index) { return index >= 0 && index < kWindowCount ? &g_slots[static_cast<size_t>(index)] : nullptr; }

// A view buffer of at least width x height pixels: g_ViewBuffer for window 0, the slot's own for a sub-window.
// Null after the error was reported.
uint8_t* ViewBufferFor(int index, int32_t width, int32_t height) {
  const int64_t need = static_cast<int64_t>(width) * height;
  if (index == 0) {
    if (!g_ViewBuffer || static_cast<int64_t>(g_ViewBufferWidth) * (g_ViewBufferHeight + 1) < need) {
      if (AllocViewBuffer(width, height) != 0) return nullptr;
    }
    return g_ViewBuffer;
  }
  Slot& s = g_slots[static_cast<size_t>(index)];
  if (s.buffer && s.bufferWidth == width && s.bufferHeight == height) return s.buffer;
  FreeZeroed(s.buffer);
  s.buffer = nullptr;
  s.bufferWidth = s.bufferHeight = 0;
  if (width > 8192 || height > 8192) {
    ShowMessageBox(nullptr, "ＣＧサイズが大きすぎます。X=%d, Y=%d", width, height);
    ReportError(kErrOutOfMemory, true);
    return nullptr;
  }
  s.buffer = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(width) * 4 * (static_cast<size_t>(height) + 1) + 4));
  if (!s.buffer) {
    ReportErrorF(kErrFileNoMemory, true, "frame buffer");
    return nullptr;
  }
  s.bufferWidth = width;
  s.bufferHeight = height;
  return s.buffer;
}

// Scales the whole picture into the view buffer, bilinear when `smooth`, else nearest.
int ScaleToView(uint8_t* buffer, const WindowFrame& f, int32_t viewW, int32_t viewH, bool smooth) {
  if (!smooth)
    return StretchNearestThreaded(buffer, f.pixels, 0, 0, f.width - 1, f.height - 1, f.width, f.height, viewW, viewH);
  const int32_t x1 = (f.width - 1) * 100, y1 = (f.height - 1) * 100;
  if (g_ThreadedFrameMode)  // the frame thread may be using the workers
    return StretchBilinearPresent(buffer, f.pixels, 0, 0, x1, y1, f.width, f.height, viewW * 100, viewH * 100);
  if (!g_AllowSse) return StretchBilinear(buffer, f.pixels, 0, 0, x1, y1, f.width, f.height, viewW * 100, viewH * 100);
  return StretchBilinearThreaded(buffer, f.pixels, 0, 0, x1, y1, f.width, f.height, viewW * 100, viewH * 100);
}

void Transfer(WindowRecord& r, const uint8_t* pixels, int32_t width, int32_t height, int32_t sx, int32_t sy, int32_t sw,
              int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh, bool erase) {
  plat::PresentBlit b;
  b.pixels = pixels;
  b.width = width;
  b.height = height;
  b.pitch = width * 4;
  b.srcX = sx;
  b.srcY = sy;
  b.srcWidth = sw;
  b.srcHeight = sh;
  b.dstX = dx;
  b.dstY = dy;
  b.dstWidth = dw;
  b.dstHeight = dh;
  b.eraseFirst = erase;
  plat::GetBackend().PresentPixels(r.mWindow, b);
  if (Slot* s = SlotOf(r.mIndex)) s->blackShown = false;
  // A playing movie stays on top of the game's picture.
  if (r.mIndex == 0) RepaintMovieFrame();
}

// Scales into the view buffer and transfers it 1:1 at (x, y).
void PresentScaled(WindowRecord& r, const WindowFrame& f, int32_t viewW, int32_t viewH, int32_t x, int32_t y,
                   bool smooth, bool erase) {
  uint8_t* buffer = ViewBufferFor(r.mIndex, viewW, viewH);
  if (!buffer) return;
  r.mBitmapInfo.width = viewW;
  r.mBitmapInfo.height = -viewH;
  if (ScaleToView(buffer, f, viewW, viewH, smooth) != 0) return;
  Transfer(r, buffer, viewW, viewH, 0, 0, viewW, viewH, x, y, viewW, viewH, erase);
}

PresentOverlay g_overlay = nullptr;
const StartValues kOverlayStart(RenderStartValues(), g_overlay);

void DrawOverlay(WindowRecord& r) {
  if (r.mIndex == 0 && g_overlay) g_overlay(r);
}

void PaintBlackNow(WindowRecord& r) {
  static const uint8_t kBlack[4] = {0, 0, 0, 0};
  int cw = 0, ch = 0;
  if (!plat::GetClientSize(r.mWindow, cw, ch)) cw = r.mWidth, ch = r.mHeight;
  Transfer(r, kBlack, 1, 1, 0, 0, 1, 1, 0, 0, cw, ch, true);
  if (Slot* s = SlotOf(r.mIndex)) s->blackShown = true;
  DrawOverlay(r);
}

void PresentFrameOnly(WindowRecord& r, const WindowFrame& f);

}  // namespace

void SetPresentOverlay(PresentOverlay overlay) { g_overlay = overlay; }

void PresentFrame(WindowRecord& r, const WindowFrame& f) {
  if (AbortRequested() || !r.mWindow || !f.pixels || f.width < 1 || f.height < 1) return;
  PresentFrameOnly(r, f);
  DrawOverlay(r);
}

namespace {

void PresentFrameOnly(WindowRecord& r, const WindowFrame& f) {
  if (AbortRequested() || !r.mWindow || !f.pixels || f.width < 1 || f.height < 1) return;
  // The changed part, kept inside the picture.
  const int64_t left = std::max<int64_t>(f.dirtyLeft, 0), top = std::max<int64_t>(f.dirtyTop, 0);
  const int64_t right = std::min<int64_t>(f.dirtyRight, f.width - 1);
  const int64_t bottom = std::min<int64_t>(f.dirtyBottom, f.height - 1);
  if (right < left || bottom < top) return;
  const bool main = r.mIndex == 0;
  // A sub-window shows its picture in its own client area, which is its view.
  int32_t viewW = g_ViewWidth, viewH = g_ViewHeight, clientW = g_ClientWidth, clientH = g_ClientHeight;
  if (!main) {
    int cw = 0, ch = 0;
    if (!plat::GetClientSize(r.mWindow, cw, ch)) cw = r.mWidth, ch = r.mHeight;
    viewW = clientW = cw;
    viewH = clientH = ch;
  }
  if (viewW < 1 || viewH < 1) return;
  r.mBitmapInfo.width = f.width;
  r.mBitmapInfo.height = -f.height;

  if (main && (g_FullScreen || g_WindowMaximized)) {
    g_ViewOffsetX = (clientW - viewW) / 2;
    g_ViewOffsetY = (clientH - viewH) / 2;
    const bool maximisedWindow = g_WindowMaximized && !g_FullScreen;
    const bool bars = viewW < clientW || viewH < clientH;
    if ((g_ScaleMode != 0 && g_SmoothScaling) || maximisedWindow) {
      PresentScaled(r, f, viewW, viewH, g_ViewOffsetX, g_ViewOffsetY, true, bars);  // a maximised window: always smooth
    } else if (g_ScaleMode != 0) {
      PresentScaled(r, f, viewW, viewH, g_ViewOffsetX, g_ViewOffsetY, false, bars);
    } else {
      // The screen stretches the picture itself (nearest).
      Transfer(r, f.pixels, f.width, f.height, 0, 0, f.width, f.height, g_ViewOffsetX, g_ViewOffsetY, viewW, viewH,
               bars);
    }
    return;
  }
  int32_t offX = 0, offY = 0;
  if (main) g_ViewOffsetX = g_ViewOffsetY = 0;
  if (!main || f.width != viewW || f.height != viewH) {
    PresentScaled(r, f, viewW, viewH, offX + f.x, offY + f.y, g_SmoothScaling != 0, false);
    return;
  }
  // Main window, picture and view of one size: only the changed part goes out, 1:1.
  const int32_t l = static_cast<int32_t>(left), t = static_cast<int32_t>(top);
  const int32_t w = static_cast<int32_t>(right - left + 1), h = static_cast<int32_t>(bottom - top + 1);
  Transfer(r, f.pixels, f.width, f.height, l, t, w, h, offX + f.x + l, offY + f.y + t, w, h, false);
}

}  // namespace

void PresentWindow(WindowRecord& record, PaintScope scope) {
  Slot* s = SlotOf(record.mIndex);
  if (!s || !record.mWindow) return;
  if (!plat::OnUiThread()) {
    plat::PostMessage(record.mWindow, plat::WM_PAINT,
                      scope == PaintScope::kWhole ? plat::kPaintWhole : plat::kPaintChangedPart);
    return;
  }
  std::unique_lock<std::recursive_mutex> lk(FrameHandOverLock());
  // After black, the client area holds nothing of the frame.
  if (scope == PaintScope::kWhole || s->blackShown.load()) MarkWindowFrameUnpresented(record.mIndex);
  WindowFrame f;
  if (!TakeUnpresentedFrame(record.mIndex, f)) {
    lk.unlock();
    PaintBlackNow(record);
    return;
  }
  if (f.dirtyRight < f.dirtyLeft || f.dirtyBottom < f.dirtyTop) return;  // the screen shows it all already
  PresentFrame(record, f);
}

void PaintWindowBlack(WindowRecord& record) {
  Slot* s = SlotOf(record.mIndex);
  if (!s || !record.mWindow || s->blackShown.load()) return;
  if (!plat::OnUiThread()) {
    plat::PostMessage(record.mWindow, plat::WM_PAINT);
    return;
  }
  PaintBlackNow(record);
}

void ReleaseWindowPresentation(int index) {
  Slot* s = SlotOf(index);
  if (!s) return;
  s->blackShown = false;
  if (index == 0) return;
  FreeZeroed(s->buffer);
  s->buffer = nullptr;
  s->bufferWidth = s->bufferHeight = 0;
}

void ResetPresentationForTests() {
  ResetWindowFramesForTests();
  for (size_t i = 0; i < g_slots.size(); ++i) {
    Slot& s = g_slots[i];
    s.blackShown = false;
    if (i > 0) {
      FreeZeroed(s.buffer);
      s.buffer = nullptr;
      s.bufferWidth = s.bufferHeight = 0;
    }
  }
}
