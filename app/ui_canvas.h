// Drawing of our own small controls (the input form, the scripts' edit field) straight into B, G, R, A pixels
// that go to the screen over a window's picture: filled boxes and text in the system's Japanese face at 14 px.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct UiCanvas {
  std::vector<uint8_t> pixels;  // B, G, R, A; top-down, pitch width * 4
  int width = 0, height = 0;

  void Resize(int w, int h, uint32_t rgb);
  void Fill(int x, int y, int w, int h, uint32_t rgb);
  // A one-pixel frame inside the box.
  void Frame(int x, int y, int w, int h, uint32_t rgb);
  uint32_t At(int x, int y) const;  // 0xRRGGBB; 0 outside
};

constexpr int kUiFontPixels = 14;

// The pen advance of one Shift-JIS character (a single byte, or lead << 8 | trail): an ASCII one by its drawn
// width, a half-width katakana half the font size, a double-byte one the whole size.
int UiCharAdvance(uint16_t ch);
// The width of Shift-JIS text.
int UiTextWidth(std::string_view sjis);
// Draws Shift-JIS text with its top-left at (x, y), clipped to the canvas and to [clipLeft, clipRight); returns
// the pen's x after it.
int DrawUiText(UiCanvas& canvas, int x, int y, std::string_view sjis, uint32_t rgb, int clipLeft = 0,
               int clipRight = 1 << 30);
// The same for one Unicode code point (the input method's pre-edit), drawn as a double-byte character unless it is
// ASCII.
int DrawUiCodePoint(UiCanvas& canvas, int x, int y, uint32_t cp, uint32_t rgb, int clipLeft = 0,
                    int clipRight = 1 << 30);
int UiCodePointAdvance(uint32_t cp);
// Forgets the glyphs kept for reuse (tests that change the font source).
void ClearUiGlyphs();
