/*
 * Draws boxes and Shift-JIS text into a UiCanvas pixel buffer. Text goes one character at a time:
 * CharAt splits off the bytes, UiCharAdvance picks the pen step, the code becomes a code point and
 * DrawUiCodePoint blends its glyph. A glyph is rendered by the platform font source at four times
 * the size, reduced to 14×14 coverage and kept in g_glyphs per code point until ClearUiGlyphs.
 * Every read or fill of g_glyphs happens under g_glyphMutex.
 */
#include "app/ui_canvas.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string>

#include "app/reset_for_tests.h"
#include "base/sjis.h"
#include "graphics/font_list.h"
#include "platform/font.h"

namespace {

constexpr int kOversample = 4;
// Only 56 pixels of each 64-pixel row are used, and each row of the 1-bit bitmap is exactly 8
// bytes.
constexpr int kSide = 64;  // the glyph square at four times the font size, a multiple of 8

// 0..255 per pixel, and the column after the rightmost ink (0 for none).
struct Coverage {
  std::array<uint8_t, kUiFontPixels * kUiFontPixels> alpha{};
  int inkEnd = 0;
};

std::mutex g_glyphMutex;
std::map<uint32_t, Coverage> g_glyphs;
const StartValues kStart(AppStartValues(), g_glyphs);

// The faces tried in order: the text drawing's preferred ones, then whatever is installed.
std::vector<std::string> Faces() {
  std::vector<std::string> faces = g_FallbackFaces;
  if (faces.empty())
    for (const plat::FontFaceEntry& e : plat::Fonts().ListFaces())
      if (e.scriptFlag == 0) faces.push_back(e.name);
  return faces;
}

// The caller must hold g_glyphMutex. A map entry keeps its address across later insertions, so the
// returned reference stays valid until ClearUiGlyphs.
const Coverage& GlyphOf(uint32_t cp) {
  auto it = g_glyphs.find(cp);
  if (it != g_glyphs.end()) return it->second;
  Coverage cov{};
  std::array<uint8_t, kSide * kSide / 8> bits;
  // A set bit means no ink, so all 0xFF is a blank square. If no face renders the code point, the
  // glyph stays blank with inkEnd 0.
  bits.fill(0xFF);
  for (const std::string& face : Faces()) {
    plat::GlyphRequest r{&face, cp, kUiFontPixels * kOversample, false, kSide, bits.data()};
    // The first face that renders the glyph wins.
    if (plat::Fonts().RenderGlyph(r)) break;
  }
  for (int y = 0; y < kUiFontPixels; ++y) {
    for (int x = 0; x < kUiFontPixels; ++x) {
      int ink = 0;
      for (int sy = 0; sy < kOversample; ++sy)
        for (int sx = 0; sx < kOversample; ++sx) {
          const int px = x * kOversample + sx, py = y * kOversample + sy;
          // Each output pixel counts the clear bits of its 4×4 block, with the most significant
          // bit leftmost.
          ink += (bits[py * (kSide / 8) + px / 8] >> (7 - px % 8) & 1) ? 0 : 1;
        }
      // For example, 8 inked subpixels out of 16 give 8 * 255 / 16 = 127.
      cov.alpha[y * kUiFontPixels + x] = static_cast<uint8_t>(ink * 255 / (kOversample * kOversample));
      if (ink > 0) cov.inkEnd = std::max(cov.inkEnd, x + 1);
    }
  }
  return g_glyphs.emplace(cp, cov).first->second;
}

// rgb is 0xRRGGBB and lands as B, G, R bytes, and the alpha byte is left as it is. Pixels off the
// canvas and zero alpha are skipped, and 255 replaces the pixel.
void Blend(UiCanvas& c, int x, int y, uint32_t rgb, int alpha) {
  if (x < 0 || y < 0 || x >= c.width || y >= c.height || alpha <= 0) return;
  uint8_t* p = &c.pixels[(static_cast<size_t>(y) * c.width + x) * 4];
  const int src[3] = {static_cast<int>(rgb & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                      static_cast<int>(rgb >> 16 & 0xFF)};
  for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((src[k] * alpha + p[k] * (255 - alpha)) / 255);
}

// Gives the Shift-JIS code at pos and its byte count in width. When width is neither 1 nor 2 it
// returns 0, and both callers stop on a width of 0 so their loops cannot stall.
uint16_t CharAt(std::string_view s, size_t pos, size_t& width) {
  width = SjisCharWidth(s, pos);
  if (width == 2) return static_cast<uint16_t>(static_cast<uint8_t>(s[pos]) << 8 | static_cast<uint8_t>(s[pos + 1]));
  return width == 1 ? static_cast<uint8_t>(s[pos]) : 0;
}

}  // namespace

// Negative sizes become 0. The buffer is reallocated, so earlier pixels are lost, and it is then
// filled opaque with rgb.
void UiCanvas::Resize(int w, int h, uint32_t rgb) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  Fill(0, 0, width, height, rgb);
}

