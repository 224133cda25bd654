// The GPU device's shared entries: 16-bit texture pictures and the fault table.
#include "platform/gpu_device.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Fills a 64 x 16 RGBA picture with one byte value and quantizes it in place at a pitch of kW * 4.
// Every result must be a multiple of 17, one of the 16 levels 0x00, 0x11 up to 0xFF. Without
// dithering, 0x7A keeps its upper nibble 7, giving 7 * 17 = 119; with dithering, the mean stays
// within 1 of the input.
TEST(GpuQuantize, SixteenBitPicturesKeepTheUpperFourBitsAndDitheringKeepsTheMean) {
  constexpr int32_t kW = 64, kH = 16;
  struct Case {
    uint8_t value;
    bool dither;
  } cases[] = {{0x7A, false}, {0x7A, true}, {0xFF, true}, {0x00, true}, {0x38, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.value} << (c.dither ? " dithered" : ""));
    std::vector<uint8_t> p(kW * kH * 4, c.value);
    plat::QuantizeTo16Bits(p.data(), kW, kH, kW * 4, c.dither);
    for (uint8_t b : p) ASSERT_EQ(b % 17, 0);  // every byte is a 4-bit level
    const double mean = std::accumulate(p.begin(), p.end(), 0.0) / p.size();
    if (c.dither)
      EXPECT_NEAR(mean, c.value, 1.0);
    else
      EXPECT_EQ(p[0], (c.value >> 4) * 17);
  }
}

TEST(GpuFaults, InjectedFaultsReachEveryDevice) {
  // The faults and counters are globals that a device made afterwards reads, so both are reset
  // first and the faults again at the end.
  plat::g_GpuFaults = plat::GpuFaults{};
  plat::g_GpuCounters = plat::GpuCounters{};
  plat::g_GpuFaults.maxTextureSize = 256;
  plat::g_GpuFaults.status = plat::GpuStatus::kNeedsReset;
  // The device reports kNeedsReset for two Status calls, then kReady; failAfter 1 lets one texture
  // creation pass, so the second returns null.
  plat::g_GpuFaults.statusAnswers = 2;
  plat::g_GpuFaults.failStep = plat::GpuStep::kTexture;
  plat::g_GpuFaults.failAfter = 1;
  auto d = plat::MakeRecordingGpuDevice();
  ASSERT_EQ(d->Make(64, 32), 0);
  EXPECT_EQ(d->Caps().maxTextureWidth, 256);
  EXPECT_EQ(d->Status(), plat::GpuStatus::kNeedsReset);
  EXPECT_EQ(d->Status(), plat::GpuStatus::kNeedsReset);
  EXPECT_EQ(d->Status(), plat::GpuStatus::kReady);
  GpuTexture* t = d->CreateTexture(16, 16, 16, true);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(d->CreateTexture(16, 16, 32, true), nullptr);
  std::vector<uint8_t> pic(16 * 16 * 4, 0x55);
  EXPECT_EQ(d->Upload(t, pic.data(), 64, true), 0);
  // A 16 x 16 texture at 16 bits uploads 2 bytes per pixel, 512 bytes, although its source rows
  // hold 64 bytes.
  EXPECT_EQ(plat::g_GpuCounters.uploadedBytes, 16 * 16 * 2);
  // A width of 65 exceeds the 64-pixel back buffer made by Make(64, 32), so -1 comes back.
  EXPECT_EQ(d->ReadBack(nullptr, pic.data(), 65, 1), -1);  // wider than the back buffer
  d->ReleaseTexture(t);
  EXPECT_EQ(plat::g_GpuCounters.texturesAlive, 0);
  plat::g_GpuFaults = plat::GpuFaults{};
}

}  // namespace
