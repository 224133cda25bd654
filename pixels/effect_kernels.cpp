/*
 * Pixel kernels for the image effects on 4-byte pixels, where bytes 0 to 2 are colour and byte 3
 * is alpha. Most kernels read an inclusive rectangle x1..x2, y1..y2 of a source with its own row
 * length and write a packed output one rectangle wide. The blurs, threshold, fill and gradient
 * change a whole picture in place, and the scatter shuffles a packed rectangle in place. The swirl
 * keeps its distance table between calls in one shared cache, guarded by a mutex for the whole
 * call.
 */
#include "pixels/effect_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/engine_random.h"
#include "base/pixel_alloc.h"

namespace {

// The 64-bit index keeps y * srcWidth from overflowing on large pictures.
const uint8_t* SrcAt(const uint8_t* src, int32_t srcWidth, int64_t x, int64_t y) {
  return src + (y * srcWidth + x) * 4;
}

// Runs f(out pixel, source pixel) over the rectangle.
template <typename F>
void PerPixel(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r, F f) {
  const int32_t w = r.Width(), h = r.Height();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) f(out + (int64_t{y} * w + x) * 4, SrcAt(src, srcWidth, r.x1 + x, r.y1 + y));
}

uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// One blur line: n values at `step` bytes apart, channel c.
void BoxLine(uint8_t* p, int32_t n, size_t step, int32_t radius, std::vector<uint8_t>& line) {
  // The line is copied first, because the averages written back into p would otherwise feed later
  // windows.
  line.resize(n);
  for (int32_t i = 0; i < n; ++i) line[i] = p[i * step];
  int64_t sum = 0;
  int32_t lo = 0, hi = -1;  // the window [lo, hi] kept as a running sum
  for (int32_t i = 0; i < n; ++i) {
    // Both window edges only move forward, so each value is added and removed once. Near the ends
    // the window shrinks: with radius 1, i = 0 averages [0, 1] and divides by 2.
    const int32_t want_lo = std::max(i - radius, 0), want_hi = std::min(i + radius, n - 1);
    while (hi < want_hi) sum += line[++hi];
    while (lo < want_lo) sum -= line[lo++];
    p[i * step] = static_cast<uint8_t>(sum / (hi - lo + 1));
  }
}

}  // namespace

void CopyRectPixels(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r) {
  const int32_t w = r.Width();
  for (int32_t y = 0; y < r.Height(); ++y)
    std::memcpy(out + int64_t{y} * w * 4, SrcAt(src, srcWidth, r.x1, r.y1 + y), static_cast<size_t>(w) * 4);
}

void AdjustBrightness(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r, int32_t level) {
  // 128 is neutral; for example, level 200 adds 72 to each colour channel, clamped at 255.
  const int64_t d = int64_t{level} - 128;
  PerPixel(out, src, srcWidth, r, [d](uint8_t* o, const uint8_t* s) {
    for (int c = 0; c < 3; ++c) o[c] = Clamp255(s[c] + d);
    o[3] = s[3];
  });
}

void MirrorHorizontal(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r) {
  const int32_t w = r.Width();
  for (int32_t y = 0; y < r.Height(); ++y)
    for (int32_t x = 0; x < w; ++x)
      std::memcpy(out + (int64_t{y} * w + x) * 4, SrcAt(src, srcWidth, r.x2 - x, r.y1 + y), 4);
}

void FlipVertical(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r) {
  const int32_t w = r.Width();
  for (int32_t y = 0; y < r.Height(); ++y)
    std::memcpy(out + int64_t{y} * w * 4, SrcAt(src, srcWidth, r.x1, r.y2 - y), static_cast<size_t>(w) * 4);
}

void InvertColours(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r) {
  PerPixel(out, src, srcWidth, r, [](uint8_t* o, const uint8_t* s) {
    for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(255 - s[c]);
    o[3] = s[3];
  });
}

