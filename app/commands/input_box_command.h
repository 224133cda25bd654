// The input box family (slot 10): a question to the player, either a one-line text input (the input form) or a
// message box with a chosen set of buttons and icon; the answer goes into script variables.
#pragma once

#include <cstdint>
#include <span>

#include "script/command_table.h"

extern uint8_t g_MessageBoxOpen;  // 1 while the command's message box is shown

std::span<const CommandTableRow> InputBoxCommandRows();
