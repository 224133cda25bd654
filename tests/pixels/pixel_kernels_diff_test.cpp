// The vector kernels against the plain kernels: every slot of both sets on seeded random rows of many lengths,
// alignments and constants, byte for byte, including the bytes around the row.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "pixels/alpha_ramp.h"
#include "pixels/pixel_kernels.h"
#include "tests/pixels/kernel_rows.h"

namespace {

using kt::KernelArgs;
using kt::PlacedRow;
using kt::Shape;
using kt::KernelSlot;

// The generator is reseeded for each parameter, so a failing parameter reproduces the same cases
// when run alone.
constexpr int kCasesPerSlot = 3000;

// One instance compares one slot of one set in one vector implementation against the plain kernel
// of the same set.
struct DiffParam {
  int slot;
  PixelKernelSet set;
  kt::Impl impl;
};

// gtest uses this to print the parameter in messages, for example "avx2 SSE set slot 7".
void PrintTo(const DiffParam& p, std::ostream* os) {
  *os << p.impl.name << (p.set == PixelKernelSet::kSse ? " SSE set " : " MMX set ") << "slot " << p.slot;
}

// Builds the cross product of implementations, both sets and all 25 built slots, so two runnable
// implementations give 100 instances and none gives an empty suite.
std::vector<DiffParam> AllParams() {
  std::vector<DiffParam> params;
  for (const kt::Impl& impl : kt::RunnableVectorImpls())
    for (PixelKernelSet set : {PixelKernelSet::kMmx, PixelKernelSet::kSse})
      for (const KernelSlot& kernel : kt::AllSlots()) params.push_back({kernel.slot, set, impl});
  return params;
}

// Produces names like "sse2_Mmx_alphaOverMasked". They stay unique because no two slots share a
// name.
std::string ParamName(const testing::TestParamInfo<DiffParam>& info) {
  const DiffParam& p = info.param;
  return std::string(p.impl.name) + (p.set == PixelKernelSet::kSse ? "_Sse_" : "_Mmx_") +
         kt::SlotByNumber(p.slot).name;
}

// Bytes with the alpha positions (every fourth byte from the row start) leaning to 0 and 255, where the formulas
// have their edges.
std::vector<uint8_t> RandomRow(std::mt19937& rng, int32_t n) {
  // A negative n gives an empty row, so the kernel is still called with that count and only the
  // guard bytes are compared.
  std::vector<uint8_t> bytes(static_cast<size_t>(n < 0 ? 0 : n));
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 7);
  // The style is drawn once per row. In one row out of eight (style 0) every byte is biased;
  // otherwise only the alpha positions are.
  int style = pick(rng);
  for (size_t i = 0; i < bytes.size(); ++i) {
    int v = byte(rng);
    if (i % 4 == 3 || style == 0) {
      // Four of the eight picks force an edge value: 0, 255, 1 or 2, or 254 or 255. The rest keep
      // the uniform byte.
      int p = pick(rng);
      if (p == 0) v = 0;
      if (p == 1) v = 255;
      if (p == 2) v = 1 + (v & 1);
      if (p == 3) v = 254 + (v & 1);
    }
    bytes[i] = static_cast<uint8_t>(v);
  }
  return bytes;
}

int32_t RandomConst(std::mt19937& rng) {
  static const int32_t kEdges[] = {0, 1, 2, 127, 128, 129, 254, 255, 256};
  static const int32_t kOutside[] = {-1, -300, 257, 1000, INT_MIN, INT_MAX};
  // Half the draws come from the edge list, four in ten are uniform over 0..256, and one in ten
  // lies outside 0..256, reaching INT_MIN and INT_MAX.
  int p = std::uniform_int_distribution<int>(0, 9)(rng);
  if (p < 5) return kEdges[std::uniform_int_distribution<int>(0, 8)(rng)];
  if (p < 9) return std::uniform_int_distribution<int>(0, 256)(rng);
  return kOutside[std::uniform_int_distribution<int>(0, 5)(rng)];
}

int32_t RandomLength(std::mt19937& rng) {
  // Twelve in twenty lengths are short (0..72), five are 73..700, two are 1270..1300, and one is 0
  // or negative.
  int p = std::uniform_int_distribution<int>(0, 19)(rng);
  if (p < 12) return std::uniform_int_distribution<int>(0, 72)(rng);
  if (p < 17) return std::uniform_int_distribution<int>(73, 700)(rng);
  if (p < 19) return std::uniform_int_distribution<int>(1270, 1300)(rng);
  return std::uniform_int_distribution<int>(-9, 0)(rng);
}

