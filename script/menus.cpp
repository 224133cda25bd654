/*
 * Keeps menu items as payloads on object nodes and turns a node tree into a MenuModel.
 * BuildMenuModel starts with one empty menu 0. BuildMenuItems then walks each node's children in
 * order, giving every group child that has children a new menu index and filling that menu depth
 * first.
 */
#include "script/menus.h"

#include <cstring>
#include <new>

#include "base/sjis.h"
#include "platform/text_convert.h"
#include "script/reset_for_tests.h"

MenuModel g_PopupMenu;
const StartValues kStart(ScriptStartValues(), g_PopupMenu);

MenuPayload* NewMenuPayload(ObjectNode* node, const char* text) {
  auto* item = new (std::nothrow) MenuPayload;
  if (!item) return nullptr;
  // A null text becomes an empty one, which the builder shows as a separator.
  SetMenuText(*item, text ? text : "");
  node->mPayload = item;
  return item;
}

void SetMenuText(MenuPayload& item, std::string_view text) {
  const size_t n = SjisCutLength(text, kMenuTextMax);
  std::memcpy(item.text, text.data(), n);
  item.text[n] = 0;
}

void DeleteMenuNode(ObjectNode* node) {
  if (!node) return;
  while (node->mFirstChild) DeleteMenuNode(node->mFirstChild);
  DetachObjectNode(node);
  delete MenuOf(node);
  node->mPayload = nullptr;
  FreeNodeStorage(node);
}

int BuildMenuItems(MenuModel& model, int32_t menu, const ObjectNode* node) {
  for (const ObjectNode* child = node->mFirstChild; child; child = child->mNext) {
    const MenuPayload* p = MenuOf(child);
    // A hidden item is left out together with its whole subtree.
    if (!p || !p->shown) continue;
    MenuModelItem item;
    item.textUtf8 = plat::SjisToUtf8(p->text);
    item.separator = p->text[0] == 0;
    item.grayed = p->enabled == 0;
    item.checked = p->checked != 0;
    item.id = p->itemId;
    if (child->mGroup && child->mFirstChild) {
      // Going past kMaxMenusPerBar menus in all fails the whole build.
      if (static_cast<int>(model.menus.size()) >= kMaxMenusPerBar) return -1;
      item.submenu = static_cast<int32_t>(model.menus.size());
      model.menus.emplace_back();
      const int32_t sub = item.submenu;
      // The parent item is pushed before its submenu is filled. The index is used rather than a
      // reference because the recursion's emplace_back may reallocate model.menus.
      model.menus[menu].push_back(item);
      if (BuildMenuItems(model, sub, child) != 0) return -1;
      continue;
    }
    model.menus[menu].push_back(std::move(item));
  }
  return 0;
}

bool BuildMenuModel(const ObjectNode* node, MenuModel& model) {
  model.menus.assign(1, {});
  // A null node gives false, with menu 0 already reset to empty.
  return node && BuildMenuItems(model, 0, node) == 0;
}
