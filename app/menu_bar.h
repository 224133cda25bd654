// The windows' menu bars and the scripts' pop-up menu, built as copies of the menu objects.
#pragma once

#include <array>
#include <cstdint>

#include "core/window_record.h"
#include "platform/menu_model.h"

// The bar each window shows (no menus: none).
extern std::array<plat::MenuModel, kWindowCount> g_MenuBars;

// The window's bar from the menu object at `path` (resolved, without the kind's root); an empty path removes it.
// 0, or -1 after reporting 101250 for a missing menu object, or at the menu limit.
int CreateWindowMenu(const char* path, WindowRecord& record);
// Builds the bar again from the record's menu path (after a switch of the screen mode); a missing object removes it.
void RebuildWindowMenu(WindowRecord& record);
// Removes every bar and the pop-up (shutdown).
void DestroyWindowMenus();
// Forgets the window's bar (its window is gone).
void DestroyWindowMenu(WindowRecord& record);
// The frame tick shows the pop-up it took from g_PopupMenuRequest (`request`: 1 the scripts', 2 the tray icon's) and
// waits for the player's choice; the chosen id is posted to the main window as WM_COMMAND (0 when nothing was
// chosen), whose low 16 bits become g_LastCommandId. Returns that id.
int64_t ShowPopupMenu(uint8_t request);
