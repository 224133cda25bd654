// The menu commands: items (slot 62), the pop-up (63), deleting items (64) and reading them back (65).
#include <cstring>

#include "core/errors.h"
#include "core/frame_state.h"
#include "objects/object_path.h"
#include "objects/value_mode.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/command_table.h"
#include "script/flow_support.h"
#include "script/menus.h"
#include "script/variables.h"

namespace {

// Slot numbers of the four menu commands; each argument descriptor below is bound to one of them
// and is only read from the CommandArgs fetched for that same slot.
constexpr uint8_t kSlotItem = 62;
constexpr uint8_t kSlotShow = 63;
constexpr uint8_t kSlotDelete = 64;
constexpr uint8_t kSlotInfo = 65;

constexpr cmd::TextArg kItemPath = cmd::Text(kSlotItem, "path");
constexpr cmd::TextArg kItemText = cmd::Text(kSlotItem, "text");
constexpr cmd::NumberArg kItemOrder = cmd::Number(kSlotItem, "order");
constexpr cmd::NumberArg kItemShow = cmd::Number(kSlotItem, "show");
constexpr cmd::NumberArg kItemEnabled = cmd::Number(kSlotItem, "enabled");
constexpr cmd::NumberArg kItemChecked = cmd::Number(kSlotItem, "checked");
constexpr cmd::NumberArg kItemId = cmd::Number(kSlotItem, "id");
constexpr cmd::TextArg kShowPath = cmd::Text(kSlotShow, "path");
constexpr cmd::NumberArg kShowDo = cmd::Number(kSlotShow, "do");
constexpr cmd::TextArg kDeletePath = cmd::Text(kSlotDelete, "path");
constexpr cmd::RawArg kInfoResult = cmd::Raw(kSlotInfo, "var");
constexpr cmd::TextArg kInfoPath = cmd::Text(kSlotInfo, "path");
constexpr cmd::NumberArg kInfoText = cmd::Number(kSlotInfo, "text");
constexpr cmd::NumberArg kInfoExists = cmd::Number(kSlotInfo, "exists");
constexpr cmd::NumberArg kInfoOrder = cmd::Number(kSlotInfo, "order");
constexpr cmd::NumberArg kInfoShow = cmd::Number(kSlotInfo, "show");
constexpr cmd::NumberArg kInfoEnabled = cmd::Number(kSlotInfo, "enabled");
constexpr cmd::NumberArg kInfoChecked = cmd::Number(kSlotInfo, "checked");
constexpr cmd::NumberArg kInfoId = cmd::Number(kSlotInfo, "id");

// Reported with the command's name when the path names no node and the call lacks the text or the
// order that a new item needs.
constexpr uint32_t kErrNewItemNeedsOrder = 100240;
constexpr uint32_t kErrNewItemNeedsText = 100260;

// The menu kind's tree root can be null, and FindMenuNode checks for that before searching.
ObjectNode* MenuRoot() { return g_ObjectRoots[kKindMenu]; }

// The menu node a path names (either kind): 0 with the node (null when missing), -1 after the path's report.
int FindMenuNode(const char* given, std::string& path, int& resolved, ObjectNode*& node) {
  // A negative result means the resolver has already reported. The non-negative value is kept so
  // that CmdMenuItem can tell CreateObjectNode whether it was 1.
  resolved = ResolveObjectPath(path, given, g_CurrentObjectPaths[kKindMenu], false);
  if (resolved < 0) return -1;
  // Without a menu root nothing can be found: node stays null and every caller treats the path as
  // naming no item.
  node = MenuRoot() ? FindObjectNode(MenuRoot(), path, 2) : nullptr;
  return 0;
}

// Creates the item when the path names no node, or updates the node it names; in both cases the
// show, enabled, checked and id arguments are applied afterwards to the same payload.
int32_t CmdMenuItem() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotItem, args) != 0) return -1;
  std::string path;
  int resolved = 0;
  ObjectNode* node = nullptr;
  if (FindMenuNode(args.Text(kItemPath), path, resolved, node) != 0) return -1;
  // Taken before the null check; both branches below replace it when it is missing.
  MenuPayload* item = MenuOf(node);
  if (!node) {
    // Text is checked before order, so a call that lacks both reports the text error.
    if (!args.Given(kItemText)) {
      ReportScriptErrorF(kErrNewItemNeedsText, true, CommandName(kSlotItem));
      return -1;
    }
    if (!args.Given(kItemOrder)) {
      ReportScriptErrorF(kErrNewItemNeedsOrder, true, CommandName(kSlotItem));
      return -1;
    }
    // A new item has no key yet, so the order's mode is applied against a base of 1, and any
    // result below 1 is raised to 1 before the node is made.
    const DrawOrderKey key = ApplyValueModeFloor(args.Mode(kItemOrder), 1, args.Int(kItemOrder), 1);
    // The node is made with a flag that is set only when the path resolved to 1.
    node = CreateObjectNode(MenuRoot(), path, resolved == 1 ? 1 : 0, key < 1 ? 1 : key);
    if (!node) return -1;
    item = NewMenuPayload(node, args.Text(kItemText));
    // If the payload cannot be made, the fresh node is removed again, so the tree is not left with
    // an empty node that this command created.
    if (!item) {
      DeleteMenuNode(node);
      ReportError(kErrOutOfMemory, true);
      return -1;
    }
  } else {
    if (!item) item = NewMenuPayload(node, "");  // a node made by another path (a bare group)
    if (!item) {
      ReportError(kErrOutOfMemory, true);
      return -1;
    }
    if (args.Given(kItemText)) SetMenuText(*item, args.Text(kItemText));
    if (args.Given(kItemOrder)) {
      // For an existing node the mode works from its current key.
      DrawOrderKey key = ApplyValueModeFloor(args.Mode(kItemOrder), node->mKey, args.Int(kItemOrder), 1);
      // Only a plain set is raised to 1 here; other modes keep whatever ApplyValueModeFloor
      // returned.
      if (args.Mode(kItemOrder) == kValueSet && key < 1) key = 1;
      ChangeNodeSortKey(node, key);
    }
  }
  // Each value is narrowed to its field's width by the cast (shown and checked keep 8 bits,
  // enabled keeps 16).
  if (args.Given(kItemShow)) item->shown = static_cast<uint8_t>(args.Int(kItemShow));
  if (args.Given(kItemEnabled)) item->enabled = static_cast<int16_t>(args.Int(kItemEnabled));
  if (args.Given(kItemChecked)) item->checked = static_cast<uint8_t>(args.Int(kItemChecked));
  if (args.Given(kItemId)) item->itemId = args.Int(kItemId);
  return 0;
}

