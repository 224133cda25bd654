// Text drawing: one character at a time into a CG layer. The character is rendered 1-bit at four times the font
// size into the current slot's glyph square, its coverage counted in 4x4 blocks (17 levels of alpha, or one
// sample per pixel for hard-edged text), and blended into the layer, first at offsets for an outline or a shadow.
#pragma once

#include <cstdint>

struct ObjectNode;
struct LayerRecord;

// What a character is drawn with: a slot's colours, flag bytes (attributes 3, 4, 7, 6: the third is the mode),
// sizes and style value.
struct TextDrawStyle {
  int32_t colour = 0xFFFFFF;
  int32_t colour2 = -1;  // -1: none (black)
  uint8_t flags[4] = {1, 0, 1, 0};
  int32_t size = 20;
  int32_t height = 20;
  uint8_t styleValue = 0;  // 1: bold
};
// The current slot's style.
TextDrawStyle CurrentSlotStyle();

// Keeps the current slot's glyph square while the size and boldness stay the same, else makes a new one. 1 made,
// 0 unchanged, -1 no memory.
int PrepareGlyphDib(int32_t size, int32_t height, bool bold);
// Renders one character (a single byte, or lead << 8 | trail) with the current slot's face into its glyph square
// and measures it (the width by which a pen moves, and the height, bounded by `height`). 0.
int DrawTextToDib(uint16_t ch, int32_t size, int32_t height, bool bold, uint8_t mode, int32_t& width,
                  int32_t& outHeight);
// Draws one character into the node's picture with its top-left corner at (x, y): the outline or shadow passes of
// `outline` (1..10 an outline of that width, 11 and up a shadow at offset outline - 10) in the second colour, then
// the character in the colour. Marks the node dirty. The advance width; a node without pixels draws nothing.
int32_t DrawTextToCg(ObjectNode* node, const TextDrawStyle& style, int32_t outline, int64_t x, int64_t y, uint16_t ch);

// Forgets the rendered glyphs kept for reuse (a new font list, shutdown).
void ClearGlyphCache();

// One pass of the current slot's glyph at (x, y) in a colour 0xRRGGBB: 17-level coverage, or one sample per pixel.
void DrawTextPassMode1(LayerRecord& layer, int32_t colour, int64_t x, int64_t y);
void DrawTextPassMode0(LayerRecord& layer, int32_t colour, int64_t x, int64_t y);
// Puts a colour over the layer through an alpha mask of n x n pixels at (x, y), clipped to the layer.
void BlendGlyphMask(LayerRecord& layer, const uint8_t* mask, int32_t n, int32_t colour, int64_t x, int64_t y);
