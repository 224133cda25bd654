// The processor probe and the choice of kernel set, on processors described to the probe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "pixels/cpu_features.h"
#include "pixels/pixel_kernels.h"
#include "tests/pixels/kernel_rows.h"

namespace {

// Standard CPUID bit positions: MMX, SSE and SSE2 in leaf 1 EDX; OSXSAVE and AVX in leaf 1 ECX;
// kAllLeaf1Ecx sets SSE3 (bit 0), SSSE3 (bit 9), SSE4.1 (bit 19) and SSE4.2 (bit 20).
constexpr uint32_t kMmxBit = 1u << 23, kSseBit = 1u << 25, kSse2Bit = 1u << 26;
constexpr uint32_t kOsxsaveBit = 1u << 27, kAvxBit = 1u << 28;
constexpr uint32_t kAllLeaf1Ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20);

// Builds a fake processor whose leaf 0 reports maxLeaf in EAX, leaf 1 carries the given ECX and
// EDX, and leaf 7 carries the given EBX (bit 5 is AVX2). xcr0 6 marks both XMM and YMM state as
// saved, while 2 marks XMM only.
FakeCpuid Cpu(uint32_t maxLeaf, uint32_t edx, uint32_t ecx = 0, uint32_t leaf7Ebx = 0, uint64_t xcr0 = 0) {
  FakeCpuid cpu;
  cpu.leaves = {{0, maxLeaf, 0, 0, 0}, {1, 0, 0, ecx, edx}, {7, 0, leaf7Ebx, 0, 0}};
  cpu.xcr0 = xcr0;
  return cpu;
}

// One probe scenario: the fake processor and the two settings go in, and the expected installed
// level and feature flags come out.
struct ProbeCase {
  const char* what;
  FakeCpuid cpu;
  uint8_t allowSse, allowSse2;
  int level;
  uint8_t mmx, sse, sse2, avx2;
};

const uint32_t kAll = kMmxBit | kSseBit | kSse2Bit;

std::vector<ProbeCase> ProbeCases() {
  // Every feature bit is present, but hasCpuid is false, so the expected all-zero flags can only
  // come from the probe skipping CPUID entirely.
  FakeCpuid noCpuid = Cpu(13, kAll, kAllLeaf1Ecx);
  noCpuid.hasCpuid = false;
  // The level is 3 whenever SSE2 is allowed and present, 2 when only SSE is allowed, and 1
  // otherwise, even when no MMX bit is reported.
  return {
      {"no CPUID: every flag 0, MMX set", noCpuid, 1, 1, 1, 0, 0, 0, 0},
      {"SSE allowed, SSE2 not: SSE set by level 2", Cpu(1, kAll), 1, 0, 2, 1, 1, 1, 0},
      {"SSE not allowed, SSE2 allowed: SSE set by level 3", Cpu(1, kAll), 0, 1, 3, 1, 1, 1, 0},
      {"both allowed: level 3", Cpu(1, kAll), 1, 1, 3, 1, 1, 1, 0},
      {"neither allowed: MMX set", Cpu(1, kAll), 0, 0, 1, 1, 1, 1, 0},
      {"SSE2 allowed but absent, SSE refused: MMX set", Cpu(1, kMmxBit | kSseBit), 0, 1, 1, 1, 1, 0, 0},
      {"MMX set without testing MMX", Cpu(1, 0), 1, 1, 1, 0, 0, 0, 0},
      {"maximum leaf 0: leaf 1 unread", Cpu(0, kAll), 1, 1, 1, 0, 0, 0, 0},
      {"AVX2 with the YMM state saved", Cpu(7, kAll, kOsxsaveBit | kAvxBit, 1u << 5, 6), 1, 1, 3, 1, 1, 1, 1},
      {"AVX2 bit but YMM state not saved", Cpu(7, kAll, kOsxsaveBit | kAvxBit, 1u << 5, 2), 1, 1, 3, 1, 1, 1, 0},
      {"AVX2 bit without OSXSAVE", Cpu(7, kAll, kAvxBit, 1u << 5, 6), 1, 1, 3, 1, 1, 1, 0},
      {"AVX2 bit beyond the maximum leaf", Cpu(6, kAll, kOsxsaveBit | kAvxBit, 1u << 5, 6), 1, 1, 3, 1, 1, 1, 0},
  };
}

class ProbeTest : public testing::Test {
 protected:
  // Clears the fake so later tests probe the real processor.
  void TearDown() override { SetFakeCpuidForTests(nullptr); }
};