// Mask threshold and softness: the hard step, ordinary slopes, and any 16-bit value (or beyond, which the kernels
// take as 16-bit).
void RandomMaskFields(std::mt19937& rng, KernelArgs& args, int16_t& opacity) {
  // Six in twenty draws take the hard step K = 256, nine take moderate slopes, four take any
  // 16-bit pair, and one takes values beyond 16 bits. After the int16_t cast those become K in
  // -600..600 and T in 0..256.
  int p = std::uniform_int_distribution<int>(0, 19)(rng);
  if (p < 6) {
    args.k = 256;
    args.t = std::uniform_int_distribution<int>(-10, 270)(rng);
  } else if (p < 15) {
    args.k = std::uniform_int_distribution<int>(-600, 600)(rng);
    args.t = std::uniform_int_distribution<int>(-300, 600)(rng);
  } else if (p < 19) {
    args.k = std::uniform_int_distribution<int>(-32768, 32767)(rng);
    args.t = std::uniform_int_distribution<int>(-32768, 32767)(rng);
  } else {
    args.k = 65536 + std::uniform_int_distribution<int>(-600, 600)(rng);
    args.t = -65536 + std::uniform_int_distribution<int>(0, 256)(rng);
  }
  // Opacity is 256, uniform 0..256, 128, or -500..500, each a quarter of the time.
  int q = std::uniform_int_distribution<int>(0, 3)(rng);
  opacity = static_cast<int16_t>(q == 0 ? 256 : q == 1 ? std::uniform_int_distribution<int>(0, 256)(rng)
                                        : q == 2 ? 128 : std::uniform_int_distribution<int>(-500, 500)(rng));
}

class KernelDiffTest : public testing::TestWithParam<DiffParam> {};

TEST_P(KernelDiffTest, MatchesThePlainKernel) {
  const DiffParam& p = GetParam();
  const KernelSlot& kernel = kt::SlotByNumber(p.slot);
  const PixelKernelTable& ref = ReferenceKernels(p.set);
  const PixelKernelTable& fast = kt::TableOf(p.impl.impl, p.set);
  // The seed depends only on slot and set, so sse2 and avx2 meet the same cases for a given slot
  // and set.
  std::mt19937 rng(0x5EED0000u + static_cast<uint32_t>(p.slot) * 2u + (p.set == PixelKernelSet::kSse ? 1u : 0u));

  for (int c = 0; c < kCasesPerSlot; ++c) {
    int32_t n = RandomLength(rng);
    int32_t dstOff = std::uniform_int_distribution<int>(0, 15)(rng);
    int32_t srcOff = std::uniform_int_distribution<int>(0, 15)(rng);
    int32_t auxOff = std::uniform_int_distribution<int>(0, 15)(rng);
    KernelArgs args;
    args.f = RandomConst(rng);
    args.g = RandomConst(rng);
    args.value = static_cast<uint32_t>(rng());
    int16_t opacity = 256;
    // Only slot 7 reads the alpha ramp. It is rebuilt before both calls, so both read the same
    // ramp. For other slots the printed opacity stays 256.
    if (kernel.shape == Shape::kMasked) {
      RandomMaskFields(rng, args, opacity);
      BuildAlphaRamp(opacity, static_cast<int16_t>(args.t), static_cast<int16_t>(args.k));
    }
    // One random destination feeds both result rows. src and aux are read by both calls.
    std::vector<uint8_t> dstBytes = RandomRow(rng, n), srcBytes = RandomRow(rng, n), auxBytes = RandomRow(rng, n);

    // Each row ends at its heap block's end, so a sanitizer reports any read or write past it. The
    // three offsets vary alignment independently.
    PlacedRow dstRef(n, dstOff), dstFast(n, dstOff), src(n, srcOff), aux(n, auxOff);
    // Without a 16-byte aligned heap the offsets would not be measured from a 16-byte boundary, so
    // the case stops here.
    ASSERT_TRUE(dstRef.Placed() && dstFast.Placed() && src.Placed() && aux.Placed());
    dstRef.Fill(dstBytes);
    dstFast.Fill(dstBytes);
    src.Fill(srcBytes);
    aux.Fill(auxBytes);

    kernel.run(ref, dstRef.row(), src.row(), aux.row(), args, n);
    kernel.run(fast, dstFast.row(), src.row(), aux.row(), args, n);

    // The whole block is compared, guard included, so a write before the row in the vector kernel
    // also shows as a difference.
    for (size_t i = 0; i < dstRef.size(); ++i) {
      if (dstRef.block()[i] == dstFast.block()[i]) continue;
      // Negative values mark guard bytes. For example i = 3 with dstOff = 5 gives -18.
      long at = static_cast<long>(i) - PlacedRow::kGuard - dstOff;
      FAIL() << "case " << c << ": n=" << n << " dst+" << dstOff << " src+" << srcOff << " aux+" << auxOff
             << " f=" << args.f << " g=" << args.g << " T=" << args.t << " K=" << args.k << " o=" << opacity
             << "\nfirst difference at row byte " << at << ": plain " << int(dstRef.block()[i]) << ", vector "
             << int(dstFast.block()[i]) << "\ndst " << kt::DescribeBytes(dstBytes.data(), n > 64 ? 64 : n)
             << "\nsrc " << kt::DescribeBytes(srcBytes.data(), n > 64 ? 64 : n);
    }
    // Nothing outside the row was touched.
    for (int32_t i = 0; i < PlacedRow::kGuard + dstOff; ++i) ASSERT_EQ(dstRef.block()[i], 0xA5) << "case " << c;
  }
}

