// Menus described by the scripts as objects of the menu tree, and the plain model that the windows show: built
// as a copy, so that deleting items never touches a menu while it is on the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objects/object_tree.h"
#include "platform/menu_model.h"

// The payload of a menu node: one item.
struct MenuPayload {
  char text[261] = {};    // Shift-JIS; empty makes the item a separator
  uint8_t shown = 1;      // 0 leaves the item out of the built menu
  int16_t enabled = 256;  // 0 grays the item
  uint8_t checked = 0;
  int64_t itemId = 0;  // reported when the item is chosen
};

constexpr size_t kMenuTextMax = 260;
// The most menus (the bar or pop-up and its sub-menus) built for one bar or pop-up.
constexpr int kMaxMenusPerBar = 128;

// The item's payload (null for a node of no menu item).
inline MenuPayload* MenuOf(const ObjectNode* node) {
  return node ? static_cast<MenuPayload*>(node->mPayload) : nullptr;
}
MenuPayload* NewMenuPayload(ObjectNode* node, const char* text);
// Sets the item text, cut at a character boundary.
void SetMenuText(MenuPayload& item, std::string_view text);
// Deletes a node: a group's whole subtree first, then the node; each payload with it.
void DeleteMenuNode(ObjectNode* node);

using plat::MenuModel;
using plat::MenuModelItem;

// The pop-up that the menu command asked for; the frame tick shows it once it takes g_PopupMenuRequest.
extern MenuModel g_PopupMenu;

// Fills menu `menu` of the model with the children of `node` (sub-menus for groups with children, hidden items
// left out). 0, or -1 when the model reached kMaxMenusPerBar menus (what was built so far stays).
int BuildMenuItems(MenuModel& model, int32_t menu, const ObjectNode* node);
// A model whose top menu holds the children of `node`; false when the menu limit was reached.
bool BuildMenuModel(const ObjectNode* node, MenuModel& model);
