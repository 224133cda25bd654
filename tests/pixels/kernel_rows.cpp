/*
 * Lists the vector kernel implementations that this build and processor can run, maps an
 * implementation and kernel set to its table, and holds one table of slots. Each slot's run
 * function adapts its kernel's own parameter list to a single signature, (table, dst, src, aux,
 * args, n), so tests can loop over every kernel alike. Callers get implementations from
 * RunnableVectorImpls, pick a table with TableOf, and find a slot with AllSlots or SlotByNumber.
 * DescribeBytes turns raw bytes into text for failure messages.
 */
#include "tests/pixels/kernel_rows.h"

#include <cstdio>

namespace kt {

std::vector<Impl> RunnableVectorImpls() {
  std::vector<Impl> impls;
#if defined(__x86_64__)
  // A non-null MMX-set table is taken to mean the build has SSE2 kernels. No processor check is
  // made for SSE2 here.
  if (Sse2Kernels(PixelKernelSet::kMmx)) impls.push_back({"sse2", PixelKernelImpl::kSse2});
  // Fills in the processor feature data that __builtin_cpu_supports reads, so it must run before
  // the check on the next line.
  __builtin_cpu_init();
  // AVX2 is listed only when the build has its tables and the running processor reports the
  // feature, so tests never run AVX2 code on a machine without it.
  if (Avx2Kernels(PixelKernelSet::kMmx) && __builtin_cpu_supports("avx2")) impls.push_back({"avx2", PixelKernelImpl::kAvx2});
#endif
  // Off x86-64 the list is empty, so the suites built from it get no instances.
  return impls;
}

// The vector cases dereference the table pointer for the requested set. Any other value, including
// kReference, falls through to the plain kernels.
const PixelKernelTable& TableOf(PixelKernelImpl impl, PixelKernelSet set) {
  switch (impl) {
    case PixelKernelImpl::kSse2: return *Sse2Kernels(set);
    case PixelKernelImpl::kAvx2: return *Avx2Kernels(set);
    default: return ReferenceKernels(set);
  }
}

namespace {

using T = PixelKernelTable;
using A = KernelArgs;
using u8 = uint8_t;

// Slot numbers are not indices: 21 is absent. Each lambda drops the arguments its kernel does not
// take. fillBytes passes value as int32_t, alphaOverMasked passes the mask row and a.t and a.k,
// and lerpRows uses aux as its second input row.
const std::vector<KernelSlot> kSlots = {
    {0, "zeroBytes", Shape::kFill, false, [](const T& t, u8* d, const u8*, const u8*, const A&, int32_t n) { t.zeroBytes(d, n); }},
    {1, "fillBytes", Shape::kFill, false, [](const T& t, u8* d, const u8*, const u8*, const A& a, int32_t n) { t.fillBytes(d, n, static_cast<int32_t>(a.value)); }},
    {2, "fillPixels", Shape::kFill, true, [](const T& t, u8* d, const u8*, const u8*, const A& a, int32_t n) { t.fillPixels(d, n, a.value); }},
    {3, "copyBytes", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.copyBytes(d, s, n); }},
    {4, "lerpConst", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A& a, int32_t n) { t.lerpConst(d, s, a.f, n); }},
    {5, "alphaOver", Shape::kRow, true, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.alphaOver(d, s, n); }},
    {6, "alphaOverFaded", Shape::kRow, true, [](const T& t, u8* d, const u8* s, const u8*, const A& a, int32_t n) { t.alphaOverFaded(d, s, a.f, n); }},
    {7, "alphaOverMasked", Shape::kMasked, true, [](const T& t, u8* d, const u8* s, const u8* m, const A& a, int32_t n) { t.alphaOverMasked(d, s, m, a.t, a.k, n); }},
    {8, "lerpRows", Shape::kLerpRows, false, [](const T& t, u8* d, const u8* s, const u8* b, const A& a, int32_t n) { t.lerpRows(d, s, b, a.f, n); }},
    {9, "addSat", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.addSat(d, s, n); }},
    {10, "addSatFaded", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A& a, int32_t n) { t.addSatFaded(d, s, a.f, n); }},
    {11, "addSrcAlpha", Shape::kRow, true, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.addSrcAlpha(d, s, n); }},
    {12, "addSrcAlphaFaded", Shape::kRow, true, [](const T& t, u8* d, const u8* s, const u8*, const A& a, int32_t n) { t.addSrcAlphaFaded(d, s, a.f, n); }},
    {13, "subtractSat", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.subtractSat(d, s, n); }},
    {14, "multiply", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.multiply(d, s, n); }},
    {15, "screen", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.screen(d, s, n); }},
    {16, "screenFaded", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A& a, int32_t n) { t.screenFaded(d, s, a.f, n); }},
    {17, "lighten", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.lighten(d, s, n); }},
    {18, "darken", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.darken(d, s, n); }},
    {19, "linearBurn", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.linearBurn(d, s, n); }},
    {20, "linearLight", Shape::kRow, false, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.linearLight(d, s, n); }},
    {22, "alphaOverBoth", Shape::kRow, true, [](const T& t, u8* d, const u8* s, const u8*, const A&, int32_t n) { t.alphaOverBoth(d, s, n); }},
    {23, "alphaOverBothFaded", Shape::kRow, true, [](const T& t, u8* d, const u8* s, const u8*, const A& a, int32_t n) { t.alphaOverBothFaded(d, s, a.f, n); }},
    {24, "alphaOverBothDstScaled", Shape::kRow, true, [](const T& t, u8* d, const u8* s, const u8*, const A& a, int32_t n) { t.alphaOverBothDstScaled(d, s, a.f, n); }},
    {25, "alphaOverBothTwoConst", Shape::kRow, true, [](const T& t, u8* d, const u8* s, const u8*, const A& a, int32_t n) { t.alphaOverBothTwoConst(d, s, a.f, a.g, n); }},
};

}  // namespace

const std::vector<KernelSlot>& AllSlots() { return kSlots; }

// Searches linearly by slot number, because entries are not stored at their slot's index.
const KernelSlot& SlotByNumber(int slot) {
  for (const KernelSlot& s : kSlots)
    if (s.slot == slot) return s;
  // An unknown number such as 21 ends the process here rather than returning a reference to no
  // slot.
  std::abort();
}

// Joins decimal values with single spaces and no leading space. For example {1, 20, 255} gives "1
// 20 255", and n <= 0 gives an empty string.
std::string DescribeBytes(const uint8_t* p, int32_t n) {
  std::string out;
  // Eight bytes hold the longest piece, " 255", plus its terminator.
  char buf[8];
  for (int32_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %u" : "%u", p[i]);
    out += buf;
  }
  return out;
}

}  // namespace kt
