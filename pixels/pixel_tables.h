// Lookup tables the kernels and the blend spans read. They are constant data computed at compile time, so they are
// ready before the first instruction of the program and no start-up order can catch a kernel with an empty table.
#pragma once

#include <cstdint>

// Entry i = min(i, 255), i = 0..510: index d + s.
extern const uint8_t (&g_TabClampAdd)[511];
// Entry i = max(i - 255, 0), i = 0..510: index s - d + 255.
extern const uint8_t (&g_TabClampSub)[511];
// Row r, entry k = 256*k / r rounded down, r = 1..255; row 0 is all zero.
extern const uint16_t (&g_TabDivU16)[256][256];
