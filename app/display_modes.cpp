#include "app/display_modes.h"

#include <algorithm>

#include "app/display_geometry.h"
#include "app/menu_bar.h"
#include "app/reset_for_tests.h"
#include "core/errors.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "core/settings_values.h"
#include "core/window_record.h"
#include "core/window_state.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "graphics/system_objects.h"
#include "platform/backend.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "plugins/plugin_table.h"
#include "render/present.h"
#include "script/flash_host.h"
#include "sound/commands/movie_commands.h"

namespace {
uint8_t g_SizeCorrectionSent = 0;  // the last size message was answered with an aspect correction
const StartValues kStart(AppStartValues(), g_SizeCorrectionSent);
// The windows' screen layers, owned here for the whole run (a closed sub-window keeps its layer for the next
// opening).
std::array<LayerRecord*, kWindowCount> g_ScreenLayers{};
}  // namespace

int CreateWindowScreenLayer(int index, int32_t width, int32_t height) {
  if (index < 0 || index >= kWindowCount || !g_Windows[static_cast<size_t>(index)]) return 1;
  // The picture first: when it cannot be made, the old one stays.
  uint8_t* block = AllocPixelBlock(width, height);
  if (!block) return 1;
  LayerRecord*& layer = g_ScreenLayers[static_cast<size_t>(index)];
  if (!layer) layer = AllocLayerRecord();
  if (!layer) {
    FreePixelBlock(block);
    return 1;
  }
  AttachCgPixels(layer, block, width, height);
  g_Windows[static_cast<size_t>(index)]->mScreenLayer = layer;
  return 0;
}

void ReleaseWindowScreenLayers() {
  for (size_t i = 0; i < g_ScreenLayers.size(); ++i) {
    if (g_Windows[i]) g_Windows[i]->mScreenLayer = nullptr;
    DestroyLayerRecord(g_ScreenLayers[i]);
    g_ScreenLayers[i] = nullptr;
  }
}

void OnMainWindowSized(uint32_t sizeKind, int32_t width, int32_t height) {
  if (sizeKind == plat::SIZE_MINIMIZED || width < 1 || height < 1 || g_FullScreen) return;
  WindowRecord* w0 = g_Windows[0];
  int32_t viewW = width, viewH = height;
  if (sizeKind == plat::SIZE_MAXIMIZED) {
    // The window manager maximised the window by itself (its button, a double click on the title) while the
    // scripts forbid maximising: undone, as the system command would have been refused.
    if (w0 && !w0->mCanMaximize && !g_WindowMaximized && w0->mWindow) {
      plat::SetShowState(w0->mWindow, plat::ShowState::kRestore);
      return;
    }
    g_WindowMaximized = 1;
    g_RestorePending = 0;
    if (w0) FitViewToClient(w0->mWidth, w0->mHeight, width, height, viewW, viewH);
  } else if (g_WindowMaximized || g_RestorePending) {
    g_WindowMaximized = 0;
    g_RestorePending = 0;
  } else if (w0 && w0->mWidth > 0 && w0->mHeight > 0) {
    const Size32 desktop{g_DesktopWidth > 0 ? g_DesktopWidth : width, g_DesktopHeight > 0 ? g_DesktopHeight : height};
    const Size32 want = AspectClientSize(Size32{width, height}, Size32{w0->mWidth, w0->mHeight}, desktop);
    const bool off = want.width != width || want.height != height;
    if (off && !g_SizeCorrectionSent && want.width > 0 && want.height > 0 && w0->mWindow) {
      // Corrected once; the size message of the correction brings the new size.
      g_SizeCorrectionSent = 1;
      plat::SetClientSize(w0->mWindow, want.width, want.height);
    } else {
      g_SizeCorrectionSent = 0;
    }
    if (off) FitViewToClient(w0->mWidth, w0->mHeight, width, height, viewW, viewH);
  }
  g_ClientWidth = width;
  g_ClientHeight = height;
  g_ViewOffsetX = (width - viewW) / 2;
  g_ViewOffsetY = (height - viewH) / 2;
  if (viewW != g_ViewWidth || viewH != g_ViewHeight || !g_ViewBuffer) {
    g_ViewWidth = viewW;
    g_ViewHeight = viewH;
    AllocViewBuffer(viewW, viewH);
  }
  const int32_t lw = w0 ? w0->mWidth : 0, lh = w0 ? w0->mHeight : 0;
  const double sx = lw ? static_cast<double>(width) / lw : 1.0;
  const double sy = lh ? static_cast<double>(height) / lh : 1.0;
  FitFlashHostWindow(sx, sy);
  FitMovieWindow(sx, sy);
}

