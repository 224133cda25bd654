#include "graphics/commands/cursor_commands.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "core/errors.h"
#include "core/frame_state.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "graphics/layer_record.h"
#include "graphics/reset_for_tests.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "platform/backend.h"
#include "script/arguments.h"
#include "script/command_defs.h"

uint8_t g_CursorShowMode = 1;
const StartValues kStart(GraphicsStartValues(), g_CursorShowMode);

namespace {
// The frame changes the cursor's state, and so does any thread that reports an error (it asks for the cursor before
// its dialog): the lock keeps the shown flag and the request together, so that a hide decided at the same moment
// never leaves the dialog without a cursor.
std::mutex g_cursorStateMutex;

constexpr uint8_t kSlot = 69;
constexpr cmd::NumberArg kMode = cmd::Number(kSlot, "mode");
constexpr cmd::NumberArg kDelay = cmd::Number(kSlot, "delay");
constexpr cmd::NumberArg kOpt1 = cmd::Number(kSlot, "opt1");
constexpr cmd::NumberArg kOpt2 = cmd::Number(kSlot, "opt2");
constexpr cmd::NumberArg kOpt3 = cmd::Number(kSlot, "opt3");
constexpr cmd::NumberArg kX = cmd::Number(kSlot, "x");
constexpr cmd::NumberArg kY = cmd::Number(kSlot, "y");
constexpr cmd::NumberArg kShape = cmd::Number(kSlot, "shape");
constexpr cmd::NumberArg kHotX = cmd::Number(kSlot, "hotx");
constexpr cmd::NumberArg kHotY = cmd::Number(kSlot, "hoty");
constexpr cmd::TextArg kCg = cmd::Text(kSlot, "cg");

void SetShowMode(int64_t mode, WindowRecord* w0) {
  switch (mode) {
    case 0:
      // Hidden for good: the auto-hide stops and the cursor goes now, whatever state it was in.
      g_CursorAutoHide = 0;
      {
        std::lock_guard<std::mutex> lock(g_cursorStateMutex);
        g_CursorRequest = 2;
        g_CursorShown = 0;
      }
      if (w0) w0->mHideTimerOn = 0;
      g_CursorShowMode = 0;
      return;
    case 1:
      if (!g_CursorAutoHide) RequestCursorShow();
      g_CursorAutoHide = 1;
      g_CursorShowMode = 1;
      return;
    case 2:
      RequestCursorShow();
      if (w0) w0->mHideTimerOn = 0;
      g_CursorAutoHide = 0;
      g_CursorShowMode = 2;
      return;
    default: return;
  }
}

// A logical coordinate of window 0 to its client coordinate: scaled to the view (rounded up, as sampling rounds
// down), then moved by the view's offset, so that the frame's input sampling reads the same logical value back.
int ToClient(int64_t logical, int32_t logicalSize, int32_t viewSize, int32_t offset) {
  int64_t v = std::clamp<int64_t>(logical, INT32_MIN, INT32_MAX);
  if (logicalSize > 0 && viewSize > 0) {
    const int64_t n = v * viewSize;
    v = n / logicalSize + (n > 0 && n % logicalSize != 0 ? 1 : 0);
  }
  v += offset;
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

void MoveCursor(const CommandArgs& args, WindowRecord& w0) {
  plat::Backend& backend = plat::GetBackend();
  int cx = 0, cy = 0;
  if (!backend.GetCursorPos(w0.mWindow, cx, cy)) cx = cy = 0;
  if (args.Given(kX)) {
    w0.mCursorX = static_cast<int32_t>(args.Int(kX));
    cx = ToClient(w0.mCursorX, w0.mWidth, g_ViewWidth, g_ViewOffsetX);
  }
  if (args.Given(kY)) {
    w0.mCursorY = static_cast<int32_t>(args.Int(kY));
    cy = ToClient(w0.mCursorY, w0.mHeight, g_ViewHeight, g_ViewOffsetY);
  }
  backend.WarpCursor(w0.mWindow, cx, cy);
}

plat::CursorShape ShapeOf(int64_t v) {
  if (v >= 1 && v <= 13) return static_cast<plat::CursorShape>(v);
  return plat::CursorShape::kArrow;
}

int32_t CmdMouseCursorImage() {
  CommandArgs args;
  if (FetchCommandArgs(kSlot, args) != 0) return -1;
  WindowRecord* w0 = g_Windows[0];
  if (args.Given(kMode)) SetShowMode(args.Int(kMode), w0);
  if (args.Given(kDelay)) g_CursorHideDelay = static_cast<uint32_t>(args.Int(kDelay));
  if (w0) {
    if (args.Given(kOpt1)) w0->mWakeOnMove = static_cast<uint8_t>(args.Int(kOpt1));
    if (args.Given(kOpt2)) w0->mWakeOnButton = static_cast<uint8_t>(args.Int(kOpt2));
    if (args.Given(kOpt3)) w0->mWakeOnWheel = static_cast<uint8_t>(args.Int(kOpt3));
    if ((args.Given(kX) || args.Given(kY)) && w0->mWindow) MoveCursor(args, *w0);
  }
  if (args.Given(kShape)) plat::GetBackend().SetCursorShape(ShapeOf(args.Int(kShape)));
  if (args.Given(kCg)) {
    const int hotX = args.Given(kHotX) ? static_cast<int>(args.Int(kHotX) & 0xFFFF) : 0;
    const int hotY = args.Given(kHotY) ? static_cast<int>(args.Int(kHotY) & 0xFFFF) : 0;
    std::string path;
    if (ResolveObjectPath(path, args.Text(kCg), g_CurrentObjectPaths[kKindCg], false) < 0) return -1;
    ObjectNode* node = FindObjectNode(CgRoot(), path, 0);
    if (!LayerOf(node)) return -1;
    CursorFromLayer(node, hotX, hotY);
  }
  return 0;
}

const CommandTableRow kRows[] = {
    {kSlot, CmdMouseCursorImage, "CmdMouseCursorImage"},
};

}  // namespace

void RequestCursorShow() {
  std::lock_guard<std::mutex> lock(g_cursorStateMutex);
  if (g_CursorShown != 0) return;
  if (WindowRecord* w0 = g_Windows[0]) w0->mHideTimerOn = 0;
  g_CursorRequest = 1;
  g_CursorShown = 1;
}

void HideRestingCursor() {
  std::lock_guard<std::mutex> lock(g_cursorStateMutex);
  if (g_CursorShown != 1) return;
  g_CursorRequest = 2;
  g_CursorShown = 0;
}

void ApplyCursorRequest() {
  const uint8_t request = g_CursorRequest.exchange(0);
  if (request == 1) plat::GetBackend().ShowCursor(true);
  if (request == 2) plat::GetBackend().ShowCursor(false);
}

bool CursorFromLayer(const ObjectNode* node, int hotX, int hotY) {
  const LayerRecord* layer = LayerOf(node);
  if (!layer || !layer->mPixels || layer->mWidth < 1 || layer->mHeight < 1) {
    ShowMessageBox("", "CURSOR CreateDIBSection エラー");
    return false;
  }
  hotX = std::clamp(hotX, 0, layer->mWidth - 1);
  hotY = std::clamp(hotY, 0, layer->mHeight - 1);
  if (!plat::GetBackend().SetCursorImage(layer->mPixels, layer->mWidth, layer->mHeight, hotX, hotY)) {
    ShowMessageBox("", "CURSOR CreateIconIndirect エラー");
    return false;
  }
  return true;
}

std::span<const CommandTableRow> CursorCommandRows() { return kRows; }
