// The image-data table commands: load a table into a CG and show one of its entries, free it, report its header.
#pragma once

#include <span>

#include "script/command_table.h"

std::span<const CommandTableRow> ImageDataCommandRows();