namespace {
plat::ScreenRect FitOverPicture(int32_t x, int32_t y, int32_t w, int32_t h, double sx, double sy) {
  const WindowRecord* w0 = g_Windows[0];
  return FitChildRect(plat::ScreenRect{x, y, w, h}, sx, sy, Size32{g_ClientWidth, g_ClientHeight},
                      Size32{g_ViewWidth, g_ViewHeight}, Size32{w0 ? w0->mWidth : 0, w0 ? w0->mHeight : 0});
}
}  // namespace

int FitFlashHostWindow(double sx, double sy) {
  if (!g_FlashHost.window) return 0;
  MoveFlashHostWindow(FitOverPicture(g_FlashHost.x, g_FlashHost.y, g_FlashHost.width, g_FlashHost.height, sx, sy));
  return 0;
}

int FitMovieWindow(double sx, double sy) {
  if (!g_MoviePlaying || !g_Plugins.qvmov.reposition) return 0;
  const plat::ScreenRect r =
      FitOverPicture(g_MovieState.x, g_MovieState.y, g_MovieState.width, g_MovieState.height, sx, sy);
  g_Plugins.qvmov.reposition(r.x, r.y, r.width, r.height);
  return 0;
}

void ApplySizeLimits() {
  WindowRecord* w0 = g_Windows[0];
  if (!w0 || !w0->mWindow || g_FullScreen || g_WindowMaximized) return;
  Size32 smallest, largest;
  Size32 area{g_DesktopWidth, g_DesktopHeight};
  if (area.width < 1 || area.height < 1) return;
  // The work area (the monitor less its panels) bounds the window when it lies on the window's monitor.
  const plat::ScreenRect work = plat::GetBackend().GetWorkArea();
  if (work.width > 0 && work.height > 0 && g_MonitorRect[2] > 0 && g_MonitorRect[3] > 0 && work.x >= g_MonitorRect[0] &&
      work.y >= g_MonitorRect[1] && work.x + work.width <= g_MonitorRect[0] + g_MonitorRect[2] &&
      work.y + work.height <= g_MonitorRect[1] + g_MonitorRect[3]) {
    area.width = std::min(area.width, work.width);
    area.height = std::min(area.height, work.height);
  }
  // SDL sizes the client area: the frame is not part of the limits.
  if (!TrackingSizes(Size32{w0->mWidth, w0->mHeight}, area, Size32{0, 0}, smallest, largest)) return;
  plat::SetSizeLimits(w0->mWindow, smallest.width, smallest.height, largest.width, largest.height);
}

void ApplyScreenSaverSwitch() { plat::GetBackend().SetScreenSaverAllowed(!g_BlockScreenSaver || g_ScreenSaverMode); }

int ResizeFrameBuffers(int32_t clientW, int32_t clientH) {
  WindowRecord* w0 = g_Windows[0];
  Size32 view{clientW, clientH};
  int32_t offX = 0, offY = 0;
  if (w0) FullScreenView(Size32{w0->mWidth, w0->mHeight}, Size32{clientW, clientH}, view, offX, offY);
  if (AllocViewBuffer(view.width, view.height) != 0) return -1;
  g_ClientWidth = clientW;
  g_ClientHeight = clientH;
  g_ViewWidth = view.width;
  g_ViewHeight = view.height;
  g_ViewOffsetX = offX;
  g_ViewOffsetY = offY;
  return 0;
}

int ChangeLogicalSize(WindowRecord& record, int32_t w, int32_t h) {
  if (record.mWindow && CreateWindowScreenLayer(record.mIndex, w, h) != 0) return -1;
  if (record.mIndex != 0) {
    record.mWidth = w;
    record.mHeight = h;
    record.mRect[0] = record.mRect[1] = 0;
    record.mRect[2] = w;
    record.mRect[3] = h;
    if (record.mWindow) plat::SetClientSize(record.mWindow, w, h);
    return 0;
  }
  // The new pictures first: when one cannot be made, the old size stays.
  if (ResizeScreenObjects(w, h) != 0) return -1;
  record.mWidth = w;
  record.mHeight = h;
  record.mRect[0] = record.mRect[1] = 0;
  record.mRect[2] = w;
  record.mRect[3] = h;
  if (g_FullScreen || g_WindowMaximized) {
    if (ResizeFrameBuffers(g_ClientWidth, g_ClientHeight) != 0) return -1;
    PaintWindowBlack(record);
  } else {
    if (AllocViewBuffer(w, h) != 0) return -1;
    g_ClientWidth = g_ViewWidth = w;
    g_ClientHeight = g_ViewHeight = h;
    g_ViewOffsetX = g_ViewOffsetY = 0;
    if (record.mWindow) plat::SetClientSize(record.mWindow, w, h);
  }
  if (g_UseD3D) g_DeviceResetRequested = 1;
  ApplySizeLimits();
  return 0;
}

