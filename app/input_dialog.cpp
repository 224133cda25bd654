#include "app/input_dialog.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/line_field.h"
#include "app/reset_for_tests.h"
#include "app/ui_canvas.h"
#include "base/sjis.h"
#include "core/window_record.h"
#include "platform/backend.h"
#include "platform/sync.h"
#include "render/present.h"

namespace {

constexpr uint32_t kPanelColour = 0xF0F0F0, kCaptionColour = 0x2B579A, kCaptionText = 0xFFFFFF;
constexpr uint32_t kFrameColour = 0x404040, kText = 0x000000, kButtonColour = 0xE1E1E1, kButtonFrame = 0x0078D7;
constexpr int kCaptionHeight = 22, kMargin = 10, kLineHeight = 18, kFieldHeight = 22, kButtonWidth = 72;
constexpr int kButtonHeight = 24, kPanelWidth = 380, kMaxLabelLines = 8;

struct DialogState {
  bool open = false;
  bool confirmed = false;
  bool buttonPressed = false;  // the left button went down on OK (it confirms when it comes up there too)
  InputDialogRequest request;
  LineField field;
  std::vector<std::string> labelLines;
  InputDialogLayout layout;
};

DialogState g_dialog;
void (*g_observer)() = nullptr;
const StartValues kStart(AppStartValues(), g_dialog, g_observer);

// A form carried over from another thread.
std::mutex g_carryMutex;
const InputDialogRequest* g_carryRequest = nullptr;
std::string* g_carryAnswer = nullptr;
int g_carryResult = -1;
const StartValues kCarryStart(AppStartValues(), g_carryRequest, g_carryAnswer, g_carryResult);
Event g_carryDone{false, false};

WindowRecord* MainWindow() {
  WindowRecord* w0 = g_Windows[0];
  return w0 && w0->mWindow ? w0 : nullptr;
}

// The label's lines: its own line breaks, then wrapped to the room, whole characters only.
std::vector<std::string> WrapLabel(std::string_view text, int room) {
  std::vector<std::string> lines(1);
  int width = 0;
  for (size_t pos = 0, n = 0; (n = SjisCharWidth(text, pos)) != 0; pos += n) {
    const char c = text[pos];
    if (n == 1 && c == '\r') continue;
    if (n == 1 && c == '\n') {
      lines.emplace_back();
      width = 0;
      continue;
    }
    const uint16_t ch = n == 2
                            ? static_cast<uint16_t>(static_cast<uint8_t>(c) << 8 | static_cast<uint8_t>(text[pos + 1]))
                            : static_cast<uint8_t>(c);
    const int advance = UiCharAdvance(ch);
    // A comma or full stop stays with the line it ends rather than starting the next one.
    const bool closing = ch == 0x8141 || ch == 0x8142 || ch == 0x8176 || ch == 0x8178;
    if (width + advance > room && width > 0 && !closing) {
      lines.emplace_back();
      width = 0;
    }
    lines.back().append(text.substr(pos, n));
    width += advance;
  }
  if (lines.size() > static_cast<size_t>(kMaxLabelLines)) lines.resize(kMaxLabelLines);
  return lines;
}

void Layout(const WindowRecord& w0) {
  int cw = 0, ch = 0;
  if (!plat::GetClientSize(w0.mWindow, cw, ch)) cw = w0.mWidth, ch = w0.mHeight;
  const int width = std::clamp(std::min(kPanelWidth, cw - 8), 160, kPanelWidth);
  g_dialog.labelLines = WrapLabel(g_dialog.request.label, width - 2 * kMargin);
  const int labelHeight = static_cast<int>(g_dialog.labelLines.size()) * kLineHeight;
  const int height =
      kCaptionHeight + kMargin + labelHeight + kMargin + kFieldHeight + kMargin + kButtonHeight + kMargin;
  InputDialogLayout& l = g_dialog.layout;
  l.panel = {std::max((cw - width) / 2, 0), std::max((ch - height) / 2, 0), width, height};
  const int fieldY = kCaptionHeight + kMargin + labelHeight + kMargin;
  l.field = {l.panel.x + kMargin, l.panel.y + fieldY, width - 2 * kMargin, kFieldHeight};
  l.button = {l.panel.x + width - kMargin - kButtonWidth, l.field.y + kFieldHeight + kMargin, kButtonWidth,
              kButtonHeight};
}

bool Inside(const plat::ScreenRect& r, int x, int y) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

void Repaint() {
  if (WindowRecord* w0 = MainWindow()) DrawInputDialogOverlay(*w0);
  if (g_observer) g_observer();
}

void PlaceInputMethod(WindowRecord& w0, int caretX) {
  const plat::ScreenRect& f = g_dialog.layout.field;
  plat::GetBackend().StartTextInput(w0.mWindow, plat::ScreenRect{caretX, f.y, 1, f.height});
}

int RunOnUiThread(const InputDialogRequest& request, std::string& answer) {
  WindowRecord* w0 = MainWindow();
  if (!w0 || g_dialog.open) return -1;
  g_dialog = DialogState{};
  g_dialog.open = true;
  g_dialog.request = request;
  g_dialog.field.SetLimits(request.limit > 0 ? static_cast<size_t>(request.limit) : 0, kInputAnswerMax);
  g_dialog.field.SetText(request.preset);
  // The form is drawn in window 0: a window not on the screen yet (the question comes before the first frame) or
  // hidden by the game is shown, or the player would wait for a question never seen. A hidden one hides again.
  const bool hiddenByGame = static_cast<int8_t>(w0->mShowAtStart) < 1;
  plat::ShowWindow(w0->mWindow, true);
  Layout(*w0);
  PresentWindow(*w0, PaintScope::kWhole);  // the picture, with the form over it
  if (g_observer) g_observer();
  int result = -1;
  for (;;) {
    if (AbortRequested()) break;
    if (g_dialog.confirmed) {
      answer = g_dialog.field.Text();
      result = 1;
      break;
    }
    plat::Msg msg;
    if (!plat::PeekMessage(msg, true)) {
      plat::WaitMessage(20);
      continue;
    }
    if (msg.message == plat::WM_QUIT) {
      plat::PostQuitMessage(static_cast<int>(msg.wParam));  // the main loop still has to see it
      break;
    }
    if (InputDialogProc(msg)) continue;
    plat::DispatchMessage(msg);
  }
  g_dialog = DialogState{};
  plat::StopTextInput();
  // The Enter or the click that answered, and whatever else is held, were the form's: the game sees them once
  // they are released and pressed again.
  plat::GetBackend().HoldInputFromGame();
  if ((w0 = MainWindow()) != nullptr) {
    if (hiddenByGame) plat::ShowWindow(w0->mWindow, false);
    PresentWindow(*w0, PaintScope::kWhole);  // the picture back
  }
  return result;
}

}  // namespace

