// The run-settings family: run settings and game clocks (slot 93), frame timing (28), the script-file query (94)
// and the end of the program (13).
#pragma once

#include <span>

#include "script/command_table.h"

std::span<const CommandTableRow> RunSettingsCommandRows();
