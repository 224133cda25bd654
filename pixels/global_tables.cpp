/*
 * Fills the compositor's lookup tables; they must be built once before anything reads them.
 */
#include "pixels/global_tables.h"

int16_t g_ScaleTable256[257][512];
int16_t g_ScaleTable255[257][512];
uint8_t g_MulDiv255[256][256];

void BuildScaleTables() {
  for (int a = 0; a <= 256; ++a) {
    for (int b = 0; b < 512; ++b) {
      // C++ integer division truncates toward zero, as the tables want.
      g_ScaleTable256[a][b] = static_cast<int16_t>(a * (b - 255) / 256);
      // With a = 128 and b = 0 the product is -32640: -127 in the table above, -128 here.
      g_ScaleTable255[a][b] = static_cast<int16_t>(a * (b - 255) / 255);
    }
  }
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) g_MulDiv255[a][b] = static_cast<uint8_t>(a * b / 255);
}