bool InputDialogOpen() { return g_dialog.open; }

void SetInputDialogPaintObserver(void (*observer)()) { g_observer = observer; }

bool GetInputDialogLayout(InputDialogLayout& layout) {
  if (!g_dialog.open) return false;
  layout = g_dialog.layout;
  return true;
}

void DrawInputDialogOverlay(WindowRecord& record) {
  if (!g_dialog.open || record.mIndex != 0 || !record.mWindow) return;
  Layout(record);
  const InputDialogLayout& l = g_dialog.layout;
  const int ox = l.panel.x, oy = l.panel.y;
  UiCanvas c;
  c.Resize(l.panel.width, l.panel.height, kPanelColour);
  c.Fill(0, 0, c.width, kCaptionHeight, kCaptionColour);
  DrawUiText(c, 6, (kCaptionHeight - kUiFontPixels) / 2, g_dialog.request.caption, kCaptionText, 0, c.width - 6);
  c.Frame(0, 0, c.width, c.height, kFrameColour);
  int y = kCaptionHeight + kMargin;
  for (const std::string& line : g_dialog.labelLines) {
    DrawUiText(c, kMargin, y + (kLineHeight - kUiFontPixels) / 2, line, kText, kMargin, c.width - kMargin);
    y += kLineHeight;
  }
  int caretX = 0;
  g_dialog.field.Draw(c, l.field.x - ox, l.field.y - oy, l.field.width, l.field.height, true, &caretX);
  const int bx = l.button.x - ox, by = l.button.y - oy;
  c.Fill(bx, by, l.button.width, l.button.height, kButtonColour);
  c.Frame(bx, by, l.button.width, l.button.height, kButtonFrame);
  DrawUiText(c, bx + (l.button.width - UiTextWidth("OK")) / 2, by + (l.button.height - kUiFontPixels) / 2, "OK", kText);
  plat::PresentBlit b;
  b.pixels = c.pixels.data();
  b.width = b.srcWidth = b.dstWidth = c.width;
  b.height = b.srcHeight = b.dstHeight = c.height;
  b.pitch = c.width * 4;
  b.dstX = ox;
  b.dstY = oy;
  plat::GetBackend().PresentPixels(record.mWindow, b);
  PlaceInputMethod(record, caretX + ox);
}