TEST_F(ProbeTest, FlagsAndKernelSetFollowTheProcessorAndTheSettings) {
  for (const ProbeCase& c : ProbeCases()) {
    SetFakeCpuidForTests(&c.cpu);
    g_AllowSse = c.allowSse;
    g_AllowSse2 = c.allowSse2;
    // InitPixelKernels probes the processor itself, since the flags are checked right after it
    // without a separate ProbeCpuFeatures call.
    InitPixelKernels();
    EXPECT_EQ(g_CpuHasMmx, c.mmx) << c.what;
    EXPECT_EQ(g_CpuHasSse, c.sse) << c.what;
    EXPECT_EQ(g_CpuHasSse2, c.sse2) << c.what;
    EXPECT_EQ(g_CpuHasAvx2, c.avx2) << c.what;
    EXPECT_EQ(InstalledKernelLevel(), c.level) << c.what;
    PixelKernelSet set = c.level >= 2 ? PixelKernelSet::kSse : PixelKernelSet::kMmx;
    EXPECT_EQ(InstalledKernelSet(), set) << c.what;
#if defined(__x86_64__)
    // SSE2 is part of x86-64 whatever the probe read; AVX2 only when the probe found it.
    PixelKernelImpl impl = c.avx2 ? PixelKernelImpl::kAvx2 : PixelKernelImpl::kSse2;
    EXPECT_EQ(InstalledKernelImpl(), impl) << c.what;
    EXPECT_EQ(g_PixelKernels.alphaOver, kt::TableOf(impl, set).alphaOver) << c.what;
    EXPECT_EQ(g_PixelKernels.lerpConst, kt::TableOf(impl, set).lerpConst) << c.what;
#endif
    // The general zero-fill and copy are the same at every level.
    EXPECT_EQ(g_PixelKernels.zeroBytes, &ZeroBytes) << c.what;
    EXPECT_EQ(g_PixelKernels.copyBytes, &CopyBytes) << c.what;
  }
}

TEST_F(ProbeTest, LeafFlagsAreReadBitByBit) {
  FakeCpuid cpu = Cpu(1, kAll, kAllLeaf1Ecx);
  // Leaf 0x80000000 reports the highest extended leaf in EAX. Leaf 0x80000001 ECX bits 6 and 11
  // are SSE4a and XOP, and EDX bits 31 and 30 are 3DNow and its extensions.
  cpu.leaves.push_back({0x80000000u, 0x80000001u, 0, 0, 0});
  cpu.leaves.push_back({0x80000001u, 0, 0, (1u << 6) | (1u << 11), (1u << 31) | (1u << 30)});
  SetFakeCpuidForTests(&cpu);
  ProbeCpuFeatures();
  EXPECT_EQ(g_CpuHasSse3, 1);
  EXPECT_EQ(g_CpuHasSsse3, 1);
  EXPECT_EQ(g_CpuHasSse41, 1);
  EXPECT_EQ(g_CpuHasSse42, 1);
  EXPECT_EQ(g_CpuHas3DNow, 1);
  EXPECT_EQ(g_CpuHas3DNowExt, 1);
  EXPECT_EQ(g_CpuHasSse4a, 1);
  EXPECT_EQ(g_CpuHasXop, 1);

  // The extended leaf is read only when leaf 0x80000000 reports more than 0x80000000.
  cpu.leaves[3].eax = 0x80000000u;
  SetFakeCpuidForTests(&cpu);
  ProbeCpuFeatures();
  EXPECT_EQ(g_CpuHas3DNow, 0);
  EXPECT_EQ(g_CpuHasXop, 0);
  EXPECT_EQ(g_CpuHasSse3, 1);
}

TEST_F(ProbeTest, ThisProcessor) {
  ProbeCpuFeatures();
#if defined(__x86_64__)
  EXPECT_EQ(CpuidAvailable(), 1);
  EXPECT_EQ(g_CpuHasMmx, 1);
  EXPECT_EQ(g_CpuHasSse, 1);
  EXPECT_EQ(g_CpuHasSse2, 1);
  // Fills the compiler's own CPU data, so AVX2 is checked independently of the probe under test.
  __builtin_cpu_init();
  EXPECT_EQ(g_CpuHasAvx2 != 0, __builtin_cpu_supports("avx2") != 0);
#endif
}

// Runs on the real processor. Allowing SSE2 alone must lift the set to kSse and replace the MMX
// reference alphaOver.
TEST_F(ProbeTest, StartUpInstallsTheKernelsTheSettingsAllow) {
  g_AllowSse = 0;
  g_AllowSse2 = 0;
  InitPixelKernels();
  EXPECT_EQ(InstalledKernelSet(), PixelKernelSet::kMmx);
  g_AllowSse2 = 1;
  InitPixelKernels();
  EXPECT_EQ(InstalledKernelSet(), PixelKernelSet::kSse);
  EXPECT_NE(g_PixelKernels.alphaOver, ReferenceKernels(PixelKernelSet::kMmx).alphaOver);
}

}  // namespace
