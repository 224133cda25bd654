#include "platform/message_box_draw.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/font.h"
#include "platform/text_convert.h"

namespace plat {
namespace {

// Colours, 0xRRGGBB.
constexpr uint32_t kPaper = 0xFFFFFF;
constexpr uint32_t kStrip = 0xF0F0F0;
constexpr uint32_t kStripLine = 0xDFDFDF;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kButtonFace = 0xE1E1E1;
constexpr uint32_t kButtonBorder = 0xADADAD;
constexpr uint32_t kHotFace = 0xE5F1FB;
constexpr uint32_t kPressedFace = 0xCCE4F7;
constexpr uint32_t kFocusBorder = 0x0078D7;

constexpr int kPad = 18;      // around the text and icon
constexpr int kIconGap = 12;  // between the icon and the text
constexpr int kButtonHeight = 26;
constexpr int kButtonMinWidth = 84;
constexpr int kButtonGap = 8;
constexpr int kStripPad = 12;  // around the button row
constexpr int kStripHeight = kButtonHeight + 2 * kStripPad;
constexpr int kMinWidth = 220;
constexpr int kScale = 4;  // glyphs are rendered at 4 x 4 samples per pixel and averaged
constexpr uint32_t kEllipsis = 0x2026;

struct Glyph {
  int cell = 0;  // the cell is cell x cell pixels
  int inkLeft = 0, inkRight = 0, inkTop = 0, inkBottom = 0;
  int advance = 0;
  std::vector<uint8_t> cover;  // 0..16 per pixel
};

// The faces boxes use: a fixed-pitch Japanese gothic face when one is installed (its full-width characters are
// drawn for one even pitch, the way the box sets them), then any Japanese face, then any face with the character.
// Latin text comes first from a proportional sans-serif face, whose letters read better than a Japanese face's.
struct BoxFonts {
  std::mutex mutex;
  bool chosen = false;
  std::vector<std::string> faces;
  std::vector<std::string> latinFaces;
  std::map<std::tuple<uint32_t, int, bool>, Glyph> glyphs;
};
BoxFonts& FontState() {
  static BoxFonts f;
  return f;
}

void ChooseFaces(BoxFonts& f) {
  f.chosen = true;
  const std::vector<FontFaceEntry> all = Fonts().ListFaces();
  auto has = [](const std::string& s, const char* w) { return s.find(w) != std::string::npos; };
  auto pick = [&](auto pred) {
    for (const FontFaceEntry& e : all)
      if (pred(e, SjisToUtf8(e.name)) && std::find(f.faces.begin(), f.faces.end(), e.name) == f.faces.end()) {
        f.faces.push_back(e.name);
        return;
      }
  };
  pick([&](const FontFaceEntry& e, const std::string& n) {
    return e.scriptFlag == 0 && e.pitchFlag == 0 && (has(n, "ゴシック") || has(n, "Gothic") || has(n, "Sans"));
  });
  pick([&](const FontFaceEntry& e, const std::string& n) {
    return e.scriptFlag == 0 && (has(n, "ゴシック") || has(n, "Gothic") || has(n, "Sans"));
  });
  pick([&](const FontFaceEntry& e, const std::string&) { return e.scriptFlag == 0; });
  pick([&](const FontFaceEntry& e, const std::string& n) { return e.pitchFlag == 1 && has(n, "Sans"); });
  pick([&](const FontFaceEntry&, const std::string&) { return true; });
  for (const FontFaceEntry& e : all) {
    const std::string n = SjisToUtf8(e.name);
    if (e.scriptFlag == 1 && e.pitchFlag == 1 && has(n, "Sans") && !has(n, "Mono") && !has(n, "Narrow") &&
        !has(n, "Condensed") && !has(n, "Math")) {
      f.latinFaces.push_back(e.name);
      break;
    }
  }
  for (const std::string& face : f.faces)
    if (std::find(f.latinFaces.begin(), f.latinFaces.end(), face) == f.latinFaces.end()) f.latinFaces.push_back(face);
}

// Called with the font state locked.
const Glyph& GlyphOf(uint32_t cp, int px, bool bold) {
  BoxFonts& f = FontState();
  const auto key = std::make_tuple(cp, px, bold);
  auto it = f.glyphs.find(key);
  if (it != f.glyphs.end()) return it->second;
  if (!f.chosen) ChooseFaces(f);
  // Latin letters from the proportional face; a space or a control character is drawn by none.
  static const std::vector<std::string> kNoFaces;
  CoverageGlyph c =
      RenderCoverageGlyph(cp > 0x20 ? (cp < 0x2E80 ? f.latinFaces : f.faces) : kNoFaces, cp, px, bold, kScale);
  Glyph g;
  g.cell = c.cell;
  g.cover = std::move(c.cover);
  const int left = c.inkLeft, right = c.inkRight, top = c.inkTop, bottom = c.inkBottom;
  g.inkTop = right < 0 ? 0 : top;
  g.inkBottom = bottom + 1;
  g.inkRight = right + 1;
  if (right < 0) {
    // A space, or a character no face has: an empty cell.
    g.inkLeft = 0;
    g.advance = cp < 0x80 ? px / 3 : px;
  } else if (cp < 0x80) {
    // Latin text is spaced by its ink, as a proportional face would be.
    g.inkLeft = left;
    g.advance = right - left + 2;
  } else if (cp >= 0x2E80 && !(cp >= 0xFF61 && cp <= 0xFF9F)) {
    // Full-width characters keep one pitch, as Japanese text is set.
    g.inkLeft = 0;
    g.advance = px + 1;
  } else {
    g.inkLeft = 0;
    g.advance = std::max(right + 2, px);
  }
  return f.glyphs.emplace(key, std::move(g)).first->second;
}

std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> out;
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  auto cont = [&](size_t i) { return i < n && (u[i] & 0xC0) == 0x80; };
  for (size_t i = 0; i < n;) {
    uint32_t cp = u[i];
    if (cp >= 0xF0 && cp < 0xF8 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((cp & 0x07u) << 18) | ((u[i + 1] & 0x3Fu) << 12) | ((u[i + 2] & 0x3Fu) << 6) | (u[i + 3] & 0x3Fu);
      i += 4;
    } else if (cp >= 0xE0 && cp < 0xF0 && cont(i + 1) && cont(i + 2)) {
      cp = ((cp & 0x0Fu) << 12) | ((u[i + 1] & 0x3Fu) << 6) | (u[i + 2] & 0x3Fu);
      i += 3;
    } else if (cp >= 0xC0 && cp < 0xE0 && cont(i + 1)) {
      cp = ((cp & 0x1Fu) << 6) | (u[i + 1] & 0x3Fu);
      i += 2;
    } else {
      if (cp >= 0x80) cp = 0xFFFD;  // a broken sequence shows as one replacement character a byte
      i += 1;
    }
    out.push_back(cp);
  }
  return out;
}

std::string ToUtf8(const std::vector<uint32_t>& cps, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += CodePointToUtf8(cps[i]);
  return out;
}

// Called with the font state locked.
int AdvanceOf(uint32_t cp) { return GlyphOf(cp == '\t' ? ' ' : cp, kMessageTextPixels, false).advance; }

int WidthLocked(const std::vector<uint32_t>& cps, size_t from, size_t to) {
  int w = 0;
  for (size_t i = from; i < to; ++i) w += AdvanceOf(cps[i]);
  return w;
}

// Breaks one paragraph (no line ends in it) into lines of [from, to) code points. Called with the font state locked.
void WrapParagraph(const std::vector<uint32_t>& cps, size_t begin, size_t end, int width,
                   std::vector<std::pair<size_t, size_t>>& lines) {
  size_t start = begin;
  int lineWidth = 0;
  size_t afterSpace = 0;  // where the line may break at a space (0: nowhere yet)
  for (size_t i = begin; i < end; ++i) {
    const uint32_t cp = cps[i];
    const bool space = cp == ' ' || cp == '\t';
    const int w = AdvanceOf(cp);
    if (lineWidth + w > width && i > start) {
      if (space) {
        // The space that would overflow ends the line and is not shown.
        lines.emplace_back(start, i);
        start = i + 1;
        lineWidth = 0;
        afterSpace = 0;
        continue;
      }
      // A Latin word moves whole to the next line; in Japanese text any character may start a line.
      if (afterSpace > start && cp < 0x2E80) {
        size_t stop = afterSpace;
        while (stop > start && (cps[stop - 1] == ' ' || cps[stop - 1] == '\t')) --stop;
        lines.emplace_back(start, stop);
        start = afterSpace;
        lineWidth = WidthLocked(cps, start, i);
      }
      if (lineWidth + w > width && i > start) {
        lines.emplace_back(start, i);
        start = i;
        lineWidth = 0;
      }
      afterSpace = 0;
    }
    lineWidth += w;
    if (space) afterSpace = i + 1;
  }
  lines.emplace_back(start, end);
}

struct Canvas {
  uint8_t* px;
  int width, height;
};

void FillRect(const Canvas& c, int x, int y, int w, int h, uint32_t rgb) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, c.width), y1 = std::min(y + h, c.height);
  for (int yy = y0; yy < y1; ++yy) {
    uint8_t* p = c.px + (static_cast<size_t>(yy) * c.width + x0) * 4;
    for (int xx = x0; xx < x1; ++xx, p += 4) {
      p[0] = rgb & 0xFF;
      p[1] = (rgb >> 8) & 0xFF;
      p[2] = (rgb >> 16) & 0xFF;
      p[3] = 0xFF;
    }
  }
}