void SepiaTone(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r) {
  PerPixel(out, src, srcWidth, r, [](uint8_t* o, const uint8_t* s) {
    // The three weights add to 1024, and shifting by 10 puts the luma in units of 2^20. For mid
    // grey 128, y = 134217728, which gives o[0] = 83, o[1] = 127 and o[2] = 145.
    const int64_t y = (601 * int64_t{s[1]} + 117 * int64_t{s[0]} + 306 * int64_t{s[2]}) << 10;
    o[0] = static_cast<uint8_t>(std::max<int64_t>((y - 46347025) / 1048576, 0));
    o[1] = static_cast<uint8_t>(std::max<int64_t>((y - 287585) / 1048576, 0));
    o[2] = static_cast<uint8_t>(std::min<int64_t>((y + 18748416) >> 20, 255));
    o[3] = s[3];
  });
}

void MosaicPixels(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r, int32_t level) {
  // A level below 1 is treated as 1.
  const int64_t n = std::max(level, 1);
  const int32_t w = r.Width();
  // The first grid lines: from the centre back by whole blocks while they stay inside.
  int64_t gx = (int64_t{r.x2} + 1) / 2, gy = (int64_t{r.y2} + 1) / 2;
  while (gx - n >= r.x1) gx -= n;
  while (gy - n >= r.y1) gy -= n;
  for (int64_t by = r.y1; by <= r.y2;) {
    const int64_t ey = std::min<int64_t>(by == r.y1 && gy > r.y1 ? gy : by + n, int64_t{r.y2} + 1);
    for (int64_t bx = r.x1; bx <= r.x2;) {
      const int64_t ex = std::min<int64_t>(bx == r.x1 && gx > r.x1 ? gx : bx + n, int64_t{r.x2} + 1);
      int64_t sum[3] = {0, 0, 0};
      for (int64_t y = by; y < ey; ++y)
        for (int64_t x = bx; x < ex; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += SrcAt(src, srcWidth, x, y)[c];
      // Each block holds at least one pixel, so count is never 0.
      const int64_t count = (ey - by) * (ex - bx);
      for (int64_t y = by; y < ey; ++y)
        for (int64_t x = bx; x < ex; ++x) {
          uint8_t* o = out + ((y - r.y1) * w + (x - r.x1)) * 4;
          for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(sum[c] / count);
          // Only colour is averaged; each pixel keeps its own alpha.
          o[3] = SrcAt(src, srcWidth, x, y)[3];
        }
      bx = ex;
    }
    by = ey;
  }
}

void BoxBlur(uint8_t* pixels, int32_t w, int32_t h, int32_t radius, uint32_t channels, bool rows, bool columns) {
  // Bit c of channels selects byte c. Within each channel the rows are blurred before the columns,
  // and each direction is skipped when its flag is false.
  radius = std::max(radius, 1);
  std::vector<uint8_t> line;
  for (int c = 0; c < 4; ++c) {
    if (!(channels & (1u << c))) continue;
    if (rows)
      for (int32_t y = 0; y < h; ++y) BoxLine(pixels + int64_t{y} * w * 4 + c, w, 4, radius, line);
    if (columns)
      for (int32_t x = 0; x < w; ++x) BoxLine(pixels + int64_t{x} * 4 + c, h, static_cast<size_t>(w) * 4, radius, line);
  }
}

void WeightedBlurWeights(int32_t radius, int32_t* weights) {
  // Weights stay at 512 up to r/4 from the centre and halve per step beyond it. The 31-step guard
  // keeps the shift in range. For example, r = 8 gives 512 for d = 0..2, then 256, 128 and so on
  // down to 8 at d = 8. weights must hold 2r + 1 entries.
  const int32_t r = std::max(radius, 1), flat = r / 4;
  for (int32_t i = 0; i <= 2 * r; ++i) {
    const int32_t d = std::abs(i - r);
    weights[i] = d <= flat ? 512 : (d - flat >= 31 ? 0 : 512 >> (d - flat));
  }
}

void WeightedBlur(uint8_t* pixels, int32_t w, int32_t h, int32_t radius, uint32_t channels) {
  const int32_t r = std::max(radius, 1);
  std::vector<int32_t> k(2 * static_cast<size_t>(r) + 1);
  WeightedBlurWeights(r, k.data());
  int64_t total = 0;
  // total includes the zero taps, so trimming them from the window leaves every sum unchanged.
  for (int32_t v : k) total += v;
  // Far taps weigh 0: the window stops where the weights do.
  int32_t reach = r;
  while (reach > 0 && k[r + reach] == 0) --reach;
  std::vector<uint8_t> line;
  auto pass = [&](uint8_t* p, int32_t n, size_t step) {
    line.resize(n);
    for (int32_t i = 0; i < n; ++i) line[i] = p[i * step];
    for (int32_t i = 0; i < n; ++i) {
      int64_t sum = 0;
      // Past the ends the nearest end value is repeated, so every output is divided by the full
      // total, unlike BoxLine's shrinking window.
      for (int32_t j = -reach; j <= reach; ++j) sum += int64_t{k[r + j]} * line[std::clamp(i + j, 0, n - 1)];
      p[i * step] = static_cast<uint8_t>(sum / total);
    }
  };
  for (int c = 0; c < 4; ++c) {
    if (!(channels & (1u << c))) continue;
    for (int32_t y = 0; y < h; ++y) pass(pixels + int64_t{y} * w * 4 + c, w, 4);
    // Both directions always run, rows first, for each selected channel.
    for (int32_t x = 0; x < w; ++x) pass(pixels + int64_t{x} * 4 + c, h, static_cast<size_t>(w) * 4);
  }
}

void ThresholdPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t level) {
  // Comparing the channel sum with 3 * level avoids a division. Alpha is left as it is.
  const int64_t limit = 3 * int64_t{level};
  for (int64_t i = 0; i < int64_t{width} * height; ++i) {
    uint8_t* p = pixels + i * 4;
    const uint8_t v = p[0] + p[1] + p[2] >= limit ? 255 : 0;
    p[0] = p[1] = p[2] = v;
  }
}

