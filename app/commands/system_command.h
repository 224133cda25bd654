// The system-service family: slot 116, one command reaching many small services by a sub-function number.
#pragma once

#include <span>

#include "script/command_table.h"

std::span<const CommandTableRow> SystemCommandRows();