namespace {

constexpr uint32_t kErrModeRefused = 105210;
plat::ScreenRect g_WindowedClient;  // window 0's client before full screen
const StartValues kWindowedStart(AppStartValues(), g_WindowedClient);

}  // namespace

void UpdateMonitor() {
  WindowRecord* w0 = g_Windows[0];
  plat::ScreenRect c;
  if (!w0 || !w0->mWindow || !plat::GetWindowRect(w0->mWindow, c)) return;
  const std::vector<plat::ScreenRect> displays = plat::GetBackend().GetDisplays();
  if (displays.empty()) return;
  const int32_t n = MonitorAt(displays, c.x + c.width / 2, c.y + c.height / 2);
  const plat::ScreenRect& d = displays[static_cast<size_t>(n)];
  if (d.width < 1 || d.height < 1) return;
  g_MonitorNumber = n;
  g_MonitorRect[0] = d.x;
  g_MonitorRect[1] = d.y;
  g_MonitorRect[2] = d.width;
  g_MonitorRect[3] = d.height;
}

void OnMainWindowMoved() {
  const int32_t before = g_MonitorNumber;
  UpdateMonitor();
  if (g_MonitorRect[2] > 0 && g_MonitorRect[3] > 0) {
    g_DesktopWidth = g_MonitorRect[2];
    g_DesktopHeight = g_MonitorRect[3];
  }
  if (g_MonitorNumber != before && g_UseD3D && !g_FullScreen && !g_WindowMaximized) g_DeviceResetRequested = 1;
  ApplySizeLimits();
}

int SetScreenMode(int mode) {
  WindowRecord* w0 = g_Windows[0];
  if ((mode != 0 && mode != 1) || mode == g_FullScreen || !w0 || !w0->mWindow) return 0;
  if (mode == 1) {
    plat::ScreenRect windowed;
    if (!plat::GetClientRect(w0->mWindow, windowed)) return 0;
    UpdateMonitor();
    g_FullScreen = 1;  // the size messages of the switch leave the view to this function
    if (!plat::SetFullScreen(w0->mWindow, true)) {
      g_FullScreen = 0;
      ReportError(kErrModeRefused, false);
      return 0;
    }
    g_WindowedClient = windowed;
    plat::ScreenRect full;
    if (!plat::GetClientRect(w0->mWindow, full) || full.width < 1 || full.height < 1)
      full = plat::ScreenRect{g_MonitorRect[0], g_MonitorRect[1], g_MonitorRect[2], g_MonitorRect[3]};
    ResizeFrameBuffers(full.width, full.height);
    RebuildWindowMenu(*w0);
  } else {
    const bool wasMaximized = g_WindowMaximized != 0;
    plat::SetFullScreen(w0->mWindow, false);
    g_FullScreen = 0;
    g_WindowMaximized = 0;
    // A window maximised before comes back restored: its logical size, centred in the work area. Restored at
    // once, before the frame and the size: back from full screen the window manager would make it maximised again.
    if (wasMaximized) plat::SetShowState(w0->mWindow, plat::ShowState::kRestore);
    // The sizing frame follows the switch as it stands now: the scripts may have changed it in full screen, and
    // maximising gave one to a window without it. Taken away before the size is asked for, so that the window is
    // held at the size asked for, not at a size the window manager has not yet answered away (it may still be
    // carrying out the full screen or the maximise).
    const uint32_t style = plat::GetWindowStyle(w0->mWindow);
    const uint32_t framed = g_WindowResizable ? style | plat::WS_THICKFRAME : style & ~plat::WS_THICKFRAME;
    if (framed != style) plat::SetWindowStyle(w0->mWindow, framed);
    plat::ScreenRect c = g_WindowedClient;
    if (wasMaximized) {
      const plat::ScreenRect work = plat::GetBackend().GetWorkArea();
      c = plat::ScreenRect{work.x + (work.width - w0->mWidth) / 2, work.y + (work.height - w0->mHeight) / 2, w0->mWidth,
                           w0->mHeight};
      if (c.x < 0) c.x = 0;
      if (c.y < 0) c.y = 0;
    }
    if (c.width > 0 && c.height > 0) {
      plat::SetClientSize(w0->mWindow, c.width, c.height);
      plat::MoveWindowTo(w0->mWindow, c.x, c.y);
      if (AllocViewBuffer(c.width, c.height) == 0) {
        g_ClientWidth = g_ViewWidth = c.width;
        g_ClientHeight = g_ViewHeight = c.height;
        g_ViewOffsetX = g_ViewOffsetY = 0;
      }
    }
    if (!AbortRequested()) RebuildWindowMenu(*w0);
  }
  if (g_UseD3D) g_DeviceResetRequested = 1;
  plat::PostMessage(w0->mWindow, plat::WM_PAINT, plat::kPaintWhole);
  return 1;
}
