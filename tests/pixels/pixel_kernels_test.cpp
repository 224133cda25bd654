// The kernels' results on hand-worked rows, in every implementation this machine runs.
#include "pixels/pixel_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/pixel_alloc.h"
#include "pixels/alpha_ramp.h"
#include "tests/pixels/kernel_rows.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kt::KernelArgs;
using kt::PlacedRow;

constexpr PixelKernelSet kMmx = PixelKernelSet::kMmx;
constexpr PixelKernelSet kSse = PixelKernelSet::kSse;

Bytes Px(int b, int g, int r, int a) {
  return {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), static_cast<uint8_t>(a)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Repeat(const Bytes& b, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::vector<kt::Impl> AllImpls() {
  std::vector<kt::Impl> impls{{"plain", PixelKernelImpl::kReference}};
  for (const kt::Impl& i : kt::RunnableVectorImpls()) impls.push_back(i);
  return impls;
}

struct RowCase {
  const char* what;
  int slot;
  PixelKernelSet set;
  int32_t dstOffset;  // bytes past an 8-byte boundary
  Bytes dst, src, aux;
  KernelArgs args;
  Bytes expected;
  int16_t rampOpacity = 256, rampT = 0, rampK = 256;  // the alpha ramp slot 7 reads
};

KernelArgs F(int32_t f, int32_t g = 256) {
  KernelArgs a;
  a.f = f;
  a.g = g;
  return a;
}

KernelArgs Mask(int32_t t, int32_t k) {
  KernelArgs a;
  a.t = t;
  a.k = k;
  return a;
}

// Slot 4 at f = 128: inside a group (1, 2) -> 2, (3, 3) -> 3, (1, 1) -> 1 in the SSE set and 1, 2, 0 in the MMX
// set; outside groups both sets use d + ((s - d)*128 >> 8): 1, 3, 1.
const Bytes kLerpD = {1, 3, 1, 1, 3, 1, 1, 3, 1, 3, 1};
const Bytes kLerpS = {2, 3, 1, 2, 3, 1, 2, 3, 2, 3, 1};

// Slot 5 rows: a group of two pixels (a = 0, then a = 255) and a trailing pixel.
const Bytes kOverD = Cat({Px(10, 20, 30, 40), Px(10, 20, 30, 40), Px(100, 100, 100, 77)});
const Bytes kOverSZeroTail = Cat({Px(200, 100, 50, 0), Px(1, 2, 3, 255), Px(50, 50, 50, 0)});
const Bytes kOverSFullTail = Cat({Px(200, 100, 50, 0), Px(1, 2, 3, 255), Px(50, 60, 70, 255)});

// The head-pixel rule: three pixels of source alpha 255 over destination alpha 9. Group pixels take the source
// alpha, single pixels keep the destination's.
const Bytes kHeadD = Repeat(Px(10, 20, 30, 9), 3);
const Bytes kHeadS = Repeat(Px(110, 120, 130, 255), 3);
const Bytes kHeadGroupFirst = Cat({Px(110, 120, 130, 255), Px(110, 120, 130, 255), Px(110, 120, 130, 9)});
const Bytes kHeadSingleFirst = Cat({Px(110, 120, 130, 9), Px(110, 120, 130, 255), Px(110, 120, 130, 255)});

const std::vector<RowCase> kCases = {
    {"lerp f=0 leaves dst", 4, kMmx, 0, kLerpD, kLerpS, {}, F(0), kLerpD},
    {"lerp f=0 leaves dst", 4, kSse, 3, kLerpD, kLerpS, {}, F(0), kLerpD},
    {"lerp f=128 MMX group halves", 4, kMmx, 0, kLerpD, kLerpS, {}, F(128), {1, 2, 0, 1, 2, 0, 1, 2, 1, 3, 1}},
    {"lerp f=128 SSE group rounds up", 4, kSse, 0, kLerpD, kLerpS, {}, F(128), {2, 3, 1, 2, 3, 1, 2, 3, 1, 3, 1}},
    // dst 5 bytes past a boundary: three head bytes, then the group, no tail.
    {"lerp f=128 SSE head bytes", 4, kSse, 5, kLerpD, kLerpS, {}, F(128), {1, 3, 1, 2, 3, 1, 2, 3, 2, 3, 1}},
    {"lerp f=128 MMX has no head", 4, kMmx, 5, kLerpD, kLerpS, {}, F(128), {1, 2, 0, 1, 2, 0, 1, 2, 1, 3, 1}},
    {"lerpRows f=128 SSE", 8, kSse, 5, {}, kLerpD, kLerpS, F(128), {2, 3, 1, 2, 3, 1, 2, 3, 1, 3, 1}},
    {"lerpRows f=128 MMX", 8, kMmx, 0, {}, kLerpD, kLerpS, F(128), {1, 2, 0, 1, 2, 0, 1, 2, 1, 3, 1}},

    // Whole group: a = 0 keeps every byte, a = 255 copies the source with its alpha. Trailing pixel: B, G, R by
    // a + 1, alpha kept (a = 0 with s < d comes out one lower).
    {"alpha-over a=0/255 MMX", 5, kMmx, 0, kOverD, kOverSZeroTail, {}, {},
     Cat({Px(10, 20, 30, 40), Px(1, 2, 3, 255), Px(99, 99, 99, 77)})},
    {"alpha-over a=0/255 SSE", 5, kSse, 0, kOverD, kOverSZeroTail, {}, {},
     Cat({Px(10, 20, 30, 40), Px(1, 2, 3, 255), Px(99, 99, 99, 77)})},
    {"alpha-over trailing a=255 MMX", 5, kMmx, 0, kOverD, kOverSFullTail, {}, {},
     Cat({Px(10, 20, 30, 40), Px(1, 2, 3, 255), Px(50, 60, 70, 77)})},
    {"alpha-over trailing a=255 SSE", 5, kSse, 0, kOverD, kOverSFullTail, {}, {},
     Cat({Px(10, 20, 30, 40), Px(1, 2, 3, 255), Px(50, 60, 70, 77)})},
    // The sets' groups round differently: d = 3 under s = 255 at a = 1 gives (255*2 + 3*255) >> 8 = 4 in the MMX
    // set and (510 >> 8) + (765 >> 8) = 3 in the SSE set; the alpha byte (s = 1) gives 2 in both.
    {"alpha-over a=1 group MMX", 5, kMmx, 0, Repeat(Px(3, 3, 3, 3), 2), Repeat(Px(255, 255, 255, 1), 2), {}, {},
     Repeat(Px(4, 4, 4, 2), 2)},
    {"alpha-over a=1 group SSE", 5, kSse, 0, Repeat(Px(3, 3, 3, 3), 2), Repeat(Px(255, 255, 255, 1), 2), {}, {},
     Repeat(Px(3, 3, 3, 2), 2)},

    {"head rule: even start SSE", 5, kSse, 0, kHeadD, kHeadS, {}, {}, kHeadGroupFirst},
    {"head rule: odd start SSE", 5, kSse, 4, kHeadD, kHeadS, {}, {}, kHeadSingleFirst},
    {"head rule: odd start MMX", 5, kMmx, 4, kHeadD, kHeadS, {}, {}, kHeadGroupFirst},
    {"head rule: faded odd start SSE", 6, kSse, 4, kHeadD, kHeadS, {}, F(256), kHeadSingleFirst},
    {"head rule: faded odd start MMX", 6, kMmx, 4, kHeadD, kHeadS, {}, F(256), kHeadGroupFirst},

    // Slot 6 single pixels, w = (255*128) >> 8 = 127 over d = 200, s = 0: MMX (200*129 >> 8) + 0 = 100; SSE
    // 200 + ((0 - 200)*128 >> 8) = 100; over d = 1, s = 255: MMX 0 + (255*128 >> 8) = 127, SSE 1 + 127 = 128.
    {"faded single MMX", 6, kMmx, 0, Px(200, 1, 200, 5), Px(0, 255, 0, 255), {}, F(128), Px(100, 127, 100, 5)},
    {"faded single SSE", 6, kSse, 0, Px(200, 1, 200, 5), Px(0, 255, 0, 255), {}, F(128), Px(100, 128, 100, 5)},

    // Slot 11 at a = 255: the MMX weight is 256, the SSE set's saturating add gives 255.
    {"add src alpha a=255 MMX", 11, kMmx, 0, Px(100, 0, 255, 9), Px(200, 10, 0, 255), {}, {}, Px(255, 10, 255, 9)},
    {"add src alpha a=255 SSE", 11, kSse, 0, Px(100, 0, 255, 9), Px(200, 10, 0, 255), {}, {}, Px(254, 9, 255, 9)},

    // Multiply d = 2, s = 127: whole pixels d*(s + 1) >> 8 = 1, the last n mod 4 bytes 2*127/255 = 0.
    {"multiply whole/tail MMX", 14, kMmx, 0, Bytes(7, 2), Bytes(7, 127), {}, {}, {1, 1, 1, 1, 0, 0, 0}},
    {"multiply whole/tail SSE", 14, kSse, 0, Bytes(7, 2), Bytes(7, 127), {}, {}, {1, 1, 1, 1, 0, 0, 0}},
    // Screen d = 2, s = 127: groups 2 + 127 - 1 = 128, the rest through the table 2 + 127 - 0 = 129.
    {"screen group/tail", 15, kSse, 0, Bytes(11, 2), Bytes(11, 127), {}, {},
     {128, 128, 128, 128, 128, 128, 128, 128, 129, 129, 129}},

    // Slot 22 with da = 0: the source colour and alpha; with a = 0 as well nothing changes.
    {"both da=0", 22, kMmx, 0, Px(10, 20, 30, 0), Px(200, 150, 100, 77), {}, {}, Px(200, 150, 100, 77)},
    {"both da=0 a=0", 22, kSse, 0, Px(10, 20, 30, 0), Px(200, 150, 100, 0), {}, {}, Px(10, 20, 30, 0)},
    // Slot 23 with da = 0, a = 3, f = 86: A' = 1 and the weight 768*86 = 66048 passes 65536; the colour is clamped
    // (255 -> 256 would wrap to 0, 0 -> -2 to 254).
    {"both faded clamps", 23, kMmx, 0, Px(0, 255, 0, 0), Px(255, 0, 255, 3), {}, F(86), Px(255, 0, 255, 1)},
    // Slot 25 with da = 0, a = 255, g = 1: A'' = 0 and d = 1 toward s = 0 gives 1 - 255; clamped to 0.
    {"both two-const clamps", 25, kSse, 0, Px(1, 1, 1, 0), Px(0, 0, 0, 255), {}, F(256, 1), Px(0, 0, 0, 0)},

    // Slot 7 with the ramp m + 1 (K = 2, T = 128, o = 256): mask 0 weighs 1 (pixel untouched), mask 255 weighs 256
    // (B, G, R become the source, A kept). The SSE set's groups (K != 256) weigh every byte by its own mask byte
    // and replace the alpha too; its trailing bytes use the ramp per byte.
    {"masked by ramp MMX", 7, kMmx, 0, Repeat(Px(10, 20, 30, 40), 3), Repeat(Px(200, 210, 220, 230), 3),
     Cat({Px(0, 255, 255, 255), Px(255, 0, 0, 0), Px(255, 255, 255, 255)}), Mask(128, 2),
     Cat({Px(10, 20, 30, 40), Px(200, 210, 220, 40), Px(200, 210, 220, 40)}), 256, 128, 2},
    {"masked slope SSE", 7, kSse, 0, Repeat(Px(10, 20, 30, 40), 3), Repeat(Px(200, 210, 220, 230), 3),
     Cat({Px(0, 255, 255, 255), Px(255, 0, 0, 0), Px(255, 0, 255, 255)}), Mask(128, 2),
     Cat({Px(10, 210, 220, 230), Px(200, 20, 30, 40), Px(200, 20, 220, 230)}), 256, 128, 2},
    {"masked K=256 SSE uses the ramp", 7, kSse, 0, Repeat(Px(10, 20, 30, 40), 3), Repeat(Px(200, 210, 220, 230), 3),
     Cat({Px(0, 255, 255, 255), Px(255, 0, 0, 0), Px(255, 255, 255, 255)}), Mask(128, 256),
     Cat({Px(10, 20, 30, 40), Px(200, 210, 220, 40), Px(200, 210, 220, 40)}), 256, 128, 256},

    // Slot 9, min(255, d + s) on every byte, head, groups and tail alike.
    {"add saturates", 9, kMmx, 5, {0, 100, 200, 255, 1, 128, 127, 3, 50, 0, 9},
     {0, 154, 56, 1, 2, 128, 128, 251, 10, 255, 9}, {}, {}, {0, 254, 255, 255, 3, 255, 255, 254, 60, 255, 18}},
    {"add saturates", 9, kSse, 3, {0, 100, 200, 255, 1, 128, 127, 3, 50, 0, 9},
     {0, 154, 56, 1, 2, 128, 128, 251, 10, 255, 9}, {}, {}, {0, 254, 255, 255, 3, 255, 255, 254, 60, 255, 18}},
    // Slot 10 at f = 128, groups from dst itself: min(255, d + (s*f >> 8)): 200 + 50, 10 + 127, 0 + 1, 255. The three
    // bytes after the group lerp toward min(255, d + s): 200 + (55*128 >> 8) = 227, 10 + (245*128 >> 8) = 132, 1.
    {"add faded group/tail", 10, kMmx, 0, {200, 10, 0, 255, 200, 10, 0, 255, 200, 10, 0},
     {100, 255, 3, 255, 100, 255, 3, 255, 100, 255, 3}, {}, F(128), {250, 137, 1, 255, 250, 137, 1, 255, 227, 132, 1}},
    {"add faded no head", 10, kSse, 3, {200, 10, 0, 255, 200, 10, 0, 255, 200, 10, 0},
     {100, 255, 3, 255, 100, 255, 3, 255, 100, 255, 3}, {}, F(128), {250, 137, 1, 255, 250, 137, 1, 255, 227, 132, 1}},
    // f outside 0..256 is taken as the nearer end: 1000 adds the whole source, -7 nothing.
    {"add faded f=1000", 10, kSse, 0, {200, 10, 0}, {100, 255, 3}, {}, F(1000), {255, 255, 3}},
    {"add faded f=-7", 10, kMmx, 0, Bytes(8, 200), Bytes(8, 100), {}, F(-7), Bytes(8, 200)},
    // Slot 12 at f = 128, B, G, R toward min(255, d + s), A kept, the partial last pixel left alone. a = 255: the
    // MMX weight (256*128) >> 8 = 128 gives 100 + (155*128 >> 8) = 177, 0 + 5, 200 + 27; the SSE weight
    // (255*128) >> 8 = 127 gives 176, 4, 227. a = 127: both weigh 64: 50 + 2, 60 + 48, 70 + 46.
    {"add src alpha faded MMX", 12, kMmx, 0, Cat({Px(100, 0, 200, 9), Px(50, 60, 70, 80), {1, 2}}),
     Cat({Px(200, 10, 100, 255), Px(10, 255, 200, 127), {3, 4}}), {}, F(128),
     Cat({Px(177, 5, 227, 9), Px(52, 108, 116, 80), {1, 2}})},
    {"add src alpha faded SSE", 12, kSse, 4, Cat({Px(100, 0, 200, 9), Px(50, 60, 70, 80), {1, 2}}),
     Cat({Px(200, 10, 100, 255), Px(10, 255, 200, 127), {3, 4}}), {}, F(128),
     Cat({Px(176, 4, 227, 9), Px(52, 108, 116, 80), {1, 2}})},
    // Slot 13, max(0, s - d): the source less the destination, never below 0.
    {"subtract", 13, kMmx, 1, {10, 200, 0, 255, 128, 7, 50, 0, 99}, {30, 100, 0, 255, 255, 7, 49, 1, 200}, {}, {},
     {20, 0, 0, 0, 127, 0, 0, 1, 101}},
    {"subtract", 13, kSse, 0, {10, 200, 0, 255, 128, 7, 50, 0, 99}, {30, 100, 0, 255, 255, 7, 49, 1, 200}, {}, {},
     {20, 0, 0, 0, 127, 0, 0, 1, 101}},
    // Slot 16 at f = 128, d + ((Screen - d)*128 >> 8) with Screen = d + s - d*s/255 on every byte: (2, 127) -> 129
    // -> 65, (200, 100) -> 222 -> 211, (0, 255) -> 255 -> 127, (128, 128) -> 192 -> 160, (77, 77) -> 131 -> 104.
    {"screen faded", 16, kMmx, 0, {2, 200, 255, 100, 0, 255, 128, 10, 2, 200, 77},
     {127, 100, 255, 0, 255, 0, 128, 20, 127, 100, 77}, {}, F(128),
     {65, 211, 255, 100, 127, 255, 160, 20, 65, 211, 104}},
    // At f = 256 the groups too take the Screen table: (2, 127) gives 129 everywhere, not slot 15's group 128.
    {"screen faded f=256", 16, kSse, 0, Bytes(11, 2), Bytes(11, 127), {}, F(256), Bytes(11, 129)},
    // Slots 17 and 18, max(d, s) and min(d, s) on every byte, alpha included.
    {"lighten", 17, kMmx, 0, {0, 255, 10, 200, 77, 1, 254, 128, 33}, {255, 0, 20, 100, 77, 2, 253, 127, 34}, {}, {},
     {255, 255, 20, 200, 77, 2, 254, 128, 34}},
    {"lighten", 17, kSse, 4, {0, 255, 10, 200, 77, 1, 254, 128, 33}, {255, 0, 20, 100, 77, 2, 253, 127, 34}, {}, {},
     {255, 255, 20, 200, 77, 2, 254, 128, 34}},
    {"darken", 18, kMmx, 4, {0, 255, 10, 200, 77, 1, 254, 128, 33}, {255, 0, 20, 100, 77, 2, 253, 127, 34}, {}, {},
     {0, 0, 10, 100, 77, 1, 253, 127, 33}},
    {"darken", 18, kSse, 0, {0, 255, 10, 200, 77, 1, 254, 128, 33}, {255, 0, 20, 100, 77, 2, 253, 127, 34}, {}, {},
     {0, 0, 10, 100, 77, 1, 253, 127, 33}},
    // Slot 19, max(0, d + s - 255).
    {"linear burn", 19, kMmx, 0, {100, 200, 255, 0, 128, 254, 1, 255, 127}, {100, 100, 255, 255, 128, 2, 254, 0, 128},
     {}, {}, {0, 45, 255, 0, 1, 1, 0, 0, 0}},
    // Slot 20, clamp(d + 2*s - 256, 0, 255): 100 + 200 - 256 = 44, 255 + 400 - 256 -> 255, 0 + 510 - 256 = 254.
    {"linear light", 20, kSse, 0, {0, 100, 100, 255, 0, 10, 128, 255, 1}, {0, 100, 128, 200, 255, 127, 64, 0, 128}, {},
     {}, {0, 44, 100, 255, 254, 8, 0, 0, 1}},
    // Slot 24 at f = 128: da = 200*128 >> 8 = 100, then slot 22's over: A' = 100 + 128 - 100*128/255 = 178, weight
    // 256*128/178 = 184, colour d + (100*184 >> 8) = d + 71. A transparent source leaves the colour and A' = 100.
    {"both dst scaled f=128", 24, kMmx, 0, Repeat(Px(10, 20, 30, 200), 2),
     Cat({Px(110, 120, 130, 128), Px(99, 99, 99, 0)}), {}, F(128), Cat({Px(81, 91, 101, 178), Px(10, 20, 30, 100)})},
    // f = 0: the destination's alpha goes, so the source comes through whole (weight 256*77/77 = 256).
    {"both dst scaled f=0", 24, kSse, 4, Px(10, 20, 30, 200), Px(200, 150, 100, 77), {}, F(0), Px(200, 150, 100, 77)},
    // f = 1000 is 256: A' = 255 + 128 - 128 = 255, weight 256*128/255 = 128, 0 + (255*128 >> 8) = 127; and
    // A' = 64 + 64 - 16 = 112, weight 146, 200 + (-200*146 >> 8) = 85, 200 + (-100*146 >> 8) = 142 (rounded down).
    {"both dst scaled f=1000", 24, kSse, 0, Cat({Px(0, 0, 0, 255), Px(200, 200, 200, 64)}),
     Cat({Px(255, 255, 255, 128), Px(0, 100, 200, 64)}), {}, F(1000),
     Cat({Px(127, 127, 127, 255), Px(85, 142, 200, 112)})},

    // Fill: the 32-bit value lands as B, G, R, A; the bytes of a partial pixel stay.
    {"fill pixels", 2, kMmx, 4, Bytes(10, 7), {}, {}, [] { KernelArgs a; a.value = 0x44332211u; return a; }(),
     {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 7, 7}},
    {"fill bytes", 1, kSse, 3, Bytes(10, 7), {}, {}, [] { KernelArgs a; a.value = 0x1AB; return a; }(),
     Bytes(10, 0xAB)},
};

class KernelCaseTest : public testing::TestWithParam<kt::Impl> {};

TEST_P(KernelCaseTest, HandWorkedRowsComeOutExactly) {
  for (const RowCase& c : kCases) {
    const kt::KernelSlot& kernel = kt::SlotByNumber(c.slot);
    const PixelKernelTable& table = kt::TableOf(GetParam().impl, c.set);
    int32_t n = static_cast<int32_t>(c.expected.size());
    if (c.slot == 7) BuildAlphaRamp(c.rampOpacity, c.rampT, c.rampK);
    PlacedRow dst(n, c.dstOffset), src(n, 0), aux(n, 0);
    ASSERT_TRUE(dst.Placed());
    if (!c.dst.empty()) dst.Fill(c.dst);
    if (!c.src.empty()) src.Fill(c.src);
    if (!c.aux.empty()) aux.Fill(c.aux);
    kernel.run(table, dst.row(), src.row(), aux.row(), c.args, n);
    EXPECT_EQ(dst.Bytes(), c.expected) << c.what << " (slot " << c.slot << ")";
  }
}

TEST_P(KernelCaseTest, CountOfZeroOrLessDoesNothing) {
  BuildAlphaRamp(256, 128, 2);
  for (PixelKernelSet set : {kMmx, kSse}) {
    const PixelKernelTable& table = kt::TableOf(GetParam().impl, set);
    for (const kt::KernelSlot& kernel : kt::AllSlots()) {
      for (int32_t n : {0, -1, -4, -8, -1000}) {
        Bytes before(16, 0x5A), src(16, 0xC3), aux(16, 0xFF);
        Bytes dst = before;
        kernel.run(table, dst.data(), src.data(), aux.data(), F(128), n);
        EXPECT_EQ(dst, before) << kernel.name << " n=" << n;
      }
    }
  }
}

TEST_P(KernelCaseTest, CopyBytesMovesOverlappingBlocksEitherWay) {
  const PixelKernelTable& table = kt::TableOf(GetParam().impl, kSse);
  for (int shift : {-9, -3, 3, 9}) {
    Bytes block(64);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    Bytes expected = block;
    std::memmove(expected.data() + 20 + shift, expected.data() + 20, 30);
    table.copyBytes(block.data() + 20 + shift, block.data() + 20, 30);
    EXPECT_EQ(block, expected) << "shift " << shift;
  }
}

INSTANTIATE_TEST_SUITE_P(Impls, KernelCaseTest, testing::ValuesIn(AllImpls()),
                         [](const testing::TestParamInfo<kt::Impl>& info) { return std::string(info.param.name); });

TEST(PixelAllocTest, BlocksComeZeroed) {
  for (size_t n : {size_t{1}, size_t{7}, size_t{4096 * 4 + 4}}) {
    auto* p = static_cast<uint8_t*>(AllocZeroed(n));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(p[i], 0) << "byte " << i << " of " << n;
    FreeZeroed(p);
  }
}

}  // namespace
