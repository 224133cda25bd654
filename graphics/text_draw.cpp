/*
 * Draws single characters into CG layers. DrawTextToDib renders a glyph 1-bit at four times the
 * size into the current font slot's square, where set bits are paper and clear bits ink. It reuses
 * rows from a glyph cache keyed by face, character, size and boldness, and measures the advance.
 * MaskOf reduces that square to an alpha mask a quarter of its side, kept in g_mask until the
 * slot's stamp or the mode changes. BlendBounded puts a colour through the mask's non-zero bounds
 * into the layer. DrawTextToCg runs it for each outline or shadow pass, then for the character.
 */
#include "graphics/text_draw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/pixel_alloc.h"
#include "graphics/dirty_regions.h"
#include "graphics/font_list.h"
#include "graphics/layer_record.h"
#include "graphics/reset_for_tests.h"
#include "pixels/pixel_kernel_scalar.h"
#include "platform/font.h"

namespace {

// Squares wider than four times this are cut to it in MaskOf.
constexpr int32_t kMaxMaskSide = 1088 / 4;  // the glyph side of size 256, in pixels

// The alpha mask of the last glyph drawn, kept for the passes that follow it. Only the part inside the bounds is
// made and read; outside them every alpha counts as 0.
struct GlyphMask {
  // Row-major, n bytes per row; only n x n is in use.
  uint8_t alpha[kMaxMaskSide * kMaxMaskSide];
  int32_t n = 0;
  int32_t row0 = 0, row1 = 0, col0 = 0, col1 = 0;  // the non-zero part, [0, 1)
  // slot, stamp and mode say which glyph the mask was made from; slot -1 matches no slot, so the
  // next MaskOf always rebuilds.
  int32_t slot = -1;
  uint64_t stamp = 0;
  uint8_t mode = 0;
};
GlyphMask g_mask;
uint64_t g_slotStamps[kFontSlotCount] = {};
// Puts g_mask and the stamps on the list that ResetGraphicsStateForTests restores.
const StartValues kStart(GraphicsStartValues(), g_mask, g_slotStamps);

FontSlot& Current() { return g_FontSlots[g_CurrentFontSlot]; }

// Rendered glyphs by face, character, size and boldness: the rows of the square that hold ink. A message page
// draws the same characters again and again, and rendering an outline costs far more than copying its rows back.
struct CachedGlyph {
  uint8_t* rows = nullptr;
  int32_t row0 = 0, rowCount = 0;
  size_t bytes = 0;
};
std::unordered_map<uint64_t, CachedGlyph> g_glyphCache;
size_t g_glyphCacheBytes = 0;
// Reaching this cap empties the whole cache at once rather than evicting single glyphs.
constexpr size_t kGlyphCacheLimit = size_t{16} << 20;

uint64_t GlyphKey(int32_t face, uint16_t ch, int32_t size, bool bold) {
  // Bold in bit 0, size in bits 1..9, character in bits 10..25, face from bit 26: face 2,
  // character 0x41, size 20, bold gives 0x8010429.
  return static_cast<uint64_t>(static_cast<uint32_t>(face)) << 26 | uint64_t{ch} << 10 |
         static_cast<uint64_t>(size) << 1 | (bold ? 1u : 0u);
}

// Renders a character with the slot's face into its square (filled with paper), or with the first preferred face
// that has it, as the system's own substitution does.
void RenderGlyph(FontSlot& s, uint32_t codepoint, int32_t size, bool bold) {
  static const std::string kNoFace;
  const std::string& face = s.face >= 0 && s.face < g_FontList.count ? g_FontList.names[s.face] : kNoFace;
  // The platform draws at 4 * size (80 for size 20) into the slot's side x side bits.
  plat::GlyphRequest request{&face, codepoint, 4 * size, bold, s.side, s.bits};
  if (plat::Fonts().RenderGlyph(request)) return;
  // Tried only after the slot's face fails, skipping that face; if none succeeds the square stays
  // all paper.
  for (const std::string& other : g_FallbackFaces) {
    if (other == face) continue;
    request.face = &other;
    if (plat::Fonts().RenderGlyph(request)) return;
  }
}

// The rows of the slot's square that hold ink. Rows are a multiple of 4 bytes long.
void FindInkRows(FontSlot& s) {
  // Rows are compared word by word; a row holds ink when any word differs from all-ones paper, and
  // a blank square ends with both ink rows at 0.
  const int32_t words = s.side / 32;
  s.inkRow0 = s.inkRow1 = 0;
  bool any = false;
  for (int32_t row = 0; row < s.side; ++row) {
    const uint8_t* p = s.bits + static_cast<ptrdiff_t>(row) * (s.side / 8);
    bool ink = false;
    for (int32_t w = 0; w < words && !ink; ++w) {
      uint32_t v;
      std::memcpy(&v, p + 4 * w, 4);
      ink = v != 0xFFFFFFFFu;
    }
    if (!ink) continue;
    if (!any) s.inkRow0 = row;
    any = true;
    s.inkRow1 = row + 1;
  }
}

void KeepGlyph(uint64_t key, const FontSlot& s) {
  const int32_t stride = s.side / 8;
  // A blank square is stored with no rows (row0 -1 marks it), so a blank character found in the
  // cache still skips rendering.
  const int32_t row0 = s.inkRow1 > s.inkRow0 ? s.inkRow0 : -1, row1 = s.inkRow1;
  CachedGlyph g;
  if (row0 >= 0) {
    g.row0 = row0;
    g.rowCount = row1 - row0;
    g.bytes = static_cast<size_t>(g.rowCount) * stride;
    // Going over the cap drops every kept glyph first; this one is then kept in the emptied cache.
    if (g_glyphCacheBytes + g.bytes > kGlyphCacheLimit) ClearGlyphCache();
    g.rows = static_cast<uint8_t*>(AllocUncleared(g.bytes));
    if (!g.rows) return;  // not kept: the next use renders again
    std::memcpy(g.rows, s.bits + static_cast<ptrdiff_t>(row0) * stride, g.bytes);
    g_glyphCacheBytes += g.bytes;
  }
  g_glyphCache.emplace(key, g);
}

void FindBounds(GlyphMask& m) {
  // Starts from an empty range (row0 n, row1 0) that each non-zero alpha widens; an all-zero mask
  // ends with every bound at 0.
  m.row0 = m.n, m.row1 = 0, m.col0 = m.n, m.col1 = 0;
  for (int32_t r = 0; r < m.n; ++r) {
    const uint8_t* row = m.alpha + static_cast<ptrdiff_t>(r) * m.n;
    for (int32_t c = 0; c < m.n; ++c) {
      if (!row[c]) continue;
      m.row0 = std::min(m.row0, r);
      m.row1 = r + 1;
      m.col0 = std::min(m.col0, c);
      m.col1 = std::max(m.col1, c + 1);
    }
  }
  if (m.row1 == 0) m.row0 = m.col0 = 0;
}

// The mask of the current slot's glyph in a mode (1: 4x4 coverage, else the top-left sample of each block).
const GlyphMask& MaskOf(uint8_t mode) {
  const FontSlot& s = Current();
  GlyphMask& m = g_mask;
  const bool modeOne = mode == 1;
  // Reused only for the same slot, unchanged since (same stamp), and the same mode.
  if (m.slot == g_CurrentFontSlot && m.stamp == g_slotStamps[g_CurrentFontSlot] && (m.mode == 1) == modeOne) return m;
  m.slot = g_CurrentFontSlot;
  m.stamp = g_slotStamps[g_CurrentFontSlot];
  m.mode = modeOne ? 1 : 0;
  // A slot without a square gives n 0 and an empty mask.
  m.n = s.bits ? std::min(s.side / 4, kMaxMaskSide) : 0;
  const int32_t stride = s.side / 8;
  // Only the rows with ink are computed; the bounds keep every reader inside them.
  const int32_t first = std::min(s.inkRow0 / 4, m.n), last = std::min((s.inkRow1 + 3) / 4, m.n);
  m.row0 = m.n, m.row1 = 0, m.col0 = m.n, m.col1 = 0;
  for (int32_t oy = first; oy < last; ++oy) {
    const uint8_t* r0 = s.bits + static_cast<ptrdiff_t>(4 * oy) * stride;
    uint8_t* out = m.alpha + static_cast<ptrdiff_t>(oy) * m.n;
    int32_t c0 = m.n, c1 = 0;
    if (modeOne) {
      const uint8_t* r1 = r0 + stride;
      const uint8_t* r2 = r1 + stride;
      const uint8_t* r3 = r2 + stride;
      // Each source byte spans 8 square columns, two mask columns; the four rows' table values are
      // summed, the high byte feeding the even mask column and the low byte the odd one.
      for (int32_t k = 0; k < stride; ++k) {
        const uint32_t sum =
            g_NibbleWeight[r0[k]] + g_NibbleWeight[r1[k]] + g_NibbleWeight[r2[k]] + g_NibbleWeight[r3[k]];
        out[2 * k] = g_GlyphLevel[sum >> 8];
        out[2 * k + 1] = g_GlyphLevel[sum & 0xFF];
        if (!sum) continue;
        // A zero sum leaves the column range alone; otherwise c0 takes the first non-zero column
        // of the pair and c1 the end after the last.
        c0 = std::min(c0, (sum >> 8) ? 2 * k : 2 * k + 1);
        c1 = (sum & 0xFF) ? 2 * k + 2 : 2 * k + 1;
      }
    } else {
      for (int32_t ox = 0; ox < m.n; ++ox) {
        // Samples the top-left bit of each 4x4 block: mask column ox reads bit 7 or bit 3 of byte
        // ox / 2; paper gives 0, ink 255.
        out[ox] = (r0[ox >> 1] & (ox & 1 ? 0x08 : 0x80)) ? 0 : 255;
        if (!out[ox]) continue;
        c0 = std::min(c0, ox);
        c1 = ox + 1;
      }
    }
    if (c1 == 0) continue;
    m.row0 = std::min(m.row0, oy);
    m.row1 = oy + 1;
    m.col0 = std::min(m.col0, c0);
    m.col1 = std::max(m.col1, c1);
  }
  if (m.row1 == 0) m.row0 = m.col0 = 0;
  return m;
}

void BlendBounded(LayerRecord& layer, const GlyphMask& m, int32_t colour, int64_t x, int64_t y) {
  if (!layer.mPixels || m.row1 <= m.row0) return;
  const int64_t w = layer.mWidth, h = layer.mHeight;
  // Clips in mask coordinates: at y = -3 the rows start no earlier than 3, and rows from h - y on
  // fall below the picture.
  const int64_t r0 = std::max<int64_t>(m.row0, -y), r1 = std::min<int64_t>(m.row1, h - y);
  const int64_t c0 = std::max<int64_t>(m.col0, -x), c1 = std::min<int64_t>(m.col1, w - x);
  if (r0 >= r1 || c0 >= c1) return;
  const uint8_t b = static_cast<uint8_t>(colour), g = static_cast<uint8_t>(colour >> 8),
                r = static_cast<uint8_t>(colour >> 16);
  for (int64_t row = r0; row < r1; ++row) {
    const uint8_t* a = m.alpha + row * m.n + c0;
    uint8_t* p = layer.mPixels + ((y + row) * w + x + c0) * 4;
    for (int64_t c = c0; c < c1; ++c, ++a, p += 4) {
      const uint8_t alpha = *a;
      if (!alpha) continue;  // alpha 0 leaves a pixel as it is
      // Full alpha writes the colour opaque, skipping the blend.
      if (alpha == 255) {
        p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        continue;
      }
      const uint8_t s[4] = {b, g, r, alpha};
      pixk::AlphaOverBothPixel(p, s);
    }
  }
}

}  // namespace

