// The E-mote command (slot 12): drives the player of a CG layer from scripts.
#pragma once

#include <span>

#include "script/command_table.h"

int32_t CmdEmote();

std::span<const CommandTableRow> EmoteCommandRows();