int32_t CmdShowMenu() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotShow, args) != 0) return -1;
  // Without a path, without "do", or with "do" other than 1, the command does nothing and
  // succeeds.
  if (!args.Given(kShowPath) || !args.Given(kShowDo) || args.Int(kShowDo) != 1) return 0;
  std::string path;
  int resolved = 0;
  ObjectNode* node = nullptr;
  if (FindMenuNode(args.Text(kShowPath), path, resolved, node) != 0) return -1;
  // The pop-up is a copy: one item "MENUSET" whose sub-menu holds the node's children.
  MenuModel model;
  // Menu 0 holds the single top item and menu 1 is the sub-menu that item points to, so both
  // entries exist even when the node is missing and menu 1 stays empty.
  model.menus.assign(2, {});
  MenuModelItem top;
  top.textUtf8 = "MENUSET";
  top.submenu = 1;
  model.menus[0].push_back(top);
  if (node) BuildMenuItems(model, 1, node);
  // The new model replaces any earlier pop-up; the command only stores it and sets the request
  // flag, and shows nothing itself.
  g_PopupMenu = std::move(model);
  g_PopupMenuRequest = 1;
  return 0;
}

int32_t CmdDeleteMenu() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotDelete, args) != 0) return -1;
  std::string path;
  int resolved = 0;
  ObjectNode* node = nullptr;
  if (FindMenuNode(args.Text(kDeletePath), path, resolved, node) != 0) return -1;
  // The default group stays: only what the scripts made goes.
  if (node && node != MenuRoot()) DeleteMenuNode(node);
  return 0;
}

// Stores a single answer into the result variable, chosen by the first flag given in the order
// exists, show, enabled, order, checked, id, text.
int32_t CmdGetMenuInfo() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotInfo, args) != 0) return -1;
  if (!args.Given(kInfoResult)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kInfoResult, id, element)) return -1;
  std::string path;
  int resolved = 0;
  ObjectNode* node = nullptr;
  if (FindMenuNode(args.Text(kInfoPath), path, resolved, node) != 0) return -1;
  const ScriptVariable* v = Variable(id);
  // The result variable's type decides how a missing item is answered: an empty text for a
  // variable of type 3, and the number 0 otherwise.
  const bool text = v && v->mType == 3;
  const MenuPayload* item = MenuOf(node);
  auto number = [&](int64_t value) { return AfterStore(StoreVariableNumber(id, element, value)); };
  // A node without a menu payload (a bare group) is answered like a missing one, so "exists" gives
  // 0 for it.
  if (!node || !item) return text ? AfterStore(StoreVariableString(id, element, "", 0)) : number(0);
  if (args.Given(kInfoExists)) return number(1);
  if (args.Given(kInfoShow)) return number(item->shown);
  if (args.Given(kInfoEnabled)) return number(item->enabled);
  if (args.Given(kInfoOrder)) return number(node->mKey);
  if (args.Given(kInfoChecked)) return number(item->checked);
  if (args.Given(kInfoId)) return number(item->itemId);
  // Asking for the text into a variable of any other type stores nothing and still returns 0.
  if (args.Given(kInfoText) && text)
    return AfterStore(StoreVariableString(id, element, item->text, static_cast<uint32_t>(std::strlen(item->text))));
  return 0;
}

// One row for each slot, pairing it with its handler and the handler's name.
const CommandTableRow kRows[] = {
    {kSlotItem, CmdMenuItem, "CmdMenuItem"},
    {kSlotShow, CmdShowMenu, "CmdShowMenu"},
    {kSlotDelete, CmdDeleteMenu, "CmdDeleteMenu"},
    {kSlotInfo, CmdGetMenuInfo, "CmdGetMenuInfo"},
};

}  // namespace

std::span<const CommandTableRow> MenuCommandRows() { return kRows; }
