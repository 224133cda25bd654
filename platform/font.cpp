/*
 * Lists the installed scalable font families through fontconfig and renders single glyphs with
 * FreeType into 1-bit squares where ink is 0. SystemFonts keeps a map from listed Shift-JIS names
 * to fontconfig families, which ListFaces fills and Open reads, and caches opened faces by name
 * and boldness, remembering the last one for repeated requests. A recursive mutex guards both
 * entry points; it must be recursive because Open can call ListFaces while RenderGlyph already
 * holds the lock. RenderCoverageGlyph tries faces in order and sums the square into per-cell ink
 * counts. Fonts() returns the test source when set, else a lazily created SystemFonts.
 */
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/reset_for_tests.h"
#include "platform/text_convert.h"

namespace plat {
namespace {

// One family as fontconfig lists it.
struct FamilyInfo {
  std::string primary;   // UTF-8, the name fontconfig matches on
  std::string japanese;  // UTF-8, the family's Japanese name ("" when none)
  // Set when any font of the family covers the language; the flags are ORed over all of its fonts.
  bool ja = false, en = false;
  bool fixedPitch = false;
};

class SystemFonts : public FontSource {
 public:
  ~SystemFonts() override { Release(); }

  std::vector<FontFaceEntry> ListFaces() override {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    std::vector<FontFaceEntry> out;
    if (!FcInit()) return out;
    // Keyed by fontconfig's family name, so a family's several styles (regular, bold) merge into
    // one entry.
    std::map<std::string, FamilyInfo> families;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_LANG, FC_SPACING, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    for (int i = 0; set && i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      FcChar8* name = nullptr;
      if (FcPatternGetString(font, FC_FAMILY, 0, &name) != FcResultMatch) continue;
      FamilyInfo& f = families[reinterpret_cast<const char*>(name)];
      f.primary = reinterpret_cast<const char*>(name);
      // FC_FAMILYLANG runs parallel to FC_FAMILY: the first name whose language at the same index
      // is "ja" becomes the Japanese name.
      for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
        FcChar8* lang = nullptr;
        if (f.japanese.empty() && FcPatternGetString(font, FC_FAMILYLANG, k, &lang) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0)
          f.japanese = reinterpret_cast<const char*>(name);
      }
      FcLangSet* langs = nullptr;
      if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch) {
        // Anything but FcLangDifferentLang counts, so a match that differs only in territory still
        // counts as covering the language.
        f.ja = f.ja || FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
        f.en = f.en || FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("en")) != FcLangDifferentLang;
      }
      int spacing = FC_PROPORTIONAL;
      // A family is fixed-pitch when any of its fonts reports mono, dual or character-cell
      // spacing.
      if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch)
        f.fixedPitch = f.fixedPitch || spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcFini();  // fontconfig's configuration is only needed while asking; kept, it would outlive the engine

