// A font source for the tests: a fixed face list and synthetic glyphs made of inked rectangles of samples, with a
// log of what was asked for. Installed for its lifetime.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/font.h"

class FakeFonts : public plat::FontSource {
 public:
  struct Glyph {
    std::string face;
    uint32_t codepoint;
    std::vector<std::array<int, 4>> ink;  // sample rectangles x0, y0, x1, y1 (exclusive ends)
  };
  struct Request {
    std::string face;
    uint32_t codepoint;
    int32_t emPixels;
    bool bold;
  };

  explicit FakeFonts(std::vector<plat::FontFaceEntry> list = {}) : faces(std::move(list)) {
    plat::SetFontSourceForTests(this);
  }
  ~FakeFonts() override { plat::SetFontSourceForTests(nullptr); }
  FakeFonts(const FakeFonts&) = delete;
  FakeFonts& operator=(const FakeFonts&) = delete;

  std::vector<plat::FontFaceEntry> ListFaces() override { return faces; }
  bool RenderGlyph(const plat::GlyphRequest& r) override {
    requests.push_back({*r.face, r.codepoint, r.emPixels, r.bold});
    for (const Glyph& g : glyphs) {
      if (g.face != *r.face || g.codepoint != r.codepoint) continue;
      for (const auto& rect : g.ink)
        for (int y = rect[1]; y < rect[3]; ++y)
          for (int x = rect[0]; x < rect[2]; ++x)
            if (x >= 0 && y >= 0 && x < r.side && y < r.side)
              r.bits[y * (r.side / 8) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      return true;
    }
    return false;
  }

  std::vector<plat::FontFaceEntry> faces;
  std::vector<Glyph> glyphs;
  std::vector<Request> requests;
};