void Frame(const Canvas& c, int x, int y, int w, int h, int thick, uint32_t rgb) {
  FillRect(c, x, y, w, thick, rgb);
  FillRect(c, x, y + h - thick, w, thick, rgb);
  FillRect(c, x, y, thick, h, rgb);
  FillRect(c, x + w - thick, y, thick, h, rgb);
}

void Blend(const Canvas& c, int x, int y, uint32_t rgb, int cover16) {
  if (cover16 <= 0 || x < 0 || y < 0 || x >= c.width || y >= c.height) return;
  uint8_t* p = c.px + (static_cast<size_t>(y) * c.width + x) * 4;
  const int a = std::min(cover16, 16);
  const int comp[3] = {static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                       static_cast<int>((rgb >> 16) & 0xFF)};
  for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(p[k] + (comp[k] - p[k]) * a / 16);
}

// Draws a run of text with its cells' top at y. Called with the font state locked.
void DrawRun(const Canvas& c, int x, int y, const std::vector<uint32_t>& cps, size_t from, size_t to, uint32_t rgb) {
  for (size_t i = from; i < to; ++i) {
    const uint32_t cp = cps[i] == '\t' ? ' ' : cps[i];
    const Glyph& g = GlyphOf(cp, kMessageTextPixels, false);
    for (int gy = g.inkTop; gy < g.inkBottom; ++gy)
      for (int gx = g.inkLeft; gx < g.inkRight; ++gx)
        Blend(c, x + gx - g.inkLeft + (cp < 0x80 ? 1 : 0), y + gy, rgb, g.cover[static_cast<size_t>(gy) * g.cell + gx]);
    x += g.advance;
  }
}

