/*
 * Builds the clamp and division tables at compile time in constant structs and exposes their
 * arrays through the header's references.
 */
#include "pixels/pixel_tables.h"

namespace {

struct ClampTable {
  uint8_t entries[511];
};

struct DivTable {
  uint16_t rows[256][256];
};

constexpr ClampTable MakeClampAdd() {
  ClampTable t{};
  for (int i = 0; i < 511; ++i) t.entries[i] = static_cast<uint8_t>(i < 255 ? i : 255);
  return t;
}

constexpr ClampTable MakeClampSub() {
  ClampTable t{};
  for (int i = 0; i < 511; ++i) t.entries[i] = static_cast<uint8_t>(i > 255 ? i - 255 : 0);
  return t;
}

constexpr DivTable MakeDivU16() {
  DivTable t{};
  // Row 0 stays zero from the value-initialised table, since r = 0 is skipped and never divided
  // by; for example r = 2, k = 3 gives 384.
  for (int r = 1; r < 256; ++r)
    for (int k = 0; k < 256; ++k) t.rows[r][k] = static_cast<uint16_t>(256 * k / r);
  return t;
}

constexpr ClampTable kClampAdd = MakeClampAdd();
constexpr ClampTable kClampSub = MakeClampSub();
constexpr DivTable kDivU16 = MakeDivU16();

}  // namespace

const uint8_t (&g_TabClampAdd)[511] = kClampAdd.entries;
const uint8_t (&g_TabClampSub)[511] = kClampSub.entries;
const uint16_t (&g_TabDivU16)[256][256] = kDivU16.rows;
