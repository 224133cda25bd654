// The tray icon family (slot 100): the program's icon in the desktop's tray, with a tip and a pop-up menu from the
// menu tree; clicks on it reach window 0 as the tray message.
#pragma once

#include <cstdint>
#include <span>

#include "platform/menu_model.h"
#include "script/command_table.h"

constexpr uint32_t kTrayMessage = 0x0400 + 10;  // WM_USER + 10
constexpr uint64_t kTrayIconId = 123;

extern uint8_t g_TrayShown;         // 1 once the icon was added, until it is removed
extern plat::MenuModel g_TrayMenu;  // the pop-up that a right click on the icon opens

// Takes the icon out of the tray when it is there (shutdown does this too).
void RemoveTrayIcon();

std::span<const CommandTableRow> TrayCommandRows();