// A character centred by its ink on (cx, cy). Called with the font state locked.
void DrawSymbol(const Canvas& c, int cx, int cy, uint32_t cp, int px, uint32_t rgb) {
  const Glyph& g = GlyphOf(cp, px, true);
  if (g.inkRight <= g.inkLeft) return;
  const int x0 = cx - (g.inkLeft + g.inkRight) / 2, y0 = cy - (g.inkTop + g.inkBottom) / 2;
  for (int gy = g.inkTop; gy < g.inkBottom; ++gy)
    for (int gx = g.inkLeft; gx < g.inkRight; ++gx)
      Blend(c, x0 + gx, y0 + gy, rgb, g.cover[static_cast<size_t>(gy) * g.cell + gx]);
}

// Fills the shape `inside` over a box of pixels, 4 x 4 samples a pixel for smooth edges.
template <typename Inside>
void FillShape(const Canvas& c, int x, int y, int w, int h, uint32_t rgb, Inside inside) {
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      int n = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) n += inside(px + (sx + 0.5) / 4.0, py + (sy + 0.5) / 4.0) ? 1 : 0;
      Blend(c, x + px, y + py, rgb, n);
    }
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// Called with the font state locked.
void DrawIcon(const Canvas& c, int x, int y, MessageBoxIcon icon) {
  const double s = kMessageIconSize, r = s / 2 - 0.5;
  auto circle = [&](double fx, double fy) { return std::hypot(fx - s / 2, fy - s / 2) <= r; };
  const int cx = x + kMessageIconSize / 2, cy = y + kMessageIconSize / 2;
  switch (icon) {
    case MessageBoxIcon::kNone: return;
    case MessageBoxIcon::kError:
      FillShape(c, x, y, kMessageIconSize, kMessageIconSize, 0xE81123, circle);
      FillShape(c, x, y, kMessageIconSize, kMessageIconSize, 0xFFFFFF, [&](double fx, double fy) {
        const double a = s * 0.32, b = s * 0.68;
        return SegmentDistance(fx, fy, a, a, b, b) <= 1.6 || SegmentDistance(fx, fy, a, b, b, a) <= 1.6;
      });
      return;
    case MessageBoxIcon::kWarning:
      FillShape(c, x, y, kMessageIconSize, kMessageIconSize, 0xFFC83D, [&](double fx, double fy) {
        // A triangle standing on its base: the apex at the top centre.
        const double top = 2, bottom = s - 3;
        if (fy < top || fy > bottom) return false;
        const double half = (fy - top) / (bottom - top) * (s / 2 - 1);
        return std::abs(fx - s / 2) <= half;
      });
      DrawSymbol(c, cx, cy + 4, '!', 18, 0x000000);
      return;
    case MessageBoxIcon::kInformation:
    case MessageBoxIcon::kQuestion:
      FillShape(c, x, y, kMessageIconSize, kMessageIconSize, 0x0063B1, circle);
      DrawSymbol(c, cx, cy, icon == MessageBoxIcon::kQuestion ? '?' : 'i', 20, 0xFFFFFF);
      return;
  }
}

}  // namespace

