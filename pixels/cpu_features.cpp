/*
 * Fills the feature flags from CPUID, or from a test fake when one is set. ReadLeaf and ReadXcr0
 * consult the fake first, so every probe after SetFakeCpuidForTests sees only the fake's values.
 * ProbeCpuFeatures zeroes every flag before reading, so a later probe of a processor with fewer
 * features leaves none of the earlier flags set.
 */
#include "pixels/cpu_features.h"

#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "pixels/reset_for_tests.h"

uint8_t g_CpuHasMmx = 0;
uint8_t g_CpuHasSse = 0;
uint8_t g_CpuHasSse2 = 0;
uint8_t g_CpuHasSse3 = 0;
uint8_t g_CpuHasSsse3 = 0;
uint8_t g_CpuHasSse41 = 0;
uint8_t g_CpuHasSse42 = 0;
uint8_t g_CpuHas3DNow = 0;
uint8_t g_CpuHas3DNowExt = 0;
uint8_t g_CpuHasSse4a = 0;
uint8_t g_CpuHasXop = 0;
uint8_t g_CpuHasAvx2 = 0;

namespace {

// Empty means the real processor is probed.
std::optional<FakeCpuid> g_fakeCpuid;
const StartValues kStart(PixelsStartValues(), g_fakeCpuid, g_CpuHasMmx, g_CpuHasSse, g_CpuHasSse2, g_CpuHasSse3,
                         g_CpuHasSsse3, g_CpuHasSse41, g_CpuHasSse42, g_CpuHas3DNow, g_CpuHas3DNowExt, g_CpuHasSse4a,
                         g_CpuHasXop, g_CpuHasAvx2);

struct Regs {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// On any other architecture this returns false, so every flag stays 0.
bool RealCpuidAvailable() {
#if defined(__x86_64__)
  return true;  // every x86-64 processor has CPUID
#elif defined(__i386__)
  return __get_cpuid_max(0, nullptr) != 0;  // toggles the ID bit of EFLAGS
#else
  return false;
#endif
}

// A faked leaf that is not listed reads as zeros, and with duplicates the first entry wins. The
// real instruction is asked for subleaf 0, which is where leaf 7 keeps the AVX2 bit.
Regs ReadLeaf(uint32_t leaf) {
  Regs r;
  if (g_fakeCpuid) {
    for (const CpuidLeafValues& v : g_fakeCpuid->leaves)
      if (v.leaf == leaf) return {v.eax, v.ebx, v.ecx, v.edx};
    return r;
  }
#if defined(__x86_64__) || defined(__i386__)
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
#endif
  return r;
}

// Only reached after the OSXSAVE bit has been seen, because the && chain on the caller's line
// stops before it otherwise.
uint64_t ReadXcr0() {
  if (g_fakeCpuid) return g_fakeCpuid->xcr0;
#if defined(__x86_64__) || defined(__i386__)
  uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
#else
  return 0;
#endif
}

uint8_t Bit(uint32_t value, int bit) { return static_cast<uint8_t>((value >> bit) & 1); }

}  // namespace

int CpuidAvailable() {
  if (g_fakeCpuid) return g_fakeCpuid->hasCpuid ? 1 : 0;
  return RealCpuidAvailable() ? 1 : 0;
}

void ProbeCpuFeatures() {
  g_CpuHasMmx = g_CpuHasSse = g_CpuHasSse2 = g_CpuHasSse3 = g_CpuHasSsse3 = 0;
  g_CpuHasSse41 = g_CpuHasSse42 = g_CpuHas3DNow = g_CpuHas3DNowExt = g_CpuHasSse4a = g_CpuHasXop = 0;
  g_CpuHasAvx2 = 0;
  if (!CpuidAvailable()) return;

  // Leaf 0 EAX is the highest standard leaf; 0 leaves all leaf-1 and leaf-7 flags at 0.
  uint32_t maxLeaf = ReadLeaf(0).eax;
  if (maxLeaf > 0) {
    Regs l1 = ReadLeaf(1);
    g_CpuHasMmx = Bit(l1.edx, 23);
    g_CpuHasSse = Bit(l1.edx, 25);
    g_CpuHasSse2 = Bit(l1.edx, 26);
    g_CpuHasSse3 = Bit(l1.ecx, 0);
    g_CpuHasSsse3 = Bit(l1.ecx, 9);
    g_CpuHasSse41 = Bit(l1.ecx, 19);
    g_CpuHasSse42 = Bit(l1.ecx, 20);
    // XGETBV exists only when the system has set OSXSAVE.
    bool ymmSaved = Bit(l1.ecx, 27) && Bit(l1.ecx, 28) && (ReadXcr0() & 6) == 6;
    if (maxLeaf >= 7 && ymmSaved) g_CpuHasAvx2 = Bit(ReadLeaf(7).ebx, 5);
  }

  // The extended range counts only when its maximum exceeds 0x80000000 itself, since leaf
  // 0x80000001 must exist.
  uint32_t maxExtLeaf = ReadLeaf(0x80000000u).eax;
  if (maxExtLeaf > 0x80000000u) {
    Regs e1 = ReadLeaf(0x80000001u);
    g_CpuHas3DNow = Bit(e1.edx, 31);
    g_CpuHas3DNowExt = Bit(e1.edx, 30);
    g_CpuHasSse4a = Bit(e1.ecx, 6);
    g_CpuHasXop = Bit(e1.ecx, 11);
  }
}

void SetFakeCpuidForTests(const FakeCpuid* fake) {
  if (fake) {
    // The optional holds its own copy, so the caller's object need not outlive the call.
    g_fakeCpuid = *fake;
  } else {
    g_fakeCpuid.reset();
  }
}
