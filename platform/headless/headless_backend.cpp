/*
 * Runs the platform backend entirely in memory so tests can drive a program without a display.
 * Each window is a record in `windows`, keyed by handle, holding a 4-byte-per-pixel surface that
 * `PresentPixels` copies into and `ReadPixel` reads back. Dialogs, message boxes and popup choices
 * come from answer queues that tests fill, and every request is logged. Injected input goes into
 * `pending_` and reaches the program through `PumpEvents`; mouse clicks on a menu bar are diverted
 * into `RunMenuLoop`, which draws menus over the surface. `mutex` guards this shared state, and it
 * is released before any call that takes it again or runs a test hook.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/text_convert.h"

namespace plat {

int HeadlessBackend::ShowMessageBox(const MessageBoxRequest& request) {
  // The hold happens before `mutex` is taken, so a sleeping box blocks no other backend call, and
  // `messageBoxesOpen` lets another thread see that a box is up during that time.
  if (const int hold = messageBoxHoldMs.load(); hold > 0) {
    ++messageBoxesOpen;
    std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    --messageBoxesOpen;
  }
  std::lock_guard<std::mutex> lk(mutex);
  messageBoxes.push_back(request);
  // Queued answers are used in order, one per box; the default answer applies only once the queue
  // is empty.
  if (!messageBoxAnswers.empty()) {
    int a = messageBoxAnswers.front();
    messageBoxAnswers.pop_front();
    return a;
  }
  // Only the low four bits pick the button set, so extra icon or option bits in `flags` do not
  // change the default answer.
  uint32_t kind = request.flags & 0xF;
  return (kind == MB_YESNO || kind == MB_YESNOCANCEL) ? IDYES : IDOK;
}

int HeadlessBackend::ShowErrorDialog(const ErrorDialogRequest& request) {
  std::lock_guard<std::mutex> lk(mutex);
  errorDialogs.push_back(request);
  if (!errorDialogAnswers.empty()) {
    int a = errorDialogAnswers.front();
    errorDialogAnswers.pop_front();
    return a;
  }
  // With no queued answer every error dialog answers `kErrorDialogExit`.
  return kErrorDialogExit;
}

namespace {
void ResizeSurface(HeadlessBackend::WindowState& w, int width, int height) {
  // Negative sizes clamp to 0, which leaves an empty surface that the pixel code then skips.
  w.client.width = width > 0 ? width : 0;
  w.client.height = height > 0 ? height : 0;
  // Reallocates and zero-fills the surface, so any resize discards the picture; for example, 3 by
  // 2 gives 24 bytes, all 0.
  w.surface.assign(static_cast<size_t>(w.client.width) * w.client.height * 4, 0);
}
}  // namespace

bool HeadlessBackend::CreateNativeWindow(WindowHandle hwnd, const WindowDesc& desc) {
  std::lock_guard<std::mutex> lk(mutex);
  // `operator[]` creates the record, or reuses an existing one if the handle is already known.
  WindowState& w = windows[hwnd];
  w.className = desc.className;
  w.style = desc.style;
  w.visible = desc.visible;
  // Centring uses the requested size before clamping; for example, a work area at x 0 and width
  // 1920 with a width of 800 gives x 560.
  w.client.x = desc.x == kCentered ? workArea.x + (workArea.width - desc.width) / 2 : desc.x;
  w.client.y = desc.y == kCentered ? workArea.y + (workArea.height - desc.height) / 2 : desc.y;
  ResizeSurface(w, desc.width, desc.height);
  return true;
}

void HeadlessBackend::DestroyNativeWindow(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex);
  windows.erase(hwnd);
}

void HeadlessBackend::SetNativeWindowTitle(WindowHandle hwnd, const std::string& titleUtf8) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it != windows.end()) it->second.titleUtf8 = titleUtf8;
}

void HeadlessBackend::ShowNativeWindow(WindowHandle hwnd, bool show) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it != windows.end()) it->second.visible = show;
}

void HeadlessBackend::PumpEvents() {
  // The counter and `onPump` run before the lock is taken, so the hook may inject messages that
  // this same pump then delivers.
  pumps.fetch_add(1, std::memory_order_relaxed);
  if (onPump) onPump();
  // Called many times a second: with nothing injected it takes nothing (an empty deque still allocates).
  std::unique_lock<std::mutex> lk(mutex);
  while (!pending_.empty()) {
    Pending e = std::move(pending_.front());
    pending_.pop_front();
    // The lock is dropped for delivery because `TakeBarClick` and `RunMenuLoop` take `mutex`
    // themselves, and handlers may inject more messages.
    lk.unlock();
    // A pre-edit ends the pump, as a new one would replace it before anyone saw it.
    if (e.message == WM_IME_COMPOSITION) {
      // `wParam` carries the cursor that `InjectComposition` stored; messages queued after the
      // composition wait for the next pump.
      SetCompositionText(e.hwnd, std::move(e.text), static_cast<int>(e.wParam));
      return;
    }
    // Mouse messages on the menu bar strip are consumed here and never posted.
    if (!TakeBarClick(e)) PostMessage(e.hwnd, e.message, e.wParam, e.lParam);
    lk.lock();
  }
}

void HeadlessBackend::InjectText(WindowHandle hwnd, const std::string& utf8) {
  // Each code point becomes its own `WM_UNICHAR` message, so a multi-byte character still arrives
  // as one message.
  for (uint32_t cp : Utf8CodePoints(utf8)) InjectMessage(hwnd, WM_UNICHAR, cp, 0);
}

void HeadlessBackend::InjectComposition(WindowHandle hwnd, const std::string& utf8, int cursor) {
  {
    std::lock_guard<std::mutex> lk(mutex);
    // Queued directly rather than through `InjectMessage`, so no modifier bits are stamped and the
    // cursor travels in `wParam`.
    pending_.push_back(Pending{hwnd, WM_IME_COMPOSITION, static_cast<uint64_t>(cursor), 0, utf8});
  }
  wake_.Set();
}

void HeadlessBackend::ShowCursor(bool shown) {
  std::lock_guard<std::mutex> lk(mutex);
  cursor.shown = shown;
  ++cursor.showCalls;
}

void HeadlessBackend::WarpCursor(WindowHandle hwnd, int x, int y) {
  std::lock_guard<std::mutex> lk(mutex);
  cursor.warpWindow = hwnd;
  // The warp also moves the position that `GetCursorPos` reports.
  cursor.warpX = cursorX = x;
  cursor.warpY = cursorY = y;
  ++cursor.warps;
}

void HeadlessBackend::SetCursorShape(CursorShape shape) {
  std::lock_guard<std::mutex> lk(mutex);
  cursor.shape = shape;
  cursor.isImage = false;
}

bool HeadlessBackend::SetCursorImage(const uint8_t* bgra, int width, int height, int hotX, int hotY) {
  std::lock_guard<std::mutex> lk(mutex);
  // On failure the previous cursor stays unchanged; `failCursorImage` forces this path.
  if (failCursorImage || !bgra || width < 1 || height < 1) return false;
  cursor.isImage = true;
  // Copies `width * height * 4` bytes from the caller's buffer.
  cursor.image.assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
  cursor.width = width;
  cursor.height = height;
  cursor.hotX = hotX;
  cursor.hotY = hotY;
  return true;
}

void HeadlessBackend::StartTextInput(WindowHandle, const ScreenRect& caret) {
  textInputOn = true;
  textInputCaret = caret;
}

void HeadlessBackend::SetTrayIcon(WindowHandle, const TrayIconRequest& request) {
  std::lock_guard<std::mutex> lk(mutex);
  trayShown = true;
  tray = request;
  // `trayCalls` keeps the order of set and remove calls, so a test can check the sequence and not
  // only the final state.
  trayCalls.push_back("set");
}

void HeadlessBackend::RemoveTrayIcon() {
  std::lock_guard<std::mutex> lk(mutex);
  trayShown = false;
  trayCalls.push_back("remove");
}

namespace {

// These are the only messages `RunMenuLoop` takes from the queue; any other message stays queued
// for the next pump.
bool IsMenuInput(uint32_t m) {
  return m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_RBUTTONDOWN || m == WM_RBUTTONUP ||
         m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
}

// The bar strip's height above the client area (none in full screen, where the bar is not part of the window).
int StripHeight(const HeadlessBackend::WindowState& w) { return w.fullScreen ? 0 : w.menu.BarHeight(); }

// The client surface with the open menus drawn over it, as the screen would show them.
void DrawMenusOver(HeadlessBackend::WindowState& w, const std::vector<uint8_t>& under) {
  // `under` must be the size of the client surface; the picture is placed below the strip in a
  // taller scratch area, and only the client rows are copied back. For example, with width 100,
  // height 50 and a 20-row bar, the area is 100*70*4 bytes and the client starts at byte 8000.
  const int bar = StripHeight(w), cw = w.client.width, ch = w.client.height;
  if (cw < 1 || ch < 1) return;
  std::vector<uint8_t> area(static_cast<size_t>(cw) * (ch + bar) * 4, 0);
  std::copy(under.begin(), under.end(), area.begin() + static_cast<ptrdiff_t>(bar) * cw * 4);
  // In full screen the strip height is 0, but the bar is still drawn, over the picture's top rows.
  if (bar || w.fullScreen) w.menu.DrawBar(area.data(), cw * 4, cw, ch + bar);
  w.menu.DrawMenus(area.data(), cw * 4, cw, ch + bar);
  std::copy(area.begin() + static_cast<ptrdiff_t>(bar) * cw * 4, area.end(), w.surface.begin());
}

}  // namespace

MenuPresenter::Outcome HeadlessBackend::RunMenuLoop(WindowHandle hwnd, bool popup) {
  std::unique_lock<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return MenuPresenter::Outcome::kCancelled;
  WindowState& w = it->second;
  // This snapshot is drawn under the menus on each pass and is restored at the end, so menus never
  // leave pixels on the surface.
  const std::vector<uint8_t> under = w.surface;
  MenuPresenter::Outcome outcome = MenuPresenter::Outcome::kOpen;
  int idleDrives = 0;
  // If the menu is already inactive, the loop never runs and the outcome stays `kOpen`.
  while (outcome == MenuPresenter::Outcome::kOpen && w.menu.Active()) {
    DrawMenusOver(w, under);
    auto e = std::find_if(pending_.begin(), pending_.end(),
                          [&](const Pending& p) { return p.hwnd == hwnd && IsMenuInput(p.message); });
    if (e == pending_.end()) {
      // With no queued input, `menuDriver` gets one chance to act; a second idle pass in a row
      // cancels the menu. Consuming an input resets this, so the driver may run again after each
      // input.
      if (!menuDriver || idleDrives > 0) {
        w.menu.Cancel();
        outcome = MenuPresenter::Outcome::kCancelled;
        break;
      }
      ++idleDrives;
      // Unlocked so the driver can call `InjectMessage`, which takes `mutex`.
      lk.unlock();
      menuDriver(*this, w.menu);
      lk.lock();
      continue;
    }
    idleDrives = 0;
    // Copied before `erase`, which invalidates the iterator.
    const Pending in = *e;
    pending_.erase(e);
    MenuLoopInput input;
    input.x = LowWord(static_cast<uint64_t>(in.lParam));
    // The y value is shifted by the strip height to match the coordinates `DrawMenusOver` uses;
    // for example, a client y of 5 under a 20-row bar becomes 25.
    input.y = HighWord(static_cast<uint64_t>(in.lParam)) + StripHeight(w);
    switch (in.message) {
      case WM_MOUSEMOVE: input.kind = MenuLoopInput::kMove; break;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN: input.kind = MenuLoopInput::kDown; break;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP: input.kind = MenuLoopInput::kUp; break;
      default:
        input.kind = MenuLoopInput::kKey;
        input.vk = static_cast<uint32_t>(in.wParam);
        break;
    }
    outcome = FeedMenuInput(w.menu, input);
  }
  w.surface = under;
  // Callers read the chosen id back from this last record.
  menuLoops.push_back(MenuLoopRecord{hwnd, popup, outcome == MenuPresenter::Outcome::kChosen, w.menu.ChosenId()});
  return outcome;
}

// Returns true when the mouse message belongs to the bar and must not reach the window.
bool HeadlessBackend::TakeBarClick(const Pending& e) {
  const bool mouse = e.message == WM_MOUSEMOVE || e.message == WM_LBUTTONDOWN || e.message == WM_LBUTTONUP ||
                     e.message == WM_RBUTTONDOWN || e.message == WM_RBUTTONUP;
  if (!mouse) return false;
  int64_t chosen = 0;
  {
    std::lock_guard<std::mutex> lk(mutex);
    auto it = windows.find(e.hwnd);
    if (it == windows.end()) return false;
    WindowState& w = it->second;
    const int bar = StripHeight(w);
    // Here y counts from the top of the strip, and the strip occupies the first `rows` rows of
    // that range.
    const int x = LowWord(static_cast<uint64_t>(e.lParam)), y = HighWord(static_cast<uint64_t>(e.lParam)) + bar;
    // In a window the strip lies above the client area; in full screen the bar covers the picture's top rows
    // while the pointer is there. Either way its mouse messages never reach the window procedure.
    const int rows = w.fullScreen ? w.menu.BarHeight() : bar;
    if (rows == 0 || y >= rows || y < 0) return false;
    // Only a left press opens an item; moves, releases and right clicks over the bar are
    // swallowed.
    if (e.message != WM_LBUTTONDOWN) return true;
    const int item = w.menu.BarItemAt(x, y);
    if (item < 0) return true;
    // An item can finish at once; for `kChosen` the record and `WM_COMMAND` are posted under the
    // lock, and only a menu left open goes on to the loop.
    const MenuPresenter::Outcome o = w.menu.OpenBarItem(item, w.client.width, w.client.height + bar);
    if (o == MenuPresenter::Outcome::kCancelled) return true;
    chosen = w.menu.ChosenId();
    if (o == MenuPresenter::Outcome::kChosen) {
      menuLoops.push_back(MenuLoopRecord{e.hwnd, false, true, chosen});
      PostMessage(e.hwnd, WM_COMMAND, static_cast<uint64_t>(chosen));
      return true;
    }
  }
  // The lock scope has closed, because `RunMenuLoop` takes `mutex` itself.
  if (RunMenuLoop(e.hwnd, false) == MenuPresenter::Outcome::kChosen) {
    std::lock_guard<std::mutex> lk(mutex);
    chosen = menuLoops.back().id;
    PostMessage(e.hwnd, WM_COMMAND, static_cast<uint64_t>(chosen));
  }
  return true;
}

// Returns false only when the window is unknown or no bar item answers `vk`, so the caller can
// treat the key as ordinary input; a cancelled menu still counts as handled.
bool HeadlessBackend::OpenMenuBarForKey(WindowHandle hwnd, uint32_t vk) {
  {
    std::lock_guard<std::mutex> lk(mutex);
    auto it = windows.find(hwnd);
    if (it == windows.end()) return false;
    WindowState& w = it->second;
    const int item = w.menu.BarItemForKey(vk);
    if (item < 0) return false;
    const int bar = StripHeight(w);
    const MenuPresenter::Outcome o = w.menu.OpenBarItem(item, w.client.width, w.client.height + bar, true);
    if (o == MenuPresenter::Outcome::kCancelled) return true;
    if (o == MenuPresenter::Outcome::kChosen) {
      menuLoops.push_back(MenuLoopRecord{hwnd, false, true, w.menu.ChosenId()});
      PostMessage(hwnd, WM_COMMAND, static_cast<uint64_t>(w.menu.ChosenId()));
      return true;
    }
  }
  if (RunMenuLoop(hwnd, false) == MenuPresenter::Outcome::kChosen) {
    std::lock_guard<std::mutex> lk(mutex);
    PostMessage(hwnd, WM_COMMAND, static_cast<uint64_t>(menuLoops.back().id));
  }
  return true;
}

void HeadlessBackend::DropNativeTopmost(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  // Acts only on a topmost window; when it acts, it also clears the other stacking flags.
  if (it == windows.end() || !it->second.topmost) return;
  it->second.topmost = false;
  it->second.lowered = false;
  it->second.stackedBelow = 0;
}

bool HeadlessBackend::StackNativeWindowBelow(WindowHandle hwnd, WindowHandle above) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  // Both handles must be known windows. The stacking setters here leave at most one of `topmost`,
  // `lowered` and `stackedBelow` set.
  if (it == windows.end() || !windows.count(above)) return false;
  it->second.stackedBelow = above;
  it->second.lowered = false;
  it->second.topmost = false;
  return true;
}

bool HeadlessBackend::GetNativeFrame(WindowHandle hwnd, int& left, int& top, int& right, int& bottom) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return false;
  const WindowState& w = it->second;
  // A window counts as framed only if it is not full screen, has a caption and is not a popup;
  // `frame` holds the left, top, right and bottom border widths.
  const bool framed = !w.fullScreen && (w.style & WS_CAPTION) && !(w.style & WS_POPUP);
  left = framed ? frame[0] : 0;
  // The menu strip lies between the frame and the client area, so it adds to the top; for example,
  // a frame top of 31 with a 20-row bar gives 51.
  top = (framed ? frame[1] : 0) + StripHeight(w);
  right = framed ? frame[2] : 0;
  bottom = framed ? frame[3] : 0;
  return true;
}

void HeadlessBackend::SetNativeMenuBar(WindowHandle hwnd, const MenuModel& bar) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it != windows.end()) it->second.menu.SetBar(bar);
}

bool HeadlessBackend::WaitEvents(int timeoutMs) {
  // A zero or negative timeout returns false at once, even if messages are queued.
  if (timeoutMs <= 0) return false;
  {
    std::lock_guard<std::mutex> lk(mutex);
    // Returns early without counting a wait, so `waits` and `waitAskedMs` measure only real
    // sleeps.
    if (!pending_.empty()) return true;
  }
  waits.fetch_add(1, std::memory_order_relaxed);
  waitAskedMs.fetch_add(static_cast<uint64_t>(timeoutMs), std::memory_order_relaxed);
  // A wake reports true even if nothing is queued, as `WakeEventWait` only sets the event.
  if (wake_.WaitFor(timeoutMs)) return true;
  std::lock_guard<std::mutex> lk(mutex);
  // Checked again after a timeout, since a message may have been queued without a wake.
  return !pending_.empty();
}

void HeadlessBackend::WakeEventWait() { wake_.Set(); }

void HeadlessBackend::GetKeyboardState(uint8_t out[256]) {
  std::lock_guard<std::mutex> lk(mutex);
  for (int k = 0; k < 256; ++k) {
    // A held key is released from the hold only once its down bit (0x80) clears here, so a fresh
    // press shows again; a key held through the hold reads 0 until then.
    if (!(keys[k] & 0x80)) heldFromGame_[k] = false;
    out[k] = heldFromGame_[k] ? 0 : keys[k];
  }
}

void HeadlessBackend::HoldInputFromGame() {
  std::lock_guard<std::mutex> lk(mutex);
  // Marks every key that is down at this moment, so later reads hide it until it has been let go.
  for (int k = 0; k < 256; ++k)
    if (keys[k] & 0x80) heldFromGame_[k] = true;
}

bool HeadlessBackend::GetCursorPos(WindowHandle, int& x, int& y) {
  std::lock_guard<std::mutex> lk(mutex);
  x = cursorX;
  y = cursorY;
  return true;
}

bool HeadlessBackend::IsIconic(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = iconic.find(hwnd);
  // A true `iconic` entry wins; otherwise the window's own minimized flag decides.
  if (it != iconic.end() && it->second) return true;
  auto w = windows.find(hwnd);
  return w != windows.end() && w->second.minimized;
}

void HeadlessBackend::SetNativeShowState(WindowHandle hwnd, ShowState state) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return;
  // Minimized and maximized are exclusive, and any other state clears both.
  it->second.minimized = state == ShowState::kMinimize;
  it->second.maximized = state == ShowState::kMaximize;
  // Only non-minimize states make a window visible; minimizing leaves `visible` as it was.
  if (state != ShowState::kMinimize) it->second.visible = true;
}

bool HeadlessBackend::GetClientRect(WindowHandle hwnd, ScreenRect& rect) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return false;
  rect = it->second.client;
  return true;
}

void HeadlessBackend::MoveNativeWindow(WindowHandle hwnd, int x, int y) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return;
  it->second.client.x = x;
  it->second.client.y = y;
}

void HeadlessBackend::SetNativeClientSize(WindowHandle hwnd, int width, int height) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  // Clears the picture but queues no messages; `InjectResize` also posts `WM_SIZE` and `WM_PAINT`.
  if (it != windows.end()) ResizeSurface(it->second, width, height);
}

void HeadlessBackend::SetNativeWindowStyle(WindowHandle hwnd, uint32_t style) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it != windows.end()) it->second.style = style;
}

void HeadlessBackend::RaiseNativeWindow(WindowHandle hwnd, bool topmost) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return;
  it->second.topmost = topmost;
  it->second.lowered = false;
  it->second.stackedBelow = 0;
}

void HeadlessBackend::ActivateNativeWindow(WindowHandle hwnd) {
  // Raise takes and releases `mutex` itself, so the window is looked up again afterwards; if it is
  // gone, no activation is counted.
  RaiseNativeWindow(hwnd, false);
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it != windows.end()) ++it->second.activations;
}

bool HeadlessBackend::BeginNativeMoveDrag(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  // A drag starts only while key state entry 1 has its down bit set.
  if (it == windows.end() || !(keys[1] & 0x80)) return false;
  ++it->second.moveDrags;
  return true;
}

int HeadlessBackend::RunPopupMenuAtPointer(const MenuModel& menu, int64_t& chosenId) {
  // The hook runs before the lock is taken, so it may call back into the backend.
  if (whilePopupAtPointer) whilePopupAtPointer();
  std::lock_guard<std::mutex> lk(mutex);
  popupsShown.push_back(menu);
  ++popupsAtPointer;
  // With no queued choice it returns 0 and leaves `chosenId` untouched; otherwise it returns 1 and
  // uses the first choice.
  if (popupChoices.empty()) return 0;
  chosenId = popupChoices.front();
  popupChoices.erase(popupChoices.begin());
  return 1;
}

bool HeadlessBackend::FlashNativeWindow(WindowHandle hwnd, int count) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return false;
  // Counts accumulate across calls and are never reset here.
  it->second.flashCount += count;
  return true;
}

void HeadlessBackend::PresentPixels(WindowHandle hwnd, const PresentBlit& b) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return;
  BlitRecord rec{hwnd, b};
  // Only the blit description is kept; the pointer is cleared so the log never refers to the
  // caller's buffer.
  rec.blit.pixels = nullptr;
  // qvrun may run headless for hours: only the latest transfers are kept.
  if (blits.size() >= kMaxBlitRecords) blits.erase(blits.begin(), blits.begin() + kMaxBlitRecords / 2);
  blits.push_back(rec);
  WindowState& w = it->second;
  if (b.eraseFirst) {
    std::fill(w.surface.begin(), w.surface.end(), 0);
    // An erase counts every surface pixel as uploaded, even if the copy below is then rejected.
    uploadedPixels += static_cast<uint64_t>(w.surface.size() / 4);
  }
  if (!b.pixels || b.srcWidth < 1 || b.srcHeight < 1 || b.dstWidth < 1 || b.dstHeight < 1) return;
  // The source part must lie inside the source image, or nothing is copied; the destination is
  // only clipped.
  if (b.srcX < 0 || b.srcY < 0 || b.srcX + b.srcWidth > b.width || b.srcY + b.srcHeight > b.height) return;
  if (b.srcWidth == b.dstWidth && b.srcHeight == b.dstHeight) {
    // One to one: whole rows, clipped to the client area.
    const int x0 = std::max(b.dstX, 0), x1 = std::min(b.dstX + b.dstWidth, w.client.width);
    const int y0 = std::max(b.dstY, 0), y1 = std::min(b.dstY + b.dstHeight, w.client.height);
    // `x0 < x1` skips every row when the rectangle lies wholly left or right of the client area.
    for (int dy = y0; dy < y1 && x0 < x1; ++dy) {
      const uint8_t* from = b.pixels + static_cast<size_t>(b.srcY + dy - b.dstY) * b.pitch +
                            static_cast<size_t>(b.srcX + x0 - b.dstX) * 4;
      std::memcpy(&w.surface[(static_cast<size_t>(dy) * w.client.width + x0) * 4], from,
                  static_cast<size_t>(x1 - x0) * 4);
      uploadedPixels += static_cast<uint64_t>(x1 - x0);
    }
    return;
  }
  // Nearest scaling from the source part to the destination rectangle, clipped to the client area.
  for (int y = 0; y < b.dstHeight; ++y) {
    int dy = b.dstY + y;
    if (dy < 0 || dy >= w.client.height) continue;
    // The 64-bit product avoids overflow, and `y < dstHeight` keeps `sy` below `srcY + srcHeight`;
    // for example, a source height of 100 stretched to 200 maps rows 0 and 1 to 0 and row 199 to
    // 99.
    int sy = b.srcY + static_cast<int>(static_cast<int64_t>(y) * b.srcHeight / b.dstHeight);
    const uint8_t* srow = b.pixels + static_cast<size_t>(sy) * b.pitch;
    for (int x = 0; x < b.dstWidth; ++x) {
      int dx = b.dstX + x;
      if (dx < 0 || dx >= w.client.width) continue;
      int sx = b.srcX + static_cast<int>(static_cast<int64_t>(x) * b.srcWidth / b.dstWidth);
      std::memcpy(&w.surface[(static_cast<size_t>(dy) * w.client.width + dx) * 4], srow + static_cast<size_t>(sx) * 4,
                  4);
      ++uploadedPixels;
    }
  }
}

int HeadlessBackend::OpenJoysticks() {
  std::lock_guard<std::mutex> lk(mutex);
  // `GetJoystickState` accepts only indexes below this count, so it must be called first.
  joysticksOpened = static_cast<int>(joysticks.size() < kMaxJoysticks ? joysticks.size() : kMaxJoysticks);
  return joysticksOpened;
}

bool HeadlessBackend::GetJoystickState(int index, JoystickState& state) {
  std::lock_guard<std::mutex> lk(mutex);
  if (index < 0 || index >= joysticksOpened || index >= static_cast<int>(joysticks.size())) return false;
  // Returns a copy of the current entry, so a test can change `joysticks` between reads.
  state = joysticks[static_cast<size_t>(index)];
  return true;
}

void HeadlessBackend::InjectMessage(WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam) {
  {
    std::lock_guard<std::mutex> lk(mutex);
    // Shift and Ctrl go with the message as `keys` has them now, as a real backend stamps each event.
    const bool shift = (keys[0x10] & 0x80) != 0, ctrl = (keys[0x11] & 0x80) != 0;
    if (message >= WM_KEYDOWN && message <= WM_SYSKEYUP && message != WM_CHAR)
      lParam |= (shift ? kKeyShiftDown : 0) | (ctrl ? kKeyCtrlDown : 0);
    if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP) wParam |= (shift ? MK_SHIFT : 0) | (ctrl ? MK_CONTROL : 0);
    pending_.push_back(Pending{hwnd, message, wParam, lParam, {}});
  }
  wake_.Set();
}

void HeadlessBackend::InjectDrop(WindowHandle hwnd, std::vector<std::string> namesUtf8) {
  // `wParam` carries the value `AddDroppedFiles` returns for the dropped names.
  uint64_t drop = AddDroppedFiles(std::move(namesUtf8));
  InjectMessage(hwnd, WM_DROPFILES, drop, 0);
}

void HeadlessBackend::InjectResize(WindowHandle hwnd, int width, int height) {
  {
    std::lock_guard<std::mutex> lk(mutex);
    auto it = windows.find(hwnd);
    if (it == windows.end()) return;
    // The surface is resized before the messages are queued, so when `WM_SIZE` is handled the
    // surface already has the new size, and it is blank until the `WM_PAINT` that follows.
    ResizeSurface(it->second, width, height);
  }
  InjectMessage(hwnd, WM_SIZE, SIZE_RESTORED, MakeLParam(width, height));
  InjectMessage(hwnd, WM_PAINT);
}

bool HeadlessBackend::ReadPixel(WindowHandle hwnd, int x, int y, uint32_t& argb) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return false;
  const WindowState& w = it->second;
  if (x < 0 || y < 0 || x >= w.client.width || y >= w.client.height) return false;
  // Copies the four surface bytes as they lie in memory; on a little-endian host, BGRA bytes read
  // as 0xAARRGGBB.
  std::memcpy(&argb, &w.surface[(static_cast<size_t>(y) * w.client.width + x) * 4], 4);
  return true;
}

bool HeadlessBackend::SurfaceSize(WindowHandle hwnd, int& width, int& height) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return false;
  width = it->second.client.width;
  height = it->second.client.height;
  return true;
}

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

// Returns null when the installed backend is not a `HeadlessBackend`.
HeadlessBackend* Headless() { return dynamic_cast<HeadlessBackend*>(&GetBackend()); }

HeadlessBackend& InstallHeadlessForTests() {
  auto b = std::make_unique<HeadlessBackend>();
  // The pointer is taken before ownership moves, so the returned reference stays valid only while
  // this backend remains installed.
  HeadlessBackend* raw = b.get();
  InstallBackend(std::move(b));
  return *raw;
}

}  // namespace plat

namespace plat {

std::vector<ScreenRect> HeadlessBackend::GetDisplays() {
  if (!displays.empty()) return displays;
  // With no configured displays there is one display at the origin, the size of `desktop`.
  return {ScreenRect{0, 0, desktop.width, desktop.height}};
}

bool HeadlessBackend::SetNativeFullScreen(WindowHandle hwnd, bool on) {
  if (on && refuseFullScreen) return false;
  const std::vector<ScreenRect> all = GetDisplays();
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return false;
  WindowState& w = it->second;
  // Asking for the current state succeeds without touching the window.
  if (on == w.fullScreen) return true;
  if (on) {
    w.windowedClient = w.client;
    const int cx = w.client.x + w.client.width / 2, cy = w.client.y + w.client.height / 2;
    ScreenRect d = all.front();
    for (const ScreenRect& r : all)
      if (cx >= r.x && cx < r.x + r.width && cy >= r.y && cy < r.y + r.height) d = r;
    ResizeSurface(w, d.width, d.height);
    w.client.x = d.x;
    w.client.y = d.y;
  } else {
    // Restoring brings back the saved place and size, but the picture is blank.
    ResizeSurface(w, w.windowedClient.width, w.windowedClient.height);
    w.client.x = w.windowedClient.x;
    w.client.y = w.windowedClient.y;
  }
  w.fullScreen = on;
  return true;
}

bool HeadlessBackend::RunPopupMenu(WindowHandle hwnd, const MenuModel& menu, int64_t& chosenId) {
  {
    std::lock_guard<std::mutex> lk(mutex);
    popupsShown.push_back(menu);
    // A queued choice answers without drawing or running a menu loop.
    if (!popupChoices.empty()) {
      chosenId = popupChoices.front();
      popupChoices.erase(popupChoices.begin());
      return true;
    }
    auto it = windows.find(hwnd);
    if (it == windows.end()) return false;
    WindowState& w = it->second;
    const int bar = StripHeight(w);
    // The position and bounds include the strip, as in `RunMenuLoop`.
    w.menu.OpenPopup(menu, cursorX, cursorY + bar, w.client.width, w.client.height + bar);
  }
  if (RunMenuLoop(hwnd, true) != MenuPresenter::Outcome::kChosen) return false;
  std::lock_guard<std::mutex> lk(mutex);
  chosenId = menuLoops.back().id;
  return true;
}

bool HeadlessBackend::RunDialog(const DialogRequest& request, std::string& answerUtf8, std::string& why) {
  std::lock_guard<std::mutex> lk(mutex);
  dialogRequests.push_back(request);
  std::optional<std::string> answer;
  if (!dialogAnswers.empty()) {
    answer = dialogAnswers.front();
    dialogAnswers.pop_front();
  }
  // An empty answer queue cancels the dialog, and `why` explains it.
  if (!answer) {
    why = "the test cancelled the dialog";
    return false;
  }
  answerUtf8 = *answer;
  return true;
}

void HeadlessBackend::SetNativeSizeLimits(WindowHandle hwnd, int minW, int minH, int maxW, int maxH) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  // The minimums are stored in `x` and `y`, and the maximums in `width` and `height`.
  if (it != windows.end()) it->second.sizeLimits = ScreenRect{minW, minH, maxW, maxH};
}

bool HeadlessBackend::LowerNativeWindow(WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end()) return false;
  it->second.lowered = true;
  it->second.stackedBelow = 0;
  it->second.topmost = false;
  return true;
}

bool HeadlessBackend::SetNativeWindowShape(WindowHandle hwnd, const uint8_t* bgra, int width, int height) {
  std::lock_guard<std::mutex> lk(mutex);
  auto it = windows.find(hwnd);
  if (it == windows.end() || !bgra || width < 1 || height < 1) return false;
  WindowState& w = it->second;
  w.shapeWidth = width;
  w.shapeMask.assign(static_cast<size_t>(width) * height, 0);
  // One mask byte per pixel, set where the alpha byte (offset 3 of each pixel) is nonzero;
  // `shapeWidth` gives the row length.
  for (size_t i = 0; i < w.shapeMask.size(); ++i) w.shapeMask[i] = bgra[i * 4 + 3] != 0;
  return true;
}

bool HeadlessBackend::SetClipboardUtf8(const std::string& textUtf8) {
  std::lock_guard<std::mutex> lk(mutex);
  if (clipboardRefusesWrites) return false;
  clipboard = textUtf8;
  return true;
}

bool HeadlessBackend::GetClipboardUtf8(std::string& textUtf8) {
  std::lock_guard<std::mutex> lk(mutex);
  // An empty clipboard reads as no text, so writing an empty string makes later reads fail.
  if (clipboard.empty()) return false;
  textUtf8 = clipboard;
  return true;
}

}  // namespace plat
