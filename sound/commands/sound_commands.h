// The sound command family: sound objects loaded, set, played, deleted and asked about by the scripts.
#pragma once

#include <span>

#include "script/command_table.h"

std::span<const CommandTableRow> SoundCommandRows();