// Variant 1 writes the low 24 bits of value with the top byte forced to 0xFF. Variant 2 sets only
// alpha, to the low byte of value. Variant 3 writes all four bytes as given, in the host's memory
// order. Any other variant changes nothing.
void FillLayerRect(uint8_t* pixels, int32_t width, EffectRect r, int variant, uint32_t value) {
  if (variant < 1 || variant > 3) return;
  for (int64_t y = r.y1; y <= r.y2; ++y)
    for (int64_t x = r.x1; x <= r.x2; ++x) {
      uint8_t* p = pixels + (y * width + x) * 4;
      if (variant == 2) {
        p[3] = static_cast<uint8_t>(value);
      } else {
        const uint32_t v = variant == 1 ? (value & 0xFFFFFFu) | 0xFF000000u : value;
        std::memcpy(p, &v, 4);
      }
    }
}

void AlphaGradient(uint8_t* pixels, int32_t width, int32_t height, EffectRect r, int direction, int32_t p, int32_t q) {
  if (direction != 1 && direction != 2) return;
  const int32_t last = (direction == 1 ? width : height) - 1;
  p = std::clamp(p, 0, last);
  q = std::clamp(q, 0, last);
  if (p == q) return;
  const bool reversed = p > q;
  const int64_t lo = std::min(p, q), hi = std::max(p, q);
  for (int64_t y = r.y1; y <= r.y2; ++y)
    for (int64_t x = 0; x < width; ++x) {
      const int64_t t = direction == 1 ? x : y;
      uint8_t& a = pixels[(y * width + x) * 4 + 3];
      // Alpha is kept before lo, scaled down linearly to 0 at hi, and cleared past hi. For
      // example, lo = 0, hi = 10 and t = 5 scale alpha 200 by 128/255, giving 100.
      if (!reversed) {
        if (t > hi)
          a = 0;
        else if (t >= lo)
          a = static_cast<uint8_t>(a * (255 - (t - lo) * 255 / (hi - lo)) / 255);
      } else {
        // The reversed case mirrors this: alpha is 0 before lo, rises to full strength at hi, and
        // is kept past hi.
        if (t < lo)
          a = 0;
        else if (t <= hi)
          a = static_cast<uint8_t>(a * ((t - lo) * 255 / (hi - lo)) / 255);
      }
    }
}