// Instances are named by ParamName.
INSTANTIATE_TEST_SUITE_P(AllSlots, KernelDiffTest, testing::ValuesIn(AllParams()), ParamName);

// Every pair of destination and source alpha, for the slots whose weights come from the alpha bytes, at constants
// around their edges.
class KernelAlphaPairsTest : public testing::TestWithParam<kt::Impl> {};

TEST_P(KernelAlphaPairsTest, EveryAlphaPairMatchesThePlainKernel) {
  // One pixel per pair of alphas: pixel i has destination alpha i >> 8 and source alpha i & 255.
  // For example i = 0x1234 gives da 18 and a 52. The colour bytes come from a fixed seed.
  constexpr int32_t kPixels = 65536;
  std::mt19937 rng(0xA1FAu);
  std::vector<uint8_t> dstBytes(kPixels * 4), srcBytes(kPixels * 4);
  for (int32_t i = 0; i < kPixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      dstBytes[4 * i + c] = static_cast<uint8_t>(rng());
      srcBytes[4 * i + c] = static_cast<uint8_t>(rng());
    }
    dstBytes[4 * i + 3] = static_cast<uint8_t>(i >> 8);
    srcBytes[4 * i + 3] = static_cast<uint8_t>(i);
  }
  const int32_t kConsts[] = {0, 1, 3, 86, 128, 200, 255, 256};
  for (PixelKernelSet set : {PixelKernelSet::kMmx, PixelKernelSet::kSse}) {
    for (int slot : {5, 6, 11, 12, 22, 23, 24, 25}) {
      const KernelSlot& kernel = kt::SlotByNumber(slot);
      for (int32_t f : kConsts) {
        KernelArgs args;
        args.f = f;
        // Pairs each f with a second constant. For example f = 3 gives kConsts[5] = 200, and f = 1
        // gives 256.
        args.g = kConsts[(f * 7) % 8];
        std::vector<uint8_t> ref = dstBytes, fast = dstBytes;
        // aux is null because these slots' run functions ignore it. The rows are plain vectors, so
        // no guard bytes are checked here.
        kernel.run(ReferenceKernels(set), ref.data(), srcBytes.data(), nullptr, args, kPixels * 4);
        kernel.run(kt::TableOf(GetParam().impl, set), fast.data(), srcBytes.data(), nullptr, args, kPixels * 4);
        for (int32_t i = 0; i < kPixels * 4; ++i) {
          // The message recovers both alphas from the byte index; byte 3 is the alpha byte.
          ASSERT_EQ(ref[i], fast[i]) << kernel.name << (set == PixelKernelSet::kSse ? " Sse" : " Mmx") << " f=" << f
                                     << " g=" << args.g << " da=" << (i / 4 >> 8) << " a=" << (i / 4 & 255)
                                     << " byte " << (i & 3);
        }
      }
    }
  }
}

// One instance per runnable vector implementation, named after it.
INSTANTIATE_TEST_SUITE_P(Vector, KernelAlphaPairsTest, testing::ValuesIn(kt::RunnableVectorImpls()),
                         [](const testing::TestParamInfo<kt::Impl>& info) { return std::string(info.param.name); });

// The SSE set's slot 7 below K = 256 picks one of several vector loops per call from T and K. Each row of the table
// reaches one of them, most at an edge of that choice; every row is run at lengths that reach each part of a row
// (cache-line steps, single vectors, the last 8-byte group, the single bytes after it) and at several offsets.
struct SlopeCase {
  const char* what;
  // t and k go to the kernel as given, while BuildAlphaRamp takes them cast to int16_t. The
  // beyond-16-bits row therefore builds its ramp from 128 and 2.
  int32_t t, k;
};

