// A menu as the windows show it: plain data copied from the scripts' menu objects, so that the objects may change
// or go while it is on the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct MenuModelItem {
  std::string textUtf8;  // '&' marks the access key; text after a tab is right-aligned
  bool separator = false;
  bool grayed = false;
  bool checked = false;
  int64_t id = 0;
  int32_t submenu = -1;  // index into MenuModel::menus, or -1
};

struct MenuModel {
  std::vector<std::vector<MenuModelItem>> menus;  // menus[0] is the top (the bar, or the pop-up)
};

}  // namespace plat
