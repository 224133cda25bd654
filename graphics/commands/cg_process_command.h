// The CG processing command (slot 2).
#pragma once

#include <span>

#include "script/command_table.h"

std::span<const CommandTableRow> CgProcessCommandRows();