namespace {

// Lists all 24 orderings of the byte offsets of the four gathered pixels, so each row is one
// permutation of the block.
constexpr uint8_t kScatterOrders[24][4] = {
    {12, 8, 4, 0}, {8, 12, 4, 0}, {12, 4, 8, 0}, {4, 12, 8, 0}, {8, 4, 12, 0}, {4, 8, 12, 0},
    {12, 8, 0, 4}, {8, 12, 0, 4}, {12, 0, 8, 4}, {0, 12, 8, 4}, {8, 0, 12, 4}, {0, 8, 12, 4},
    {12, 4, 0, 8}, {4, 12, 0, 8}, {12, 0, 4, 8}, {0, 12, 4, 8}, {4, 0, 12, 8}, {0, 4, 12, 8},
    {8, 4, 0, 12}, {4, 8, 0, 12}, {8, 0, 4, 12}, {0, 8, 4, 12}, {4, 0, 8, 12}, {0, 4, 8, 12},
};

// Deals the colours of the 2 x 2 block at (x, y) of a w-wide picture out again.
void ScatterBlock(uint8_t* px, int64_t w, int64_t x, int64_t y) {
  uint8_t* p[4] = {px + (y * w + x) * 4, px + (y * w + x + 1) * 4, px + ((y + 1) * w + x) * 4,
                   px + ((y + 1) * w + x + 1) * 4};
  uint8_t gathered[16];
  for (int i = 0; i < 4; ++i) std::memcpy(gathered + i * 4, p[i], 4);
  const uint8_t* order = kScatterOrders[EngineRandom() % 24];
  // Only 3 bytes are copied, so every pixel keeps its own alpha while the colours move.
  for (int i = 0; i < 4; ++i) std::memcpy(p[i], gathered + order[i], 3);
}

}  // namespace

void ScatterPixels(uint8_t* out, EffectRect r, int32_t level) {
  const int64_t w = r.Width(), h = r.Height();
  // Pass p shifts the 2 x 2 grid by p pixels, and level 0 or 1 runs no pass. After the forward
  // sweep, the backward sweep visits perRow blocks per row, starting at x = w - 2.
  for (int64_t p = 0; p < level / 2; ++p) {
    // Rectangle-relative corners: the blocks of the forward sweep, then as many per row from the far corner.
    int64_t perRow = 0;
    for (int64_t x = p; x < w - 1; x += 2) ++perRow;
    for (int64_t y = p; y < h - 1; y += 2)
      for (int64_t x = p; x < w - 1; x += 2) ScatterBlock(out, w, x, y);
    for (int64_t y = h - 2; y >= p; y -= 2)
      for (int64_t i = 0, x = w - 2; i < perRow && x >= 0; ++i, x -= 2) ScatterBlock(out, w, x, y);
  }
}

void WavePixels(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r, int effect, int32_t level,
                int32_t phase) {
  // The degree-to-radian factor is taken in single precision and then widened to double.
  const double radians = static_cast<double>(0.017453292f);
  const int32_t w = r.Width(), h = r.Height();
  // Effect 21 shifts rows sideways, 22 shifts columns vertically, and 23 does both. Any other
  // effect gets no shift and is copied unchanged.
  const bool sideways = effect == 21 || effect == 23, vertical = effect == 22 || effect == 23;
  std::vector<int64_t> colShift(w, 0);
  if (vertical)
    for (int32_t x = 0; x < w; ++x)
      colShift[x] = static_cast<int64_t>(level * std::cos((int64_t{x} + phase) * radians));
  for (int32_t y = 0; y < h; ++y) {
    const int64_t rowShift = sideways ? static_cast<int64_t>(level * std::sin((int64_t{y} + phase) * radians)) : 0;
    for (int32_t x = 0; x < w; ++x) {
      // Clamping to the rectangle means no pixel outside it is read.
      const int64_t sx = std::clamp<int64_t>(int64_t{r.x1} + x + rowShift, r.x1, r.x2);
      const int64_t sy = std::clamp<int64_t>(int64_t{r.y1} + y + colShift[x], r.y1, r.y2);
      std::memcpy(out + (int64_t{y} * w + x) * 4, SrcAt(src, srcWidth, sx, sy), 4);
    }
  }
}

