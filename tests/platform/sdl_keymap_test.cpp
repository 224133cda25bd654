/*
 * These tests check VirtualKeyOfScancode, which maps an SDL scancode plus the Num Lock state to a
 * virtual key code, and BuildVirtualKeyState, which turns SDL's key array plus the extras into a
 * 256-entry state.
 */
#include "platform/sdl/sdl_keymap.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Keypad scancodes depend on numLock: 89 gives 97 with it on and 35 with it off. Scancodes 0, -1
// and 100000 give 0.
TEST(SdlKeymap, ScancodesGiveTheVirtualKeyCodes) {
  struct Case {
    int scancode;
    bool numLock;
    int vk;
  };
  // Scancodes are the USB usage numbers.
  const Case cases[] = {
      {4, true, 'A'},   {29, true, 'Z'},   {30, true, '1'},  {39, true, '0'},  {40, true, 13},   {41, true, 27},
      {44, true, 32},   {58, true, 112},   {69, true, 123},  {79, true, 39},   {82, true, 38},   {89, true, 97},
      {98, true, 96},   {89, false, 35},   {98, false, 45},  {99, false, 46},  {93, false, 12},  {224, true, 162},
      {229, true, 161}, {230, true, 165},  {135, true, 226}, {137, true, 220}, {104, true, 124}, {0, true, 0},
      {-1, true, 0},    {100000, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::VirtualKeyOfScancode(c.scancode, c.numLock), c.vk) << c.scancode << " numlock " << c.numLock;
}

TEST(SdlKeymap, StateHasSideNeutralModifiersLocksAndMouseButtons) {
  std::array<uint8_t, 512> sdl{};
  sdl[225] = 1;  // left shift
  sdl[230] = 1;  // right alt
  sdl[4] = 1;    // A
  plat::KeyboardExtras extras;
  extras.capsLock = true;
  extras.left = true;
  uint8_t out[256];
  // The length goes with the array, so the function reads only that many SDL entries.
  plat::BuildVirtualKeyState(sdl.data(), static_cast<int>(sdl.size()), extras, out);
  EXPECT_EQ(out[160], 0x80);
  EXPECT_EQ(out[16], 0x80);
  EXPECT_EQ(out[165], 0x80);
  EXPECT_EQ(out[18], 0x80);
  EXPECT_EQ(out[17], 0);
  EXPECT_EQ(out['A'], 0x80);
  // Caps Lock as a toggle sets only the low bit, never 0x80.
  EXPECT_EQ(out[20], 1);  // toggled, not down
  // extras.left marks out[1] down, and out[2] stays 0.
  EXPECT_EQ(out[1], 0x80);
  EXPECT_EQ(out[2], 0);
}

}  // namespace