void ClearGlyphCache() {
  for (auto& [key, g] : g_glyphCache) FreeZeroed(g.rows);
  g_glyphCache.clear();
  g_glyphCacheBytes = 0;
}

TextDrawStyle CurrentSlotStyle() {
  const FontSlotStyle& s = g_FontSlotStyles[g_CurrentFontSlot];
  TextDrawStyle t;
  t.colour = s.colour;
  t.colour2 = s.colour2;
  std::memcpy(t.flags, s.flags, sizeof t.flags);
  t.size = s.size;
  t.height = s.height;
  t.styleValue = s.styleValue;
  return t;
}

int PrepareGlyphDib(int32_t size, int32_t height, bool bold) {
  FontSlot& s = Current();
  // Sizes are clamped to 0..256, so 300 shares the square of 256.
  const int32_t k = std::clamp(size, 0, 256);
  // Still prepared: the square is kept as it is, and the caller refills it.
  if (s.bits && s.preparedSize == k && s.preparedHeight == height && s.preparedBold == bold) return 0;
  // Without a table entry the side rounds 32 + 4k down to a multiple of 32 and adds 32: size 20
  // gives 96 + 32 = 128.
  const int32_t side = g_GlyphSide[k] ? g_GlyphSide[k] : ((32 + 4 * k) & ~31) + 32;
  if (!s.bits || s.side != side) {
    FreeZeroed(s.bits);
    s.bits = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(side) * side / 8));
    // A failed allocation leaves no square, side 0 and preparedSize -1, so the next call allocates
    // again.
    s.side = s.bits ? side : 0;
    if (!s.bits) {
      s.preparedSize = -1;
      return -1;
    }
  }
  s.preparedSize = k;
  s.preparedHeight = height;
  s.preparedBold = bold;
  return 1;
}

