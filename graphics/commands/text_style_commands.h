// The text-style commands: the style of a font slot set and queried by the scripts.
#pragma once

#include <span>

#include "script/command_table.h"

std::span<const CommandTableRow> TextStyleCommandRows();
