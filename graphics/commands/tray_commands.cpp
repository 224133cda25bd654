/*
 * Runs the tray-icon command of slot 100. It reads the optional show, tip, cg and menu arguments,
 * builds a 16 x 16 icon from a CG layer when one is named, and hands the icon and tip to the
 * platform backend for window 0. It also stores a pop-up menu model built from the menu tree. The
 * cg argument is handled before show, so one call can name a layer and show it; without cg, show
 * reuses whatever g_LayerIcon still holds. RemoveTrayIcon clears both the shown flag and the layer
 * icon.
 */
#include "graphics/commands/tray_commands.h"

#include <string>
#include <vector>

#include "base/sjis.h"
#include "core/errors.h"
#include "core/window_record.h"
#include "graphics/layer_record.h"
#include "graphics/reset_for_tests.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "platform/backend.h"
#include "platform/text_convert.h"
#include "script/arguments.h"
#include "script/command_defs.h"
#include "script/menus.h"

uint8_t g_TrayShown = 0;
plat::MenuModel g_TrayMenu;
const StartValues kStart(GraphicsStartValues(), g_TrayShown, g_TrayMenu);

namespace {

constexpr uint8_t kSlot = 100;
constexpr cmd::NumberArg kShow = cmd::Number(kSlot, "show");
constexpr cmd::TextArg kTip = cmd::Text(kSlot, "tip");
constexpr cmd::TextArg kCg = cmd::Text(kSlot, "cg");
constexpr cmd::TextArg kMenu = cmd::Text(kSlot, "menu");

constexpr int kIconSide = 16;
constexpr size_t kTipMax = 63;  // the tray's tip holds 64 bytes with its terminator

// The icon made from a layer (B, G, R, A, 16 x 16); empty while the program's own icon is used.
std::vector<uint8_t> g_LayerIcon;
const StartValues kIconStart(GraphicsStartValues(), g_LayerIcon);

// Fills g_LayerIcon only when the layer is exactly 16 x 16 and has pixels, copying 16 * 16 * 4 =
// 1024 bytes. On either failure a message box is shown and the icon stays empty.
void MakeLayerIcon(const LayerRecord& layer) {
  // Cleared first so that a failure leaves no icon from an earlier call.
  g_LayerIcon.clear();
  if (layer.mWidth != kIconSide || layer.mHeight != kIconSide) {
    ShowMessageBox("", "ICON ERR.\r\nレイヤサイズが %dx%d ではありません。", kIconSide, kIconSide);
    return;
  }
  if (!layer.mPixels) {
    ShowMessageBox("", "ICON CreateDIBSection エラー");
    return;
  }
  g_LayerIcon.assign(layer.mPixels, layer.mPixels + kIconSide * kIconSide * 4);
}

int32_t CmdTrayIcon() {
  CommandArgs args;
  // A non-zero result from the argument fetch ends the command with -1 before anything changes.
  if (FetchCommandArgs(kSlot, args) != 0) return -1;
  const LayerRecord* layer = nullptr;
  if (args.Given(kCg)) {
    std::string path;
    // A path that does not resolve is an error (-1). A resolved path with no layer behind it ends
    // the command with 0, leaving tip, show and menu unhandled.
    if (ResolveObjectPath(path, args.Text(kCg), g_CurrentObjectPaths[kKindCg], false) < 0) return -1;
    layer = LayerOf(FindObjectNode(CgRoot(), path, 0));
    if (!layer) return 0;
  }
  std::string tip;
  if (args.Given(kTip)) {
    const std::string_view given = args.Text(kTip);
    // The tip keeps the length SjisCutLength gives for a limit of 63 bytes, leaving room for the
    // terminator.
    tip.assign(given.substr(0, SjisCutLength(given, kTipMax)));
  }
  if (args.Given(kShow)) {
    // show=1 adds or updates the icon; any other value removes it.
    if (args.Int(kShow) == 1) {
      if (layer) MakeLayerIcon(*layer);
      plat::TrayIconRequest request;
      request.bgra = g_LayerIcon;
      request.tipUtf8 = plat::SjisToUtf8(tip);
      WindowRecord* w0 = g_Windows[0];
      // Without window 0 the backend is handed handle 0.
      plat::GetBackend().SetTrayIcon(w0 ? w0->mWindow : 0, request);
      g_TrayShown = 1;
    } else {
      RemoveTrayIcon();
    }
  }
  if (args.Given(kMenu)) {
    std::string path;
    const int resolved = ResolveObjectPath(path, args.Text(kMenu), g_CurrentObjectPaths[kKindMenu], false);
    if (resolved < 0) return -1;
    ObjectNode* root = g_ObjectRoots[kKindMenu];
    // With no menu root, or no node at the path, g_TrayMenu keeps its previous model; only a found
    // node replaces it.
    const ObjectNode* node = root ? FindObjectNode(root, path, 2) : nullptr;
    if (node) {
      // Built like the script's pop-up: one item "MENUSET" whose sub-menu holds the node's children.
      plat::MenuModel model;
      // Menu 0 is the top level and menu 1 its sub-menu. This is why top.submenu is 1 and
      // BuildMenuItems fills index 1.
      model.menus.assign(2, {});
      plat::MenuModelItem top;
      top.textUtf8 = "MENUSET";
      top.submenu = 1;
      model.menus[0].push_back(top);
      BuildMenuItems(model, 1, node);
      g_TrayMenu = std::move(model);
    }
  }
  return 0;
}

const CommandTableRow kRows[] = {
    {kSlot, CmdTrayIcon, "CmdTrayIcon"},
};

}  // namespace

void RemoveTrayIcon() {
  // A call while nothing is shown returns at once, so repeated calls reach the backend only once.
  if (!g_TrayShown) return;
  g_TrayShown = 0;
  plat::GetBackend().RemoveTrayIcon();
  g_LayerIcon.clear();
}

std::span<const CommandTableRow> TrayCommandRows() { return kRows; }