int DrawTextToDib(uint16_t ch, int32_t size, int32_t height, bool bold, uint8_t /*mode*/, int32_t& width,
                  int32_t& outHeight) {
  FontSlot& s = Current();
  // Bumped first, so MaskOf rebuilds even when this call fails or draws the same character again.
  ++g_slotStamps[g_CurrentFontSlot];
  if (PrepareGlyphDib(size, height, bold) < 0) {
    width = outHeight = 0;
    return 0;
  }
  const int32_t stride = s.side / 8;
  // All paper first: cached rows are copied over the ink rows only, so the rest must already be
  // paper.
  std::memset(s.bits, 0xFF, static_cast<size_t>(stride) * s.side);
  const int32_t k = std::clamp(size, 0, 256);
  const uint32_t codepoint = plat::SjisCharToUnicode(ch);
  s.inkRow0 = s.inkRow1 = 0;
  // Size 0 or a codepoint of 0 leaves the square blank.
  if (k > 0 && codepoint) {
    const uint64_t key = GlyphKey(s.face, ch, k, bold);
    auto hit = g_glyphCache.find(key);
    if (hit != g_glyphCache.end()) {
      const CachedGlyph& g = hit->second;
      if (g.rowCount) std::memcpy(s.bits + static_cast<ptrdiff_t>(g.row0) * stride, g.rows, g.bytes);
      s.inkRow0 = g.row0;
      s.inkRow1 = g.row0 + g.rowCount;
    } else {
      RenderGlyph(s, codepoint, k, bold);
      FindInkRows(s);
      KeepGlyph(key, s);
    }
  }
  s.lastChar = ch;
  // With face pitch 1 the width and height come from the ink: the rightmost ink column and the
  // first ink row.
  if (GetSlotFacePitch() == 1) {
    int32_t firstRow = -1, lastColumn = -1;
    for (int32_t row = s.inkRow0; row < s.inkRow1; ++row) {
      const uint8_t* p = s.bits + static_cast<ptrdiff_t>(row) * stride;
      for (int32_t b = stride - 1; b >= 0; --b) {
        const uint8_t ink = static_cast<uint8_t>(~p[b]);
        if (!ink) continue;
        if (firstRow < 0) firstRow = row;
        // Per row, the rightmost byte with ink gives the column of its lowest clear bit: ink 0x30
        // in byte 2 gives 16 + 7 - 4 = 19.
        lastColumn = std::max(lastColumn, b * 8 + 7 - std::countr_zero(static_cast<unsigned>(ink)));
        break;
      }
    }
    if (firstRow < 0) {
      width = std::min(k, 4);
      outHeight = std::min(height, 4);
    } else {
      // Square columns are quarter pixels: a last column of 19 gives 19 / 4 + 4 = 8, capped at the
      // size; the height is capped likewise.
      width = std::min(k, lastColumn / 4 + 4);
      outHeight = std::min(height, (s.side - firstRow) / 4 + 4);
    }
  } else {
    // Otherwise a two-byte character advances the full size and a single byte half: 20 or 10 for
    // size 20.
    width = ch > 0xFF ? k : k / 2;
    outHeight = height;
  }
  s.lastWidth = width;
  s.lastHeight = outHeight;
  return 0;
}