std::vector<std::string> WrapMessageText(const std::string& utf8, int width) {
  const std::vector<uint32_t> cps = CodePoints(utf8);
  std::vector<std::pair<size_t, size_t>> lines;
  {
    std::lock_guard<std::mutex> lk(FontState().mutex);
    size_t begin = 0;
    for (size_t i = 0; i <= cps.size(); ++i) {
      if (i < cps.size() && cps[i] != '\n' && cps[i] != '\r') continue;
      WrapParagraph(cps, begin, i, std::max(width, 1), lines);
      if (i + 1 < cps.size() && cps[i] == '\r' && cps[i + 1] == '\n') ++i;
      begin = i + 1;
    }
  }
  std::vector<std::string> out;
  for (auto [from, to] : lines) out.push_back(ToUtf8(cps, from, to));
  return out;
}

int MessageTextWidth(const std::string& utf8) {
  const std::vector<uint32_t> cps = CodePoints(utf8);
  std::lock_guard<std::mutex> lk(FontState().mutex);
  return WidthLocked(cps, 0, cps.size());
}

int MessageBoxButtonAt(const MessageBoxPicture& picture, int x, int y) {
  for (size_t i = 0; i < picture.buttons.size(); ++i) {
    const ScreenRect& r = picture.buttons[i];
    if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return static_cast<int>(i);
  }
  return -1;
}