const SlopeCase kSlopeCases[] = {
    // One weight for every byte.
    {"K = 0, v = 0: weight 1 changes nothing", 0, 0},
    {"rising, v(255) = -1: weight 1 everywhere", 0, 2},
    {"falling, v(0) = 0: weight 1 everywhere", 512, -4},
    {"K = 1, v = 1: weight 2", 129, 1},
    {"K = 1, v = 254: weight 255", 382, 1},
    {"K = 1, v = 255: weight 256 takes the source", 383, 1},
    {"rising, v(0) = 256: weight 256 everywhere", 256, 2},
    // Slope 1 that needs no clamp: m + 1.
    {"K = 2, T = 128: m + 1", 128, 2},
    {"K = 3, T = 192: m + 1", 192, 3},
    {"T and K beyond 16 bits taken as 16 bits: m + 1", 65536 + 128, 65536 + 2},
    // Slope 1 clamped (saturating bytes).
    {"rising from v(0) = -2", 127, 2},
    {"rising from v(0) = 2", 129, 2},
    {"rising, only m = 255 above 0", 1, 2},
    {"rising, only m = 0 below 255", 255, 2},
    {"K = 3 rising from v(0) = -254", 65, 3},
    {"K = 3 rising from v(0) = 254", 319, 3},
    {"K = -1 falling from 128", 0, -1},
    {"K = -1 falling from 128, T = -32768", -32768, -1},
    {"K = -2 falling from 256", 77, -2},
    // Steeper slopes, |h|*m and the clamp constants within 16 bits.
    {"h = 2 rising from -128", 128, 4},
    {"h = -2 falling from 1", 511, -4},
    {"h = 127 rising from 0", 255, 255},
    {"h = 128 rising from 128", 256, 257},
    {"h = 129 rising from -16124", 130, 258},
    {"h = 182 rising, v(73) = 0 exactly", 182, 364},
    {"h = 130 rising: v(2) = -5, v(3) = 125, v(4) = 255", 253, 261},
    {"h = 255: v(0) = 0, v(1) = 255", 255, 510},
    {"h = -255: v(1) = 255, v(2) = 0", 255, -510},
    {"h = -218 falling to -32766", 152, -436},
    {"h = 256 rising, v(0) + 1 = -65278", 1, 512},
    {"h = 257 rising from -65276, the steepest without a window", 2, 514},
    {"h = -257 falling from 32512", 130, -514},
    {"h = -254 falling, v(0) + 1 = 32766", 127, -507},
    // Windowed: |h| > 257, or v(0) beyond what the clamp constants hold.
    {"h = 257 rising from -65534", 1, 514},
    {"h = 258 rising from -65789", 1, 516},
    {"h = 258, v(128) = 0 exactly", 128, 517},
    {"h = 258 from -3: v(1) = 255 exactly", 255, 516},
    {"h = 258, a window of three mask values", 3, 516},
    {"h = -128 falling, v(0) + 1 = 32768", -1, -255},
    {"h = -258 falling from 32767", 129, -515},
    {"h = -257 falling from 65536", 1, -514},
    {"h = -1500, v(128) = 0 exactly", 128, -2999},
    {"h = -1500, v(1) = 255 exactly", 255, -3000},
    {"h = -251 falling from 63506, four mask values in the window", 3, -502},
    {"h = 16383, the steepest rising", 156, 32767},
    {"h = -16384, the steepest falling", 128, -32768},
};

// Bytes whose masks take every value in each 256-byte stretch, with destination and source at 0 and 255 (where
// the two products round apart most) as well as between.
void SlopeRows(std::mt19937& rng, int32_t n, std::vector<uint8_t>& d, std::vector<uint8_t>& s,
               std::vector<uint8_t>& m) {
  d.resize(static_cast<size_t>(n));
  s.resize(d.size());
  m.resize(d.size());
  for (int32_t i = 0; i < n; ++i) {
    // 167 is odd, so each run of 256 consecutive i covers every mask value, and the (i >> 8)*13
    // term shifts each stretch. For example i = 0, 1, 2 give 5, 172, 83.
    m[i] = static_cast<uint8_t>(i * 167 + (i >> 8) * 13 + 5);
    // The source is random whenever the destination was forced to 0 or 255. Picks 2 to 4 set it to
    // 0, 255 or equal to the destination.
    int pick = static_cast<int>(rng() % 8);
    d[i] = static_cast<uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : rng());
    s[i] = static_cast<uint8_t>(pick == 2 ? 0 : pick == 3 ? 255 : pick == 4 ? d[i] : rng());
  }
}

