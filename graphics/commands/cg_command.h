// The CG command family: layers made, loaded and changed by the scripts.
#pragma once

#include <span>

#include "script/command_table.h"

std::span<const CommandTableRow> CgCommandRows();