namespace {

// The swirl's distances from the centre, kept between calls: an animated swirl asks for the same size every frame,
// and a square root per pixel costs more than the rest of the effect.
struct SwirlDistances {
  std::mutex mutex;
  int64_t width = 0, height = 0;
  // The table is replaced only when a call asks for another size, and the old one is released with
  // FreeZeroed.
  uint16_t* table = nullptr;  // width * height distances, each trunc(hypot(dx, dy))
};

SwirlDistances& SwirlCache() {
  static SwirlDistances cache;
  return cache;
}

int64_t SwirlDistance(int64_t dx, int64_t dy) { return static_cast<int64_t>(std::hypot(double(dx), double(dy))); }

}  // namespace

void SwirlPixels(uint8_t* out, const uint8_t* src, int32_t srcWidth, EffectRect r, int32_t level) {
  const int64_t w = r.Width(), h = r.Height();
  const int64_t cx = (w + 1) / 2, cy = (h + 1) / 2;
  // Half the diagonal plus one, rounded down. For example, w = 3 and h = 4 give 1 + 3 = 4.
  const int64_t radius = static_cast<int64_t>(1 + (std::hypot(double(w), double(h)) + 1) * 0.5);
  // The tables reach the outer radius itself: a corner may lie exactly there.
  std::vector<int64_t> cs(radius + 1), sn(radius + 1);
  for (int64_t k = 0; k <= radius; ++k) {
    // The turn is level/10 degrees at the centre and falls linearly to 0 at distance radius. The
    // cosine and sine are scaled by 256 and truncated.
    const double deg = level / 10.0 - k * level / (10.0 * radius);
    cs[k] = static_cast<int64_t>(std::cos(deg * 0.017453292519943295) * 256);
    sn[k] = static_cast<int64_t>(std::sin(deg * 0.017453292519943295) * 256);
  }
  SwirlDistances& cache = SwirlCache();
  // The lock is held through the pixel loop because distances points into the cache table, which
  // another call could free.
  std::lock_guard<std::mutex> lock(cache.mutex);
  // Distances that 16 bits cannot hold, or a table that cannot be had, are worked out pixel by pixel.
  const bool fits = w > 0 && h > 0 && radius <= 0xFFFF && w <= INT32_MAX / h;
  if (fits && (cache.width != w || cache.height != h)) {
    FreeZeroed(cache.table);
    cache.table = static_cast<uint16_t*>(AllocUncleared(static_cast<size_t>(w * h) * sizeof(uint16_t)));
    // When allocation fails, the size is stored as 0, so the next call tries again.
    cache.width = cache.table ? w : 0;
    cache.height = cache.table ? h : 0;
    for (int64_t y = 0; cache.table && y < h; ++y)
      for (int64_t x = 0; x < w; ++x) cache.table[y * w + x] = static_cast<uint16_t>(SwirlDistance(x - cx, y - cy));
  }
  const uint16_t* distances = fits && cache.table ? cache.table : nullptr;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      // Capping at radius keeps the index inside cs and sn.
      const int64_t d = std::min<int64_t>(distances ? distances[y * w + x] : SwirlDistance(dx, dy), radius);
      // Arithmetic shifts round down, as the fixed-point products expect.
      const int64_t sx = std::clamp<int64_t>(((dx * cs[d] - dy * sn[d]) >> 8) + cx, 0, w - 1);
      const int64_t sy = std::clamp<int64_t>(((dx * sn[d] + dy * cs[d]) >> 8) + cy, 0, h - 1);
      // sx and sy are clamped to the rectangle, so the read stays inside it.
      std::memcpy(out + (y * w + x) * 4, SrcAt(src, srcWidth, r.x1 + sx, r.y1 + sy), 4);
    }
}