class MaskedSlopeTest : public testing::TestWithParam<kt::Impl> {};

TEST_P(MaskedSlopeTest, EveryLoopMatchesThePlainKernelAtItsEdges) {
  const PixelKernelTable& ref = ReferenceKernels(PixelKernelSet::kSse);
  const PixelKernelTable& fast = kt::TableOf(GetParam().impl, PixelKernelSet::kSse);
  // The lengths end at and just past the row parts the case-table comment lists, from 5 bytes to
  // 5133.
  const int32_t kLengths[] = {5, 8, 15, 16, 24, 40, 63, 64, 104, 133, 1024, 5120 + 13};
  std::mt19937 rng(0x510BEu);
  std::vector<uint8_t> d, s, m;
  for (const SlopeCase& c : kSlopeCases) {
    BuildAlphaRamp(256, static_cast<int16_t>(c.t), static_cast<int16_t>(c.k));
    for (int32_t n : kLengths) {
      for (int32_t off : {0, 4, 11}) {
        SlopeRows(rng, n, d, s, m);
        // Destination offsets 0, 4 and 11 give source offsets 0, 12, 1 and mask offsets 1, 5, 8,
        // so the mask never shares the destination's alignment.
        PlacedRow dstRef(n, off), dstFast(n, off), src(n, (off * 3) & 15), mask(n, (off * 5 + 1) & 15);
        ASSERT_TRUE(dstRef.Placed() && dstFast.Placed() && src.Placed() && mask.Placed());
        dstRef.Fill(d);
        dstFast.Fill(d);
        src.Fill(s);
        mask.Fill(m);
        ref.alphaOverMasked(dstRef.row(), src.row(), mask.row(), c.t, c.k, n);
        fast.alphaOverMasked(dstFast.row(), src.row(), mask.row(), c.t, c.k, n);
        for (size_t i = 0; i < dstRef.size(); ++i) {
          long at = static_cast<long>(i) - PlacedRow::kGuard - off;
          // The row bytes are printed only when the difference lies inside the row, since guard
          // positions have no input bytes.
          ASSERT_EQ(dstRef.block()[i], dstFast.block()[i])
              << c.what << " (T=" << c.t << " K=" << c.k << ") n=" << n << " dst+" << off << " at row byte " << at
              << (at >= 0 && at < n
                      ? ": d=" + std::to_string(d[at]) + " s=" + std::to_string(s[at]) + " m=" + std::to_string(m[at])
                      : std::string());
        }
      }
    }
  }
}

// Every destination, source and mask byte together, through the loop whose weight is m + 1, so every weight the
// slope can give meets every pair of bytes.
TEST_P(MaskedSlopeTest, EveryByteTripleMatchesThePlainKernel) {
  const PixelKernelTable& ref = ReferenceKernels(PixelKernelSet::kSse);
  const PixelKernelTable& fast = kt::TableOf(GetParam().impl, PixelKernelSet::kSse);
  BuildAlphaRamp(256, 128, 2);
  // Byte i has destination i >> 8 and source i & 255, so each pass covers every pair once. The 256
  // mask passes together reach all 2^24 triples.
  constexpr int32_t kRow = 65536;
  std::vector<uint8_t> s(kRow), m(kRow), a(kRow), b(kRow);
  for (int32_t mv = 0; mv < 256; ++mv) {
    for (int32_t i = 0; i < kRow; ++i) {
      a[i] = static_cast<uint8_t>(i >> 8);
      s[i] = static_cast<uint8_t>(i);
      m[i] = static_cast<uint8_t>(mv);
    }
    // b copies the untouched destination before either call, so both kernels start from the same
    // bytes.
    b = a;
    ref.alphaOverMasked(a.data(), s.data(), m.data(), 128, 2, kRow);
    fast.alphaOverMasked(b.data(), s.data(), m.data(), 128, 2, kRow);
    for (int32_t i = 0; i < kRow; ++i) ASSERT_EQ(a[i], b[i]) << "d=" << (i >> 8) << " s=" << (i & 255) << " m=" << mv;
  }
}

// One instance per runnable vector implementation. Both tests of this suite use only the SSE set.
INSTANTIATE_TEST_SUITE_P(Vector, MaskedSlopeTest, testing::ValuesIn(kt::RunnableVectorImpls()),
                         [](const testing::TestParamInfo<kt::Impl>& info) { return std::string(info.param.name); });

}  // namespace