// Clips the box to the canvas, so a zero or negative w or h draws nothing. Every pixel it touches
// gets alpha 0xFF.
void UiCanvas::Fill(int x, int y, int w, int h, uint32_t rgb) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx) {
      uint8_t* p = &pixels[(static_cast<size_t>(yy) * width + xx) * 4];
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
      p[3] = 0xFF;
    }
}

// With a w or h of 1 the opposite edges coincide and draw the same line.
void UiCanvas::Frame(int x, int y, int w, int h, uint32_t rgb) {
  Fill(x, y, w, 1, rgb);
  Fill(x, y + h - 1, w, 1, rgb);
  Fill(x, y, 1, h, rgb);
  Fill(x + w - 1, y, 1, h, rgb);
}

uint32_t UiCanvas::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

int UiCharAdvance(uint16_t ch) {
  // Single bytes 0xA1..0xFF are half-width katakana. The bytes 0x80..0xA0 and all double-byte
  // codes take the full 14 px.
  if (ch < 0x80) return UiCodePointAdvance(ch);
  return ch > 0xFF || ch < 0xA1 ? kUiFontPixels : kUiFontPixels / 2;
}

int UiCodePointAdvance(uint32_t cp) {
  if (cp < 0x80) {
    // Latin letters are drawn by their own width (the faces are proportional there), a space as a narrow one.
    if (cp <= 0x20) return kUiFontPixels / 3;
    std::lock_guard<std::mutex> lk(g_glyphMutex);
    // The advance is one column past the ink, at least 14 / 4 = 3. A letter inked in columns 0..5
    // has inkEnd 6 and advances 7.
    return std::max(GlyphOf(cp).inkEnd + 1, kUiFontPixels / 4);
  }
  // Half-width katakana are half as wide, like their single-byte forms.
  return cp >= 0xFF61 && cp <= 0xFF9F ? kUiFontPixels / 2 : kUiFontPixels;
}

int UiTextWidth(std::string_view sjis) {
  int w = 0;
  for (size_t pos = 0, n = 0; pos < sjis.size(); pos += n) {
    const uint16_t ch = CharAt(sjis, pos, n);
    if (n == 0) break;
    w += UiCharAdvance(ch);
  }
  return w;
}

int DrawUiCodePoint(UiCanvas& canvas, int x, int y, uint32_t cp, uint32_t rgb, int clipLeft, int clipRight) {
  const int advance = UiCodePointAdvance(cp);
  // Only glyphs whose 14-px square overlaps the clip are drawn, and the square is 14 wide even
  // when the advance is narrower.
  if (cp > 0x20 && x + kUiFontPixels > clipLeft && x < clipRight) {
    std::lock_guard<std::mutex> lk(g_glyphMutex);
    const Coverage& g = GlyphOf(cp);
    for (int gy = 0; gy < kUiFontPixels; ++gy)
      for (int gx = 0; gx < kUiFontPixels; ++gx) {
        const int px = x + gx;
        // Columns are clipped here, while rows and the canvas edges are clipped by Blend.
        if (px < clipLeft || px >= clipRight) continue;
        Blend(canvas, px, y + gy, rgb, g.alpha[gy * kUiFontPixels + gx]);
      }
  }
  return x + advance;
}

int DrawUiText(UiCanvas& canvas, int x, int y, std::string_view sjis, uint32_t rgb, int clipLeft, int clipRight) {
  for (size_t pos = 0, n = 0; pos < sjis.size(); pos += n) {
    const uint16_t ch = CharAt(sjis, pos, n);
    if (n == 0) break;
    // The advance comes from the Shift-JIS code, not the code point, so the drawn width matches
    // UiTextWidth. A character that converts to 0 still advances but draws nothing.
    const int advance = UiCharAdvance(ch);
    const uint32_t cp = plat::SjisCharToUnicode(ch);
    if (cp != 0) DrawUiCodePoint(canvas, x, y, cp, rgb, clipLeft, clipRight);
    x += advance;
  }
  return x;
}

void ClearUiGlyphs() {
  // Taking the lock waits out any draw that holds a reference into the map.
  std::lock_guard<std::mutex> lk(g_glyphMutex);
  g_glyphs.clear();
}
