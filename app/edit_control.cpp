#include "app/edit_control.h"

#include <algorithm>
#include <mutex>

#include "app/line_field.h"
#include "app/reset_for_tests.h"
#include "app/screen_overlay.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "platform/backend.h"
#include "platform/text_convert.h"
#include "render/present.h"

namespace {

constexpr size_t kEditMaxChars = 256;
constexpr size_t kEditMaxBytes = 260;  // what a read of the field can hand back with its terminator

struct EditState {
  bool open = false;
  bool focused = false;
  int32_t x = 0, y = 0, width = 0, height = 0;  // logical coordinates of window 0
  LineField field;
};

std::recursive_mutex g_editMutex;
EditState g_edit;
const StartValues kStart(AppStartValues(), g_edit);

WindowRecord* MainWindow() {
  WindowRecord* w0 = g_Windows[0];
  return w0 && w0->mWindow ? w0 : nullptr;
}

// The field's box in the client area: placed on the picture as the picture is placed in the window.
plat::ScreenRect ClientBox(const WindowRecord& w0) {
  auto map = [](int64_t v, int32_t logical, int32_t view) { return logical > 0 && view > 0 ? v * view / logical : v; };
  plat::ScreenRect r;
  r.x = static_cast<int>(map(g_edit.x, w0.mWidth, g_ViewWidth) + g_ViewOffsetX);
  r.y = static_cast<int>(map(g_edit.y, w0.mHeight, g_ViewHeight) + g_ViewOffsetY);
  r.width = static_cast<int>(std::clamp<int64_t>(map(g_edit.width, w0.mWidth, g_ViewWidth), 1, 8192));
  r.height = static_cast<int>(std::clamp<int64_t>(map(g_edit.height, w0.mHeight, g_ViewHeight), 1, 8192));
  return r;
}

// Draws the field now on the UI thread, else asks for a paint (the overlay follows it).
void Refresh() {
  WindowRecord* w0 = MainWindow();
  if (!w0) return;
  if (plat::OnUiThread())
    DrawEditControlOverlay(*w0);
  else
    plat::PostMessage(w0->mWindow, plat::WM_PAINT, plat::kPaintWhole);
}

// Text input on or off for the field. Called without the field's lock: the backend may carry the call over to the
// UI thread and wait for it, while the UI thread may be drawing the field.
void UpdateTextInput(bool on, plat::WindowHandle window, const plat::ScreenRect& box) {
  if (on && window)
    plat::GetBackend().StartTextInput(window, box);
  else
    plat::StopTextInput();
}

}  // namespace

int CreateEditControl(const std::string& text, int32_t x, int32_t y, int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> lk(g_editMutex);
  // The field is kept even before window 0 has a window of its own; it is drawn once there is one.
  // A second field replaces the first, so no field is ever left behind that nothing can close.
  g_edit = EditState{};
  g_edit.open = true;
  g_edit.x = x;
  g_edit.y = y;
  g_edit.width = width;
  g_edit.height = height;
  g_edit.field.SetLimits(kEditMaxChars, kEditMaxBytes);
  g_edit.field.SetText(text);
  Refresh();
  return 0;
}

void CloseEditControl() {
  bool hadFocus = false;
  {
    std::lock_guard<std::recursive_mutex> lk(g_editMutex);
    if (!g_edit.open) return;
    hadFocus = g_edit.focused;
    g_edit = EditState{};
  }
  if (hadFocus) UpdateTextInput(false, 0, {});
  // The picture comes back where the field was.
  if (WindowRecord* w0 = MainWindow()) PresentWindow(*w0, PaintScope::kWhole);
}

void SetEditControlText(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lk(g_editMutex);
  if (!g_edit.open) return;
  g_edit.field.SetText(text);
  Refresh();
}

std::string GetEditControlText() {
  std::lock_guard<std::recursive_mutex> lk(g_editMutex);
  return g_edit.open ? g_edit.field.Text() : std::string();
}

void SetEditControlFocus(bool focused) {
  plat::WindowHandle window = 0;
  plat::ScreenRect box;
  {
    std::lock_guard<std::recursive_mutex> lk(g_editMutex);
    if (!g_edit.open || g_edit.focused == focused) return;
    g_edit.focused = focused;
    if (WindowRecord* w0 = MainWindow()) {
      window = w0->mWindow;
      box = ClientBox(*w0);
    }
  }
  UpdateTextInput(focused, window, box);
  std::lock_guard<std::recursive_mutex> lk(g_editMutex);
  Refresh();
}

void DrawEditControlOverlay(WindowRecord& record) {
  std::lock_guard<std::recursive_mutex> lk(g_editMutex);
  if (!g_edit.open || record.mIndex != 0 || !record.mWindow) return;
  const plat::ScreenRect box = ClientBox(record);
  UiCanvas canvas;
  canvas.Resize(box.width, box.height, 0xFFFFFF);
  g_edit.field.Draw(canvas, 0, 0, box.width, box.height, g_edit.focused);
  plat::PresentBlit b;
  b.pixels = canvas.pixels.data();
  b.width = b.srcWidth = b.dstWidth = canvas.width;
  b.height = b.srcHeight = b.dstHeight = canvas.height;
  b.pitch = canvas.width * 4;
  b.dstX = box.x;
  b.dstY = box.y;
  plat::GetBackend().PresentPixels(record.mWindow, b);
}

bool EditControlTakesMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  std::lock_guard<std::recursive_mutex> lk(g_editMutex);
  if (!g_edit.open) return false;
  const int cx = plat::LowWord(static_cast<uint64_t>(lParam)), cy = plat::HighWord(static_cast<uint64_t>(lParam));
  // Clicks and drags in the field edit it and still count for the game, as the game's own clicks over a field.
  switch (message) {
    case plat::WM_LBUTTONDOWN: {
      WindowRecord* w0 = MainWindow();
      if (!w0) return false;
      const plat::ScreenRect box = ClientBox(*w0);
      if (cx < box.x || cy < box.y || cx >= box.x + box.width || cy >= box.y + box.height) return false;
      SetEditControlFocus(true);
      g_edit.field.MouseDown(cx - box.x, (wParam & plat::MK_SHIFT) != 0);
      Refresh();
      return false;
    }
    case plat::WM_MOUSEMOVE: {
      WindowRecord* w0 = MainWindow();
      if (!w0 || !g_edit.field.Dragging()) return false;
      // A release that never came here (the focus went elsewhere meanwhile) ends the drag.
      if (!(wParam & plat::MK_LBUTTON))
        g_edit.field.MouseUp();
      else
        g_edit.field.MouseMove(cx - ClientBox(*w0).x);
      Refresh();
      return false;
    }
    case plat::WM_LBUTTONUP: g_edit.field.MouseUp(); return false;
    default: break;
  }
  if (!g_edit.focused) return false;
  switch (message) {
    case plat::WM_KEYDOWN:
      if (!g_edit.field.Key(static_cast<uint32_t>(wParam), FieldKeyModsOf(lParam))) return false;
      break;
    case plat::WM_UNICHAR: g_edit.field.TypeCodePoint(static_cast<uint32_t>(wParam)); break;
    case plat::WM_IME_COMPOSITION: g_edit.field.SetComposition(plat::GetCompositionText()); break;
    default: return false;
  }
  Refresh();
  return true;
}

bool EditControlClientRect(plat::ScreenRect& rect) {
  std::lock_guard<std::recursive_mutex> lk(g_editMutex);
  WindowRecord* w0 = MainWindow();
  if (!g_edit.open || !w0) return false;
  rect = ClientBox(*w0);
  return true;
}
