// Installed fonts and glyph rendering, the part of a window system's text drawing the engine needs: the list of
// installed faces, and one character rendered 1-bit into a square buffer. It needs no display, so the headless
// backend uses the same fontconfig/FreeType source; tests install a source of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct FontFaceEntry {
  std::string name;        // Shift-JIS
  uint8_t scriptFlag = 1;  // 0: an entry for Japanese script, 1: any other
  uint8_t pitchFlag = 1;   // 1: proportional, 0: fixed pitch
};

// A glyph buffer: side x side samples, rows of side / 8 bytes, most significant bit first, 1 = paper, 0 = ink (the
// caller fills it with 0xFF first; a rendered glyph may rewrite every byte). The pen origin is column 0, the face's
// ascender row 0; ink outside is cut. The side is a multiple of 8.
struct GlyphRequest {
  const std::string* face = nullptr;  // Shift-JIS name, as listed
  uint32_t codepoint = 0;             // Unicode
  int32_t emPixels = 0;               // the em square in samples
  bool bold = false;
  int32_t side = 0;  // a multiple of 8
  uint8_t* bits = nullptr;
};

class FontSource {
 public:
  virtual ~FontSource() = default;
  // The installed faces, sorted by name bytes.
  virtual std::vector<FontFaceEntry> ListFaces() = 0;
  // Renders the character; false when the face does not exist or has no glyph for it (the buffer is untouched).
  virtual bool RenderGlyph(const GlyphRequest& request) = 0;
};

// The source in use: fontconfig and FreeType unless a test installed one. The system's source may be used from
// any thread; a test's, one thread at a time.
FontSource& Fonts();
// Installs a source (null: back to the system's); the caller keeps it alive while it is installed.
void SetFontSourceForTests(FontSource* source);
// Frees the system source's faces and library (shutdown, tests).
void ReleaseSystemFonts();

// A character drawn smooth at `pixels` pixels: rendered by the first of `faces` that has it at `scale` x `scale`
// samples per pixel, each pixel's inked samples counted (0 .. scale * scale), with the box of its ink. The cell is
// square, room for descenders included; `inkRight` < 0 when nothing was inked (a space, or no face has it).
struct CoverageGlyph {
  int cell = 0;
  std::vector<uint8_t> cover;                                  // cell x cell counts, rows top-down
  int inkLeft = 0, inkTop = 0, inkRight = -1, inkBottom = -1;  // inclusive
};
CoverageGlyph RenderCoverageGlyph(const std::vector<std::string>& faces, uint32_t codepoint, int pixels, bool bold,
                                  int scale);

// The Unicode code point of one Shift-JIS character (a single byte, or lead << 8 | trail); 0 when it is not a
// valid character.
uint32_t SjisCharToUnicode(uint16_t code);

}  // namespace plat