    names_.clear();
    for (const auto& [key, f] : families) {
      std::optional<std::string> sjis = Utf8ToSjis(f.japanese.empty() ? f.primary : f.japanese);
      if (!sjis || sjis->empty()) continue;  // a name the engine cannot hold
      // emplace keeps the first family when two of them convert to the same Shift-JIS name.
      names_.emplace(*sjis, f.primary);
      // pitch is 0 for fixed and 1 for proportional; scriptFlag is 0 for Japanese and 1 for
      // Western. A family that covers neither language still gets a Western entry, and one
      // covering both gets two.
      const uint8_t pitch = f.fixedPitch ? 0 : 1;
      if (f.ja) out.push_back({*sjis, 0, pitch});
      if (f.en || !f.ja) out.push_back({*sjis, 1, pitch});
    }
    // The map is ordered by UTF-8 key, which need not match Shift-JIS order, so the list is sorted
    // again by name and then script.
    std::stable_sort(out.begin(), out.end(), [](const FontFaceEntry& a, const FontFaceEntry& b) {
      return a.name != b.name ? a.name < b.name : a.scriptFlag < b.scriptFlag;
    });
    return out;
  }

  bool RenderGlyph(const GlyphRequest& r) override {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // side must be a positive multiple of 8 so that every row is a whole number of bytes.
    if (!r.face || r.emPixels <= 0 || r.side <= 0 || (r.side & 7) || !r.bits) return false;
    Face* face = FaceFor(*r.face, r.bold);
    if (!face) return false;
    FT_Face ft = face->face;
    const FT_UInt index = FT_Get_Char_Index(ft, r.codepoint);
    // Index 0 is the missing glyph; returning false lets the caller try the next face.
    if (index == 0) return false;
    // The size last set is remembered per face, so repeated requests at one size skip
    // FT_Set_Pixel_Sizes.
    if (face->em != r.emPixels) {
      if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(r.emPixels)) != 0) return false;
      face->em = r.emPixels;
    }
    if (FT_Load_Glyph(ft, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return false;
    if (face->embolden) FT_GlyphSlot_Embolden(ft->glyph);
    if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    // The outline is rasterized straight into the square, moved by whole pixels so that its baseline lies
    // `ascender` rows below the top (the rasterizer's origin is the square's bottom-left corner): the same samples
    // as a rendered glyph bitmap, with the ink outside the square cut by the rasterizer itself.
    const int ascender = static_cast<int>((ft->size->metrics.ascender + 63) >> 6);
    FT_Outline_Translate(&ft->glyph->outline, 0, static_cast<FT_Pos>(r.side - ascender) * 64);
    // One bit per pixel: side 32 gives 32 * 4 = 128 bytes.
    const size_t bytes = static_cast<size_t>(r.side) * (r.side / 8);
    std::memset(r.bits, 0, bytes);
    FT_Bitmap target;
    FT_Bitmap_Init(&target);
    target.rows = static_cast<unsigned>(r.side);
    target.width = static_cast<unsigned>(r.side);
    target.pitch = r.side / 8;
    target.buffer = r.bits;
    target.pixel_mode = FT_PIXEL_MODE_MONO;
    target.num_grays = 2;
    const bool ok = FT_Outline_Get_Bitmap(library_, &ft->glyph->outline, &target) == 0;
    // The rasterizer sets ink bits; the square holds ink as 0.
    for (size_t i = 0; i < bytes; i += 4) {
      uint32_t v;
      std::memcpy(&v, r.bits + i, 4);
      v = ~v;
      std::memcpy(r.bits + i, &v, 4);
    }
    return ok;
  }

  // Faces are closed before the library that owns them, and last_ is cleared so that FaceFor
  // cannot return a freed face.
  void Release() {
    for (auto& [key, face] : faces_)
      if (face && face->face) FT_Done_Face(face->face);
    faces_.clear();
    last_ = nullptr;
    if (library_) FT_Done_FreeType(library_);
    library_ = nullptr;
  }

 private:
  struct Face {
    FT_Face face = nullptr;
    bool embolden = false;
    int32_t em = 0;
  };

  Face* FaceFor(const std::string& sjisName, bool bold) {
    // Fast path for the common case of drawing many characters in one face.
    if (last_ && lastBold_ == bold && lastName_ == sjisName) return last_;
    auto key = std::make_pair(sjisName, bold);
    auto it = faces_.find(key);
    // A failed Open stores null, so a family that is not installed is not searched again and
    // FaceFor keeps returning null for it.
    if (it == faces_.end()) it = faces_.emplace(key, Open(sjisName, bold)).first;
    last_ = it->second.get();
    lastName_ = sjisName;
    lastBold_ = bold;
    return last_;
  }

  // The family's face: its bold face when fontconfig has one, else the regular one emboldened. Null when the
  // family is not installed.
  std::unique_ptr<Face> Open(const std::string& sjisName, bool bold) {
    if (!library_ && FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return nullptr;
    }
    // A name that was never listed is taken as a family name in Shift-JIS and converted to UTF-8.
    if (names_.empty()) ListFaces();
    auto n = names_.find(sjisName);
    const std::string family = n != names_.end() ? n->second : SjisToUtf8(sjisName);
    std::string file;
    int index = 0, weight = 0;
    if (!Match(family, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR, file, index, weight)) return nullptr;
    auto face = std::make_unique<Face>();
    if (FT_New_Face(library_, file.c_str(), index, &face->face) != 0) return nullptr;
    FT_Select_Charmap(face->face, FT_ENCODING_UNICODE);
    // Emboldened when bold was asked but the matched face, as Match reports it, is lighter than
    // bold.
    face->embolden = bold && weight < FC_WEIGHT_BOLD;
    return face;
  }

  // Asks fontconfig for the best scalable roman face at the weight and accepts it only when one of
  // its family names equals the request; every call brackets its own FcInit and FcFini.
  static bool Match(const std::string& family, int weight, std::string& file, int& index, int& gotWeight) {
    if (!FcInit()) return false;
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, weight);
    FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, p, &result);
    FcPatternDestroy(p);
    if (!m) {
      FcFini();
      return false;
    }
    bool same = false;
    FcChar8* name = nullptr;
    for (int k = 0; FcPatternGetString(m, FC_FAMILY, k, &name) == FcResultMatch; ++k)
      if (family == reinterpret_cast<const char*>(name)) same = true;
    FcChar8* path = nullptr;
    const bool ok = same && FcPatternGetString(m, FC_FILE, 0, &path) == FcResultMatch;
    if (ok) file = reinterpret_cast<const char*>(path);
    index = 0;
    FcPatternGetInteger(m, FC_INDEX, 0, &index);
    gotWeight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(m, FC_WEIGHT, 0, &gotWeight);
    // fontconfig answers a bold request on a family without a bold face with the regular face, marked bold and
    // to be emboldened.
    FcBool embolden = FcFalse;
    // A face that fontconfig marks for emboldening is reported as regular so that Open emboldens
    // it.
    if (FcPatternGetBool(m, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden) gotWeight = FC_WEIGHT_REGULAR;
    FcPatternDestroy(m);
    FcFini();
    return ok;  // fontconfig always offers something; only the family itself counts
  }

  // Text drawing renders on the frame thread while drawn menus render on the UI thread.
  std::recursive_mutex mutex_;
  FT_Library library_ = nullptr;
  std::map<std::string, std::string> names_;  // listed Shift-JIS name -> fontconfig family
  // A null value marks a family that could not be opened.
  std::map<std::pair<std::string, bool>, std::unique_ptr<Face>> faces_;
  // Points into faces_; map nodes do not move, so it stays valid until Release clears the map.
  Face* last_ = nullptr;
  std::string lastName_;
  bool lastBold_ = false;
};

