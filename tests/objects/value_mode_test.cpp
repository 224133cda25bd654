#include "objects/value_mode.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int64_t kMin = INT64_MIN;
constexpr int64_t kMax = INT64_MAX;

struct ModeCase {
  int mode;
  int64_t current, argument;
  int64_t plain, clamped, floor;  // with low 0 and high 256
};

TEST(ValueMode, AllThreeForms) {
  const ModeCase cases[] = {
      // set: never clamped
      {0, 5, 300, 300, 300, 300},
      {0, 5, -4, -4, -4, -4},
      // add: raised no further than high; the floor form does not clamp
      {1, 200, 100, 300, 256, 300},
      {1, 10, -20, -10, -10, -10},
      {1, kMax, 1, kMin, 256, kMin},  // the plain forms wrap; the clamped one saturates first
      // subtract: lowered no further than low, may stay above high
      {2, 10, 20, -10, 0, 0},
      {2, 300, 10, 290, 290, 290},
      {2, kMin, 1, kMax, 0, 0},
      // multiply
      {3, 100, 3, 300, 256, 300},
      {3, -5, 3, -15, 0, 0},
      {3, kMax, 2, -2, 256, kMax},
      {3, kMin, -1, kMin, 256, kMax},
      // divide: truncating; by 0 leaves the value
      {4, 7, 2, 3, 3, 3},
      {4, -7, 2, -3, 0, 0},
      {4, 700, 2, 350, 256, 350},
      {4, 42, 0, 42, 42, 42},
      {4, -42, 0, -42, -42, -42},
      {4, kMin, -1, kMin, 256, kMax},
      // other modes: the current value
      {5, 9, 1, 9, 9, 9},
      {255, -9, 1, -9, -9, -9},
  };
  for (const ModeCase& c : cases) {
    EXPECT_EQ(ApplyValueMode(c.mode, c.current, c.argument), c.plain) << c.mode << " " << c.current;
    EXPECT_EQ(ApplyValueModeClamped(c.mode, c.current, c.argument, 0, 256), c.clamped) << c.mode << " " << c.current;
    EXPECT_EQ(ApplyValueModeFloor(c.mode, c.current, c.argument, 0), c.floor) << c.mode << " " << c.current;
  }
}

TEST(ValueMode, NarrowingClamps) {
  EXPECT_EQ(ClampNarrow<int16_t>(70000), 32767);
  EXPECT_EQ(ClampNarrow<int16_t>(-70000), -32768);
  EXPECT_EQ(ClampNarrow<uint8_t>(-1), 0);
  EXPECT_EQ(ClampNarrow<uint8_t>(256), 255);
  EXPECT_EQ(ClampNarrow<int32_t>(kMax), INT32_MAX);
  EXPECT_EQ(ClampNarrow<int8_t>(5), 5);
}

}  // namespace
