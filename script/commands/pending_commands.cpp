// The command slots whose handlers other parts of the engine build later. Each stays listed here as pending until
// its family's own rows exist (a built row for the same slot replaces it).
#include "script/command_table.h"

// Every slot is built now: the list is empty.
std::span<const CommandTableRow> PendingCommandRows() { return {}; }