bool InputDialogProc(const plat::Msg& msg) {
  if (!g_dialog.open) return false;
  WindowRecord* w0 = MainWindow();
  if (!w0 || msg.hwnd != w0->mWindow) return false;
  switch (msg.message) {
    case plat::WM_KEYDOWN: {
      const auto vk = static_cast<uint32_t>(msg.wParam);
      if (vk == kVkReturn) {
        g_dialog.confirmed = true;
        return true;
      }
      if (vk == kVkEscape) return true;  // the form has no cancel
      if (g_dialog.field.Key(vk, FieldKeyModsOf(msg.lParam))) Repaint();
      return true;
    }
    case plat::WM_KEYUP:
    case plat::WM_CHAR:
    case plat::WM_SYSKEYDOWN:
    case plat::WM_SYSKEYUP:
    case plat::WM_RBUTTONDOWN:
    case plat::WM_RBUTTONUP:
    case plat::WM_LBUTTONDBLCLK:
    case plat::WM_MOUSEWHEEL: return true;
    case plat::WM_LBUTTONDOWN: {
      const int x = plat::LowWord(static_cast<uint64_t>(msg.lParam)),
                y = plat::HighWord(static_cast<uint64_t>(msg.lParam));
      const plat::ScreenRect& f = g_dialog.layout.field;
      g_dialog.buttonPressed = Inside(g_dialog.layout.button, x, y);
      if (Inside(f, x, y)) {
        g_dialog.field.MouseDown(x - f.x, (msg.wParam & plat::MK_SHIFT) != 0);
        Repaint();
      }
      return true;
    }
    case plat::WM_MOUSEMOVE:
      if (!g_dialog.field.Dragging()) return false;
      // A release that never came here (the focus went elsewhere meanwhile) ends the drag.
      if (!(msg.wParam & plat::MK_LBUTTON))
        g_dialog.field.MouseUp();
      else
        g_dialog.field.MouseMove(plat::LowWord(static_cast<uint64_t>(msg.lParam)) - g_dialog.layout.field.x);
      Repaint();
      return true;
    case plat::WM_LBUTTONUP: {
      const bool onButton = Inside(g_dialog.layout.button, plat::LowWord(static_cast<uint64_t>(msg.lParam)),
                                   plat::HighWord(static_cast<uint64_t>(msg.lParam)));
      // A drag from the field that ends over OK is a selection, not an answer.
      if (g_dialog.buttonPressed && onButton) g_dialog.confirmed = true;
      g_dialog.buttonPressed = false;
      g_dialog.field.MouseUp();
      return true;
    }
    case plat::WM_UNICHAR:
      if (g_dialog.field.TypeCodePoint(static_cast<uint32_t>(msg.wParam))) Repaint();
      return true;
    case plat::WM_IME_COMPOSITION:
      g_dialog.field.SetComposition(plat::GetCompositionText());
      Repaint();
      return true;
    case plat::WM_SYSCOMMAND:
      // The close box does nothing while the form is open; moving and sizing go on.
      return (msg.wParam & 0xFFF0) == plat::SC_CLOSE;
    default: return false;
  }
}

int RunInputDialog(const InputDialogRequest& request, std::string& answer) {
  if (plat::OnUiThread()) return RunOnUiThread(request, answer);
  WindowRecord* w0 = MainWindow();
  if (!w0) return -1;
  {
    std::lock_guard<std::mutex> lk(g_carryMutex);
    g_carryRequest = &request;
    g_carryAnswer = &answer;
    g_carryResult = -1;
    g_carryDone.Reset();
  }
  if (!plat::PostMessage(w0->mWindow, kInputDialogMessage)) return -1;
  for (;;) {
    if (g_carryDone.Wait(20)) break;
    std::lock_guard<std::mutex> lk(g_carryMutex);
    if (AbortRequested() && g_carryRequest) {
      // Given up before the UI thread took it: it must not touch what this frame is about to free.
      g_carryRequest = nullptr;
      g_carryAnswer = nullptr;
      return -1;
    }
  }
  std::lock_guard<std::mutex> lk(g_carryMutex);
  return g_carryResult;
}

void RunCarriedInputDialog() {
  InputDialogRequest request;
  {
    std::lock_guard<std::mutex> lk(g_carryMutex);
    if (!g_carryRequest) return;
    request = *g_carryRequest;
    g_carryRequest = nullptr;  // taken: the waiting thread now waits for the answer
  }
  std::string answer;
  const int result = RunOnUiThread(request, answer);
  std::lock_guard<std::mutex> lk(g_carryMutex);
  if (g_carryAnswer) *g_carryAnswer = answer;
  g_carryAnswer = nullptr;
  g_carryResult = result;
  g_carryDone.Set();
}
