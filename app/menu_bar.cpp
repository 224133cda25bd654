#include "app/menu_bar.h"

#include <string>

#include "core/errors.h"
#include "core/frame_state.h"
#include "core/window_state.h"
#include "graphics/commands/tray_commands.h"
#include "objects/object_tree.h"
#include "platform/backend.h"
#include "script/command_list.h"
#include "script/menus.h"

std::array<plat::MenuModel, kWindowCount> g_MenuBars;

namespace {

constexpr uint32_t kErrMenuMissing = 101250;
constexpr uint8_t kSlotWindow = 105;

ObjectNode* MenuNode(const char* path) {
  ObjectNode* root = g_ObjectRoots[kKindMenu];
  return root && path && *path ? FindObjectNode(root, path, 2) : nullptr;
}

}  // namespace

int CreateWindowMenu(const char* path, WindowRecord& record) {
  plat::MenuModel& bar = g_MenuBars[static_cast<size_t>(record.mIndex)];
  if (!path || !*path) {
    bar = {};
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
  return whole ? 0 : -1;
}

void RebuildWindowMenu(WindowRecord& record) {
  plat::MenuModel& bar = g_MenuBars[static_cast<size_t>(record.mIndex)];
  ObjectNode* node = MenuNode(record.mMenuPath);
  bar = {};
  if (node) BuildMenuModel(node, bar);
}

void DestroyWindowMenus() {
  for (plat::MenuModel& bar : g_MenuBars) bar = {};
  g_PopupMenu = {};
  g_TrayMenu = {};
}

void ShowPopupMenu() {
  WindowRecord* w0 = g_Windows[0];
  int64_t chosen = 0;
  // Request 2 is the tray icon's menu.
  const plat::MenuModel& menu = g_PopupMenuRequest == 2 ? g_TrayMenu : g_PopupMenu;
  const bool picked = w0 && w0->mWindow && plat::GetBackend().RunPopupMenu(w0->mWindow, menu, chosen);
  g_LastCommandId = picked ? static_cast<int32_t>(chosen & 0xFFFF) : 0;
}