SystemFonts* g_systemFonts = nullptr;
FontSource* g_testFonts = nullptr;
const StartValues kStart(PlatformStartValues(), g_testFonts);

}  // namespace

CoverageGlyph RenderCoverageGlyph(const std::vector<std::string>& faces, uint32_t codepoint, int pixels, bool bold,
                                  int scale) {
  const int em = pixels * scale;
  // em * 5 / 4 rounded up to a multiple of 32: 12 pixels at scale 4 give em 48, then 60, then a
  // side of 64.
  const int side = (em * 5 / 4 + 31) / 32 * 32;  // room for descenders
  // 0xFF is all paper, so a glyph that no face renders stays blank.
  std::vector<uint8_t> bits(static_cast<size_t>(side) * side / 8, 0xFF);
  bool rendered = false;
  for (const std::string& face : faces) {
    GlyphRequest r{&face, codepoint, em, bold, side, bits.data()};
    if (Fonts().RenderGlyph(r)) {
      rendered = true;
      break;
    }
  }
  CoverageGlyph g;
  // With side 64 and scale 4 each cell gathers 4 by 4 samples, giving a cell of 16.
  g.cell = side / scale;
  g.cover.assign(static_cast<size_t>(g.cell) * g.cell, 0);
  // Start past every cell so that any ink lowers them; with no ink, left and top stay at cell.
  g.inkLeft = g.cell;
  g.inkTop = g.cell;
  if (!rendered) return g;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // Bits run from the most significant one leftwards within a byte; a set bit is paper.
      if (bits[static_cast<size_t>(y) * (side / 8) + x / 8] & (0x80 >> (x & 7))) continue;  // paper
      const int cx = x / scale, cy = y / scale;
      // Each cell counts its ink samples, at most scale * scale.
      ++g.cover[static_cast<size_t>(cy) * g.cell + cx];
      g.inkLeft = std::min(g.inkLeft, cx);
      g.inkRight = std::max(g.inkRight, cx);
      g.inkTop = std::min(g.inkTop, cy);
      g.inkBottom = std::max(g.inkBottom, cy);
    }
  return g;
}

FontSource& Fonts() {
  if (g_testFonts) return *g_testFonts;
  if (!g_systemFonts) g_systemFonts = new SystemFonts();
  return *g_systemFonts;
}

void SetFontSourceForTests(FontSource* source) { g_testFonts = source; }

// The destructor's Release closes the faces and the FreeType library.
void ReleaseSystemFonts() {
  delete g_systemFonts;
  g_systemFonts = nullptr;
}

uint32_t SjisCharToUnicode(uint16_t code) {
  // Converted once per character and kept: text drawing asks for the same characters again and again.
  static std::mutex mutex;
  static std::unordered_map<uint16_t, uint32_t> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(code);
  if (it != cache.end()) return it->second;
  std::string in;
  // A code above 0xFF is a lead and a trail byte: 0x82A0 becomes 0x82, 0xA0.
  if (code > 0xFF) in.push_back(static_cast<char>(code >> 8));
  in.push_back(static_cast<char>(code & 0xFF));
  const std::string utf8 = SjisToUtf8(in);
  uint32_t cp = 0;
  const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
  // Decodes the UTF-8 by its length; any other form leaves 0.
  if (utf8.size() == 1 && u[0] < 0x80)
    cp = u[0];
  else if (utf8.size() == 2 && (u[0] & 0xE0) == 0xC0)
    cp = ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
  else if (utf8.size() == 3 && (u[0] & 0xF0) == 0xE0)
    cp = ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
  else if (utf8.size() == 4 && (u[0] & 0xF8) == 0xF0)
    cp = ((u[0] & 0x07u) << 18) | ((u[1] & 0x3Fu) << 12) | ((u[2] & 0x3Fu) << 6) | (u[3] & 0x3Fu);
  // U+FFFD marks a failed conversion and is reported as 0, which is cached like any other result.
  if (cp == 0xFFFD) cp = 0;
  cache.emplace(code, cp);
  return cp;
}

}  // namespace plat
