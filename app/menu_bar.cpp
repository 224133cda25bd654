#include "app/menu_bar.h"

#include <string>

#include "app/reset_for_tests.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/window_state.h"
#include "graphics/commands/tray_commands.h"
#include "objects/object_tree.h"
#include "platform/backend.h"
#include "script/command_list.h"
#include "script/menus.h"

std::array<plat::MenuModel, kWindowCount> g_MenuBars;
const StartValues kStart(AppStartValues(), g_MenuBars);

namespace {

constexpr uint32_t kErrMenuMissing = 101250;
constexpr uint8_t kSlotWindow = 105;

ObjectNode* MenuNode(const char* path) {
  ObjectNode* root = g_ObjectRoots[kKindMenu];
  return root && path && *path ? FindObjectNode(root, path, 2) : nullptr;
}

}  // namespace

namespace {

// The window shows its bar as it now is.
void ShowBar(const WindowRecord& record) {
  if (record.mWindow)
    plat::GetBackend().SetNativeMenuBar(record.mWindow, g_MenuBars[static_cast<size_t>(record.mIndex)]);
}

// The scripts' pop-up is a top menu with one item whose sub-menu is the one shown: that sub-menu becomes the top.
plat::MenuModel ShownPopup(const plat::MenuModel& popup) {
  if (popup.menus.empty() || popup.menus[0].empty() || popup.menus[0][0].submenu <= 0) return popup;
  plat::MenuModel out = popup;
  const int32_t sub = popup.menus[0][0].submenu;
  std::swap(out.menus[0], out.menus[static_cast<size_t>(sub)]);
  for (auto& menu : out.menus)
    for (plat::MenuModelItem& item : menu) {
      if (item.submenu == sub)
        item.submenu = 0;
      else if (item.submenu == 0)
        item.submenu = sub;
    }
  return out;
}

}  // namespace

int CreateWindowMenu(const char* path, WindowRecord& record) {
  plat::MenuModel& bar = g_MenuBars[static_cast<size_t>(record.mIndex)];
  if (!path || !*path) {
    bar = {};
    ShowBar(record);
    return 0;
  }
  ObjectNode* node = MenuNode(path);
  if (!node) {
    ReportScriptErrorF(kErrMenuMissing, true, CommandName(kSlotWindow), std::string(path));
    return -1;
  }
  plat::MenuModel model;
  const bool whole = BuildMenuModel(node, model);
  bar = std::move(model);
  ShowBar(record);
  return whole ? 0 : -1;
}

void RebuildWindowMenu(WindowRecord& record) {
  plat::MenuModel& bar = g_MenuBars[static_cast<size_t>(record.mIndex)];
  ObjectNode* node = MenuNode(record.mMenuPath);
  bar = {};
  if (node) BuildMenuModel(node, bar);
  ShowBar(record);
}

void DestroyWindowMenus() {
  for (size_t i = 0; i < g_MenuBars.size(); ++i) {
    g_MenuBars[i] = {};
    if (g_Windows[i]) ShowBar(*g_Windows[i]);
  }
  g_PopupMenu = {};
  g_TrayMenu = {};
}

void DestroyWindowMenu(WindowRecord& record) { g_MenuBars[static_cast<size_t>(record.mIndex)] = {}; }

int64_t ShowPopupMenu(uint8_t request) {
  WindowRecord* w0 = g_Windows[0];
  if (!w0 || !w0->mWindow) {
    // The tray would otherwise wait for this menu to close before it asks for another.
    if (request == 2) plat::GetBackend().DropTrayMenuRequest();
    return 0;
  }
  int64_t chosen = 0;
  // Request 2 is the tray icon's menu: shown at the pointer in a window of its own, so that it appears while the game
  // is minimised or hidden in the tray; only a backend without such windows shows it in a shown main window.
  bool picked = false;
  if (request == 2) {
    const int r = plat::GetBackend().RunPopupMenuAtPointer(ShownPopup(g_TrayMenu), chosen);
    if (r < 0 && plat::IsWindowVisible(w0->mWindow) && !plat::IsIconic(w0->mWindow))
      picked = plat::GetBackend().RunPopupMenu(w0->mWindow, ShownPopup(g_TrayMenu), chosen);
    else
      picked = r == 1;
  } else {
    picked = plat::GetBackend().RunPopupMenu(w0->mWindow, ShownPopup(g_PopupMenu), chosen);
  }
  // The choice reaches the scripts as a menu command of the main window (0: nothing chosen).
  plat::PostMessage(w0->mWindow, plat::WM_COMMAND, picked ? static_cast<uint64_t>(chosen) : 0);
  return picked ? chosen : 0;
}