void BlendGlyphMask(LayerRecord& layer, const uint8_t* mask, int32_t n, int32_t colour, int64_t x, int64_t y) {
  GlyphMask& m = g_mask;
  // A mask that is not g_mask's own is copied in, cut to kMaxMaskSide square; slot -1 makes the
  // next MaskOf rebuild over it.
  if (mask != m.alpha) {
    m.n = std::clamp(n, 0, kMaxMaskSide);
    for (int32_t r = 0; r < m.n; ++r) std::memcpy(m.alpha + r * m.n, mask + static_cast<ptrdiff_t>(r) * n, m.n);
    m.slot = -1;
    FindBounds(m);
  }
  BlendBounded(layer, m, colour, x, y);
}

void DrawTextPassMode1(LayerRecord& layer, int32_t colour, int64_t x, int64_t y) {
  BlendBounded(layer, MaskOf(1), colour, x, y);
}

void DrawTextPassMode0(LayerRecord& layer, int32_t colour, int64_t x, int64_t y) {
  BlendBounded(layer, MaskOf(0), colour, x, y);
}

int32_t DrawTextToCg(ObjectNode* node, const TextDrawStyle& style, int32_t outline, int64_t x, int64_t y, uint16_t ch) {
  const uint8_t mode = style.flags[2];
  int32_t width = 0, height = 0;
  DrawTextToDib(ch, style.size, style.height, style.styleValue != 0, mode, width, height);
  LayerRecord* layer = LayerOf(node);
  if (!layer || !layer->mPixels) return width;
  // A pen position from a script may lie anywhere: far outside the picture every position draws nothing alike, and
  // held within 2^40 the outline offsets and the glyph's rows cannot leave the int64 range.
  constexpr int64_t kFar = int64_t{1} << 40;
  x = std::clamp(x, -kFar, kFar);
  y = std::clamp(y, -kFar, kFar);
  void (*pass)(LayerRecord&, int32_t, int64_t, int64_t) = mode == 1 ? DrawTextPassMode1 : DrawTextPassMode0;
  // No second colour (negative) draws these passes in 0, black.
  const int32_t second = style.colour2 < 0 ? 0 : style.colour2;
  // Widths 1..10 draw four offsets and the centre: outline 2 at (100, 50) draws at (102, 50),
  // (100, 48), (100, 50), (100, 52) and (98, 50).
  if (outline >= 1 && outline <= 10) {
    const int64_t w = outline;
    pass(*layer, second, x + w, y);
    pass(*layer, second, x, y - w);
    pass(*layer, second, x, y);
    pass(*layer, second, x, y + w);
    pass(*layer, second, x - w, y);
  } else if (outline >= 11) {
    // Outline 13 gives offset 3: drawn right, down and diagonally.
    const int64_t s = static_cast<int64_t>(outline) - 10;
    pass(*layer, second, x + s, y);
    pass(*layer, second, x, y + s);
    pass(*layer, second, x + s, y + s);
  }
  // Drawn last so the character lies over its outline or shadow; outline 0 or below draws only
  // this pass.
  pass(*layer, style.colour, x, y);
  MarkNodeDirty(node);
  return width;
}
