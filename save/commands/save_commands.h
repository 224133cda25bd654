// The save command family: the save command (slot 86) builds records and writes them into a save file or an
// in-memory save image, the load command (slot 54) restores one data number, and slot 87 drops the records built.
#pragma once

#include <span>

#include "script/command_table.h"

std::span<const CommandTableRow> SaveCommandRows();