MessageBoxPicture DrawMessageBox(const MessageBoxContent& box, int maxWidth, int maxHeight,
                                 const MessageBoxLook& look) {
  MessageBoxPicture pic;
  maxWidth = std::max(maxWidth, kMinWidth);
  maxHeight = std::max(maxHeight, kStripHeight + 2 * kPad + kMessageLineHeight);
  const bool hasIcon = box.icon != MessageBoxIcon::kNone;
  const int textX = kPad + (hasIcon ? kMessageIconSize + kIconGap : 0);

  // The buttons' widths decide the narrowest box.
  std::vector<int> buttonWidths;
  int rowWidth = 0;
  for (const MessageBoxButton& b : box.buttons) {
    buttonWidths.push_back(std::max(kButtonMinWidth, MessageTextWidth(b.label) + 24));
    rowWidth += buttonWidths.back() + (rowWidth ? kButtonGap : 0);
  }

  const int wrapWidth = std::max(kMessageTextPixels, std::min(kMessageTextWidth, maxWidth - textX - kPad));
  std::vector<std::string> lines = WrapMessageText(box.text, wrapWidth);
  // Text taller than the screen is cut: the box stays whole on the screen with its buttons.
  const int maxLines = std::max(1, (maxHeight - kStripHeight - 2 * kPad) / kMessageLineHeight);
  if (static_cast<int>(lines.size()) > maxLines) {
    lines.resize(static_cast<size_t>(maxLines));
    std::vector<uint32_t> last = CodePoints(lines.back());
    last.push_back(kEllipsis);
    while (last.size() > 1 && MessageTextWidth(ToUtf8(last, 0, last.size())) > wrapWidth) last.erase(last.end() - 2);
    lines.back() = ToUtf8(last, 0, last.size());
    pic.cut = true;
  }
  int textWidth = 0;
  for (const std::string& l : lines) textWidth = std::max(textWidth, MessageTextWidth(l));
  const int textHeight = static_cast<int>(lines.size()) * kMessageLineHeight;
  const int contentHeight = std::max(textHeight, hasIcon ? kMessageIconSize : 0);

  pic.width = std::min(maxWidth, std::max({kMinWidth, textX + textWidth + kPad, rowWidth + 2 * kStripPad}));
  pic.height = kPad + contentHeight + kPad + kStripHeight;
  pic.bgra.assign(static_cast<size_t>(pic.width) * pic.height * 4, 0);
  const Canvas c{pic.bgra.data(), pic.width, pic.height};
  FillRect(c, 0, 0, pic.width, pic.height, kPaper);
  const int stripTop = pic.height - kStripHeight;
  FillRect(c, 0, stripTop, pic.width, kStripHeight, kStrip);
  FillRect(c, 0, stripTop, pic.width, 1, kStripLine);

  std::lock_guard<std::mutex> lk(FontState().mutex);
  if (hasIcon) {
    pic.icon = {kPad, kPad, kMessageIconSize, kMessageIconSize};
    DrawIcon(c, pic.icon.x, pic.icon.y, box.icon);
  }
  // A text shorter than the icon sits level with the icon's middle.
  int y = kPad + (contentHeight - textHeight) / 2;
  const int glyphTop = (kMessageLineHeight - kMessageTextPixels) / 2 - 1;
  for (const std::string& l : lines) {
    const std::vector<uint32_t> cps = CodePoints(l);
    DrawRun(c, textX, y + glyphTop, cps, 0, cps.size(), kText);
    pic.lines.push_back({textX, y, pic.width - textX - kPad, kMessageLineHeight});
    pic.texts.push_back(l);
    y += kMessageLineHeight;
  }

  // The buttons in a row at the right of the strip.
  int x = pic.width - kStripPad - rowWidth;
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    const ScreenRect r{x, stripTop + kStripPad, buttonWidths[i], kButtonHeight};
    pic.buttons.push_back(r);
    const int idx = static_cast<int>(i);
    const bool focused = idx == look.focused;
    const uint32_t face = idx == look.pressed ? kPressedFace : idx == look.hot ? kHotFace : kButtonFace;
    FillRect(c, r.x, r.y, r.width, r.height, face);
    if (focused)
      Frame(c, r.x, r.y, r.width, r.height, 2, kFocusBorder);
    else
      Frame(c, r.x, r.y, r.width, r.height, 1, idx == look.hot ? kFocusBorder : kButtonBorder);
    const std::vector<uint32_t> cps = CodePoints(box.buttons[i].label);
    const int labelWidth = WidthLocked(cps, 0, cps.size());
    DrawRun(c, r.x + (r.width - labelWidth) / 2, r.y + (kButtonHeight - kMessageTextPixels) / 2 - 2, cps, 0, cps.size(),
            kText);
    x += r.width + kButtonGap;
  }
  return pic;
}

}  // namespace plat
