// The alpha ramp and the lookup tables the kernels read.
#include "pixels/alpha_ramp.h"

#include <gtest/gtest.h>

#include <functional>

#include "graphics/layer_record.h"
#include "pixels/pixel_tables.h"

namespace {

struct RampCase {
  const char* what;
  int16_t o, t, k;
  std::function<int32_t(int32_t m)> expected;
};

TEST(AlphaRampTest, Entries) {
  const RampCase cases[] = {
      {"hard step at T = 0: nothing drawn", 256, 0, 256, [](int32_t) { return 0; }},
      {"hard step at T = 256: everything", 256, 256, 256, [](int32_t) { return 256; }},
      {"hard step at T = 128", 256, 128, 256, [](int32_t m) { return m < 128 ? 0 : 256; }},
      {"hard step with T below 0", 256, -5, 256, [](int32_t) { return 0; }},
      {"hard step with T above 256", 256, 300, 256, [](int32_t) { return 256; }},
      {"hard step at half opacity", 128, 200, 256, [](int32_t m) { return m < 56 ? 0 : 128; }},
      {"K = 2, T = 128: m + 1", 256, 128, 2, [](int32_t m) { return m + 1; }},
      {"K = 2, T = 128 at half opacity", 128, 128, 2, [](int32_t m) { return (m + 1) >> 1; }},
      // c = 2*10 - 512 + 10 = -482: entry 2m - 481, capped at 256, without a lower bound.
      {"K = 4, T = 10", 256, 10, 4, [](int32_t m) { return 2 * m - 481 > 256 ? 256 : 2 * m - 481; }},
      // Opacity outside 0..256 is taken as its nearest end.
      {"opacity above 256", 300, 128, 2, [](int32_t m) { return m + 1; }},
  };
  for (const RampCase& c : cases) {
    BuildAlphaRamp(c.o, c.t, c.k);
    for (int32_t m = 0; m < 256; ++m) ASSERT_EQ(g_AlphaRamp[m], c.expected(m)) << c.what << ", m = " << m;
  }
}

TEST(AlphaRampTest, FarNegativeEntriesStayUndrawn) {
  // (K >> 1)*T is about -5.4e8 here: times the opacity it leaves 32 bits, and must not come back positive.
  BuildAlphaRamp(256, -32768, 32767);
  for (int32_t m = 0; m < 256; ++m) EXPECT_LE(g_AlphaRamp[m], 1) << m;
  // A negative opacity would turn the negative entries of this ramp (m - 255) into drawn ones.
  BuildAlphaRamp(-256, 0, 2);
  for (int32_t m = 0; m < 256; ++m) EXPECT_LE(g_AlphaRamp[m], 1) << m;
}

TEST(AlphaRampTest, FromTheLayerRecord) {
  LayerRecord layer;
  layer.mOpacity = 128;
  layer.mMaskThreshold = 128;
  layer.mMaskSoftness = 2;
  BuildAlphaRamp(layer);
  for (int32_t m = 0; m < 256; ++m) ASSERT_EQ(g_AlphaRamp[m], (m + 1) >> 1) << m;
}

TEST(PixelTablesTest, Entries) {
  EXPECT_EQ(g_TabClampAdd[0], 0);
  EXPECT_EQ(g_TabClampAdd[255], 255);
  EXPECT_EQ(g_TabClampAdd[510], 255);
  EXPECT_EQ(g_TabClampSub[254], 0);
  EXPECT_EQ(g_TabClampSub[256], 1);
  EXPECT_EQ(g_TabClampSub[510], 255);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(g_TabDivU16[0][k], 0);
  EXPECT_EQ(g_TabDivU16[1][255], 65280);
  EXPECT_EQ(g_TabDivU16[255][255], 256);
  EXPECT_EQ(g_TabDivU16[3][1], 85);
  EXPECT_EQ(g_TabDivU16[200][100], 128);
}

}  // namespace
