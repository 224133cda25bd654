/*
 * Turns a MenuModel into menus on the screen and runs them: the bar's item boxes are laid out once
 * per SetBar, and each open menu is an entry on stack_ holding its box, its items' boxes and its
 * highlighted index. Mouse and key events, dispatched by FeedMenuInput, move the highlight, push
 * or cut back the stack and return kOpen, kChosen (the id kept in chosenId_) or kCancelled, and
 * Finish clears the whole state. Items() serves the bar's model or the pop-up's depending on
 * fromBar_, and yields nothing once the menus are closed. Text is drawn from glyphs rendered once
 * per code point into a shared cache whose mutex the drawing and measuring entry points take.
 */
#include "platform/menu_presenter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/font.h"
#include "platform/text_convert.h"

namespace plat {
namespace {

// Colours, 0xRRGGBB.
constexpr uint32_t kFace = 0xF0F0F0;
constexpr uint32_t kBorder = 0x7A7A7A;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kGrayText = 0x8D8D8D;
constexpr uint32_t kHotFace = 0x3874D8;
constexpr uint32_t kHotText = 0xFFFFFF;
constexpr uint32_t kSeparator = 0xC8C8C8;

constexpr int kBarPadX = 7;
constexpr int kGutter = 22;       // the check-mark column of a menu
constexpr int kArrowColumn = 18;  // the sub-menu arrow column
constexpr int kTabGap = 24;       // between an item's text and its right-aligned part
// With 4 x 4 samples each pixel's coverage runs from 0 to 16, which BlendPixel divides by 16.
constexpr int kScale = 4;         // glyphs are rendered at 4 x 4 samples per pixel and averaged

// One character as coverage (0..16) of kTextPixels-sized cells.
struct Glyph {
  int width = 0, height = 0;      // the cell
  int inkLeft = 0;                // first column with ink
  int inkRight = 0;               // past the last one
  int inkTop = 0, inkBottom = 0;  // the rows with ink
  int advance = 0;
  // Coverage of the whole cell, row by row: the value for column gx of row gy is at gy * width +
  // gx.
  std::vector<uint8_t> alpha;
};

// The faces menus use: a proportional Japanese gothic face when one is installed, then any face with the character.
struct MenuFonts {
  // Guards faces and glyphs; GlyphOf takes no lock itself, so its callers (TextWidth, DrawBar,
  // DrawMenus) hold this one.
  std::mutex mutex;
  bool chosen = false;
  std::vector<std::string> faces;
  std::map<uint32_t, Glyph> glyphs;
};
// A function-local static, built on the first call and shared by every presenter.
MenuFonts& MenuFontState() {
  static MenuFonts f;
  return f;
}

// Four passes each add at most one face not already listed, in order of preference: a proportional
// gothic or sans face with script flag 0, any face with script flag 0, a proportional sans face,
// then the first face of all. The list is at most four long.
void ChooseFaces(MenuFonts& f) {
  f.chosen = true;
  const std::vector<FontFaceEntry> all = Fonts().ListFaces();
  auto utf8 = [](const FontFaceEntry& e) { return SjisToUtf8(e.name); };
  auto has = [](const std::string& s, const char* w) { return s.find(w) != std::string::npos; };
  auto pick = [&](auto pred) {
    for (const FontFaceEntry& e : all)
      if (pred(e, utf8(e)) && std::find(f.faces.begin(), f.faces.end(), e.name) == f.faces.end()) {
        f.faces.push_back(e.name);
        return;
      }
  };
  pick([&](const FontFaceEntry& e, const std::string& n) {
    return e.scriptFlag == 0 && e.pitchFlag == 1 && (has(n, "ゴシック") || has(n, "Gothic") || has(n, "Sans"));
  });
  pick([&](const FontFaceEntry& e, const std::string&) { return e.scriptFlag == 0; });
  pick([&](const FontFaceEntry& e, const std::string& n) { return e.pitchFlag == 1 && has(n, "Sans"); });
  pick([&](const FontFaceEntry&, const std::string&) { return true; });
}

// Returns the cached glyph, rendering it on the first request; the caller must hold
// MenuFontState().mutex. The reference stays valid because std::map nodes never move.
const Glyph& GlyphOf(uint32_t cp) {
  MenuFonts& f = MenuFontState();
  auto it = f.glyphs.find(cp);
  if (it != f.glyphs.end()) return it->second;
  if (!f.chosen) ChooseFaces(f);
  CoverageGlyph c = RenderCoverageGlyph(f.faces, cp, MenuPresenter::kTextPixels, false, kScale);
  Glyph g;
  g.width = c.cell;
  g.height = c.cell;
  g.alpha = std::move(c.cover);
  const int left = c.inkLeft, right = c.inkRight, top = c.inkTop, bottom = c.inkBottom;
  g.inkRight = right + 1;
  // A negative right edge means the cell has no ink; the rows are then set so the drawing loops
  // visit nothing.
  g.inkTop = right < 0 ? 0 : top;
  g.inkBottom = bottom + 1;
  if (right < 0) {
    // A space, or a character no face has: an empty cell.
    g.inkLeft = 0;
    g.advance = cp < 0x80 ? MenuPresenter::kTextPixels / 3 : MenuPresenter::kTextPixels;
  } else if (cp < 0x80) {
    // Latin text is spaced by its ink, as a proportional face would be.
    g.inkLeft = left;
    // Example: ink in columns 3 to 8 gives an advance of 6 + 2 = 8, one spare column on each side,
    // since DrawText starts such ink one column right of the pen.
    g.advance = right - left + 2;
  } else {
    g.inkLeft = 0;
    // Wider characters keep their cell's left edge and advance by at least a full cell, or by the
    // ink plus two when that is wider.
    g.advance = std::max(right + 2, MenuPresenter::kTextPixels);
  }
  return f.glyphs.emplace(cp, std::move(g)).first->second;
}

// The code points of UTF-8 text; '&' marks an access key and is not shown ("&&" shows one '&'). `accessKey`, when
// given, receives the index of the marked code point (-1 for none).
std::vector<uint32_t> CodePoints(const std::string& s, int* accessKey = nullptr) {
  // Decodes by the lead byte alone; a lone byte of 0x80 or more that starts no complete sequence
  // becomes U+FFFD.
  if (accessKey) *accessKey = -1;
  std::vector<uint32_t> out;
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    uint32_t cp = u[i];
    size_t len = 1;
    if (cp >= 0xF0 && i + 3 < n) {
      cp = ((u[i] & 0x07u) << 18) | ((u[i + 1] & 0x3Fu) << 12) | ((u[i + 2] & 0x3Fu) << 6) | (u[i + 3] & 0x3Fu);
      len = 4;
    } else if (cp >= 0xE0 && i + 2 < n) {
      cp = ((u[i] & 0x0Fu) << 12) | ((u[i + 1] & 0x3Fu) << 6) | (u[i + 2] & 0x3Fu);
      len = 3;
    } else if (cp >= 0xC0 && i + 1 < n) {
      cp = ((u[i] & 0x1Fu) << 6) | (u[i + 1] & 0x3Fu);
      len = 2;
    } else if (cp >= 0x80) {
      cp = 0xFFFD;
    }
    i += len;
    // Examples: "&File" gives F, i, l, e with the key at 0; "A&&B" gives A, &, B with no key. Only
    // the first single '&' counts, and a trailing one gives an index equal to the count, which
    // matches no character.
    if (cp == '&') {
      if (i < n && u[i] == '&') {
        ++i;
        out.push_back('&');
      } else if (accessKey && *accessKey < 0) {
        *accessKey = static_cast<int>(out.size());
      }
      continue;
    }
    out.push_back(cp);
  }
  return out;
}

// The text before and after the first tab.
void SplitTab(const std::string& s, std::string& left, std::string& right) {
  // Without a tab the whole text is the left part and the right part is empty.
  const size_t t = s.find('\t');
  left = s.substr(0, t);
  right = t == std::string::npos ? std::string() : s.substr(t + 1);
}

struct Canvas {
  uint8_t* px;
  int pitch, width, height;
  // Every write is clipped to this rectangle; a negative width or height fills nothing.
  ScreenRect clip;  // inside the picture
};

void FillRect(const Canvas& c, int x, int y, int w, int h, uint32_t rgb) {
  const int x0 = std::max(x, c.clip.x), y0 = std::max(y, c.clip.y);
  const int x1 = std::min(x + w, c.clip.x + c.clip.width), y1 = std::min(y + h, c.clip.y + c.clip.height);
  for (int yy = y0; yy < y1; ++yy) {
    uint8_t* p = c.px + static_cast<ptrdiff_t>(yy) * c.pitch + static_cast<ptrdiff_t>(x0) * 4;
    for (int xx = x0; xx < x1; ++xx, p += 4) {
      // Pixels are stored blue, green, red, alpha, and every touched pixel is made opaque.
      p[0] = rgb & 0xFF;
      p[1] = (rgb >> 8) & 0xFF;
      p[2] = (rgb >> 16) & 0xFF;
      p[3] = 0xFF;
    }
  }
}

void BlendPixel(const Canvas& c, int x, int y, uint32_t rgb, int cover16) {
  if (cover16 <= 0 || x < c.clip.x || y < c.clip.y || x >= c.clip.x + c.clip.width || y >= c.clip.y + c.clip.height)
    return;
  uint8_t* p = c.px + static_cast<ptrdiff_t>(y) * c.pitch + static_cast<ptrdiff_t>(x) * 4;
  const int a = std::min(cover16, 16);
  const int comp[3] = {static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                       static_cast<int>((rgb >> 16) & 0xFF)};
  // A linear blend in sixteenths: a white component 255 under black text at coverage 8 becomes 255
  // + (0 - 255) * 8 / 16 = 128.
  for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(p[k] + (comp[k] - p[k]) * a / 16);
  p[3] = 0xFF;
}

// Draws text with its cell's top at y; returns the width drawn. With `underlineKey` the access key's character is
// underlined.
int DrawText(const Canvas& c, int x, int y, const std::string& utf8, uint32_t rgb, bool underlineKey = false) {
  // The pen advances by each glyph's advance, so the width returned equals TextWidth's measure of
  // the same text.
  const int x0 = x;
  int accessKey = -1;
  const std::vector<uint32_t> cps = CodePoints(utf8, &accessKey);
  for (size_t k = 0; k < cps.size(); ++k) {
    const uint32_t cp = cps[k];
    const Glyph& g = GlyphOf(cp);
    // The underline sits one row below the ink of 'M', so every key of a line is underlined at the
    // same height.
    if (underlineKey && static_cast<int>(k) == accessKey)
      FillRect(c, x + (cp < 0x80 ? 1 : 0), y + GlyphOf('M').inkBottom + 1, g.inkRight - g.inkLeft, 1, rgb);
    // Only the cell's inked part is visited.
    for (int gy = g.inkTop; gy < g.inkBottom; ++gy)
      for (int gx = g.inkLeft; gx < g.inkRight; ++gx)
        BlendPixel(c, x + gx - g.inkLeft + (cp < 0x80 ? 1 : 0), y + gy, rgb,
                   g.alpha[static_cast<size_t>(gy) * g.width + gx]);
    x += g.advance;
  }
  return x - x0;
}

// The first stroke falls over three columns and the second rises over five, each column two pixels
// tall.
void DrawCheck(const Canvas& c, int x, int y, uint32_t rgb) {
  // A tick of two strokes, two pixels thick.
  for (int i = 0; i < 3; ++i) FillRect(c, x + i, y + 3 + i, 1, 2, rgb);
  for (int i = 0; i < 5; ++i) FillRect(c, x + 3 + i, y + 4 - i, 1, 2, rgb);
}

void DrawArrow(const Canvas& c, int x, int y, uint32_t rgb) {
  // Columns 7, 5, 3 and 1 pixels tall, each starting one row lower: a triangle pointing right.
  for (int i = 0; i < 4; ++i) FillRect(c, x + i, y + i, 1, 7 - 2 * i, rgb);
}

}  // namespace

// Takes the font mutex, which is not recursive, so it must not be called while DrawBar or
// DrawMenus holds it.
int MenuPresenter::TextWidth(const std::string& utf8) const {
  std::lock_guard<std::mutex> lk(MenuFontState().mutex);
  int w = 0;
  for (uint32_t cp : CodePoints(utf8)) w += GlyphOf(cp).advance;
  return w;
}

// Any open menu is closed first, because its indices refer to the old bar.
void MenuPresenter::SetBar(const MenuModel& bar) {
  Cancel();
  bar_ = bar;
  LayoutBar();
}

void MenuPresenter::LayoutBar() {
  barItems_.clear();
  if (!HasBar()) return;
  int x = 2;
  for (const MenuModelItem& item : bar_.menus[0]) {
    // A separator only takes up padding; a text item is its text plus padding on both sides, so a
    // text 30 wide gets a box 44 wide.
    const int w = item.separator ? kBarPadX : TextWidth(item.textUtf8) + 2 * kBarPadX;
    barItems_.push_back(ScreenRect{x, 0, w, kBarHeight});
    x += w;
  }
}

// Null once the menus are closed or for an index outside the shown model, and every caller checks
// for it.
const std::vector<MenuModelItem>* MenuPresenter::Items(int menu) const {
  const MenuModel& shown = fromBar_ ? bar_ : popup_;
  if (!active_ || menu < 0 || menu >= static_cast<int>(shown.menus.size())) return nullptr;
  return &shown.menus[static_cast<size_t>(menu)];
}

void MenuPresenter::PushMenu(int menu, int x, int y, int alignRightEdge) {
  const std::vector<MenuModelItem>* items = Items(menu);
  if (!items) return;
  int textW = 0, tabW = 0, h = 0;
  for (const MenuModelItem& it : *items) {
    std::string left, right;
    SplitTab(it.textUtf8, left, right);
    textW = std::max(textW, TextWidth(left));
    if (!right.empty()) tabW = std::max(tabW, TextWidth(right));
    h += it.separator ? kSeparatorHeight : kItemHeight;
  }
  // Border, check gutter, text, tab gap and right part, arrow column, border: a text of 60 with a
  // right part of 40 gives 2 + 22 + 60 + 24 + 40 + 18 + 2 = 168.
  const int w = 2 + kGutter + textW + (tabW ? kTabGap + tabW : 0) + kArrowColumn + 2;
  // Two rows of border above and below the items.
  h += 4;
  // Kept inside the area: a menu that would stick out on the right opens to the left of its parent (or is moved
  // in); one that would stick out below is moved up.
  if (x + w > areaW_) x = alignRightEdge >= 0 && alignRightEdge - w >= 0 ? alignRightEdge - w : areaW_ - w;
  if (y + h > areaH_) y = areaH_ - h;
  // A menu larger than the area ends up at its top or left edge rather than off the screen.
  x = std::max(x, 0);
  y = std::max(y, 0);
  Open o;
  o.menu = menu;
  o.box = ScreenRect{x, y, w, h};
  // Items are inset by the 2-pixel border on every side and stack downward without gaps.
  int iy = y + 2;
  for (const MenuModelItem& it : *items) {
    const int ih = it.separator ? kSeparatorHeight : kItemHeight;
    o.items.push_back(ScreenRect{x + 2, iy, w - 4, ih});
    iy += ih;
  }
  stack_.push_back(std::move(o));
}

// Pop-ups are laid out in the same area as the bar; -1 for alignRightEdge means a pop-up too wide
// for the right side is moved in rather than flipped.
void MenuPresenter::OpenPopup(const MenuModel& popup, int x, int y, int areaW, int areaH) {
  Cancel();
  popup_ = popup;
  areaW_ = areaW;
  areaH_ = areaH;
  fromBar_ = false;
  keyboard_ = false;
  active_ = true;
  chosenId_ = 0;
  PushMenu(0, x, y, -1);
}

MenuPresenter::Outcome MenuPresenter::OpenBarItem(int index, int areaW, int areaH, bool fromKey) {
  if (!HasBar() || index < 0 || index >= static_cast<int>(bar_.menus[0].size())) return Outcome::kCancelled;
  // Only the open menus are dropped; the state is then set for the new bar item without going
  // through Finish.
  CloseFrom(0);
  areaW_ = areaW;
  areaH_ = areaH;
  fromBar_ = true;
  active_ = true;
  chosenId_ = 0;
  barHot_ = index;
  const MenuModelItem& item = bar_.menus[0][static_cast<size_t>(index)];
  // A bar item without a submenu acts at once: it is chosen, or nothing happens when it is grayed
  // or a separator.
  if (item.submenu < 0) {
    if (item.separator || item.grayed) return Finish(Outcome::kCancelled);
    return Finish(Outcome::kChosen, item.id);
  }
  const ScreenRect& r = barItems_[static_cast<size_t>(index)];
  PushMenu(item.submenu, r.x, kBarHeight, -1);
  if (fromKey) {
    keyboard_ = true;
    MoveHot(1);
  }
  return Outcome::kOpen;
}

void MenuPresenter::CloseFrom(size_t level) {
  if (stack_.size() > level) stack_.resize(level);
}

void MenuPresenter::Cancel() { Finish(Outcome::kCancelled); }

// Every close funnels through here; chosenId_ keeps an id only for kChosen, else it is 0.
MenuPresenter::Outcome MenuPresenter::Finish(Outcome o, int64_t id) {
  stack_.clear();
  keyboard_ = false;
  active_ = false;
  barHot_ = -1;
  chosenId_ = o == Outcome::kChosen ? id : 0;
  return o;
}

MenuPresenter::Outcome MenuPresenter::Choose(const MenuModelItem& item, size_t level) {
  // A press on an item that cannot be chosen leaves the menus as they are.
  if (item.separator || item.grayed) return Outcome::kOpen;  // disabled items stay open, as on any desktop
  if (item.submenu >= 0) {
    OpenSubmenuOfHot(level);
    return Outcome::kOpen;
  }
  return Finish(Outcome::kChosen, item.id);
}

void MenuPresenter::OpenSubmenuOfHot(size_t level) {
  if (level >= stack_.size()) return;
  Open& o = stack_[level];
  const std::vector<MenuModelItem>* items = Items(o.menu);
  if (!items || o.hot < 0) return;
  const MenuModelItem& it = (*items)[static_cast<size_t>(o.hot)];
  if (it.submenu < 0 || it.grayed) return;
  // When the same submenu is already open at the next level it is left alone, so moving the
  // pointer within the item does not reopen it and lose its highlight.
  if (stack_.size() > level + 1 && stack_[level + 1].menu == it.submenu) return;
  CloseFrom(level + 1);
  const ScreenRect r = o.items[static_cast<size_t>(o.hot)];
  const ScreenRect box = o.box;
  // The submenu overlaps the parent's right border and its first item lines up with the parent's
  // hot item (items start 2 below the box top); when it does not fit on the right, its right edge
  // goes to the parent's left edge plus 2.
  PushMenu(it.submenu, box.x + box.width - 2, r.y - 2, box.x + 2);
}

// Steps through the last menu in the stack and wraps: with 5 items, hot 4 and step 1 the next
// tried is 0. With nothing highlighted, a step down starts at the first item and a step up at the
// last. After n tries the highlight stays as it was.
void MenuPresenter::MoveHot(int step) {
  if (stack_.empty()) return;
  Open& o = stack_.back();
  const std::vector<MenuModelItem>* items = Items(o.menu);
  if (!items || items->empty()) return;
  const int n = static_cast<int>(items->size());
  int h = o.hot;
  for (int tries = 0; tries < n; ++tries) {
    h = h < 0 ? (step > 0 ? 0 : n - 1) : (h + step + n) % n;
    if (Selectable((*items)[static_cast<size_t>(h)])) {
      o.hot = h;
      return;
    }
  }
}

MenuPresenter::Outcome MenuPresenter::MouseMove(int x, int y) {
  if (!active_) return Outcome::kCancelled;
  // Over the bar while a drop-down is open: the drop-down follows the pointer.
  if (fromBar_) {
    const int b = BarItemAt(x, y);
    if (b >= 0 && b != barHot_ && bar_.menus[0][static_cast<size_t>(b)].submenu >= 0) {
      OpenBarItem(b, areaW_, areaH_);
      return Outcome::kOpen;
    }
  }
  // Searches from the deepest menu up, because a submenu can lie over its parent.
  for (size_t level = stack_.size(); level-- > 0;) {
    Open& o = stack_[level];
    const ScreenRect& bx = o.box;
    if (x < bx.x || y < bx.y || x >= bx.x + bx.width || y >= bx.y + bx.height) continue;
    const std::vector<MenuModelItem>* items = Items(o.menu);
    // The highlight is cleared first, so an item that cannot be selected, or a gap, shows none and
    // closes the menus below this level.
    o.hot = -1;
    for (size_t i = 0; items && i < o.items.size(); ++i) {
      const ScreenRect& r = o.items[i];
      if (y >= r.y && y < r.y + r.height && x >= r.x && x < r.x + r.width && Selectable((*items)[i]))
        o.hot = static_cast<int>(i);
    }
    if (o.hot >= 0 && (*items)[static_cast<size_t>(o.hot)].submenu >= 0)
      OpenSubmenuOfHot(level);
    else
      CloseFrom(level + 1);
    return Outcome::kOpen;
  }
  // Outside every menu the state is kept, so the pointer can cross gaps without closing anything.
  return Outcome::kOpen;
}

MenuPresenter::Outcome MenuPresenter::MouseDown(int x, int y) {
  if (!active_) return Outcome::kCancelled;
  if (fromBar_) {
    const int b = BarItemAt(x, y);
    if (b >= 0) {
      if (b == barHot_) return Finish(Outcome::kCancelled);  // a second click on the open item closes it
      return OpenBarItem(b, areaW_, areaH_);
    }
  }
  for (const Open& o : stack_) {
    const ScreenRect& bx = o.box;
    // A press inside a menu does nothing here; the release decides.
    if (x >= bx.x && y >= bx.y && x < bx.x + bx.width && y < bx.y + bx.height) return Outcome::kOpen;
  }
  return Finish(Outcome::kCancelled);  // a click anywhere else closes the menus
}

MenuPresenter::Outcome MenuPresenter::MouseUp(int x, int y) {
  if (!active_) return Outcome::kCancelled;
  for (size_t level = stack_.size(); level-- > 0;) {
    const Open& o = stack_[level];
    const std::vector<MenuModelItem>* items = Items(o.menu);
    for (size_t i = 0; items && i < o.items.size(); ++i) {
      const ScreenRect& r = o.items[i];
      if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) {
        const MenuModelItem& item = (*items)[i];
        // Releasing on a submenu's own item keeps it open: the move over it has opened the submenu
        // already.
        if (item.submenu >= 0) return Outcome::kOpen;
        stack_[level].hot = static_cast<int>(i);
        return Choose(item, level);
      }
    }
  }
  // A release outside every item keeps the menus open, so a press on the bar followed by a release
  // leaves the drop-down up.
  return Outcome::kOpen;
}

MenuPresenter::Outcome MenuPresenter::KeyDown(uint32_t vk) {
  if (!active_ || stack_.empty()) return Outcome::kCancelled;
  keyboard_ = true;  // from the first key on, the access keys are shown
  // Windows virtual-key codes for the keys handled here; letters and digits arrive as their ASCII
  // capitals.
  enum : uint32_t { kReturn = 0x0D, kEscape = 0x1B, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28 };
  const size_t level = stack_.size() - 1;
  Open& o = stack_.back();
  const std::vector<MenuModelItem>* items = Items(o.menu);
  switch (vk) {
    case kUp: MoveHot(-1); return Outcome::kOpen;
    case kDown: MoveHot(1); return Outcome::kOpen;
    case kRight:
      if (items && o.hot >= 0 && (*items)[static_cast<size_t>(o.hot)].submenu >= 0) {
        OpenSubmenuOfHot(level);
        MoveHot(1);
      } else if (fromBar_) {
        // The neighbour opens as from the keyboard: its first item highlighted, for Return.
        const int n = static_cast<int>(bar_.menus[0].size());
        // Wraps from the last bar item to the first; the left arrow below wraps the other way.
        OpenBarItem((barHot_ + 1) % n, areaW_, areaH_, true);
      }
      return Outcome::kOpen;
    case kLeft:
      if (level > 0) {
        CloseFrom(level);
      } else if (fromBar_) {
        const int n = static_cast<int>(bar_.menus[0].size());
        OpenBarItem((barHot_ + n - 1) % n, areaW_, areaH_, true);
      }
      return Outcome::kOpen;
    case kReturn:
      if (!items || o.hot < 0) return Outcome::kOpen;
      if ((*items)[static_cast<size_t>(o.hot)].submenu >= 0) {
        OpenSubmenuOfHot(level);
        MoveHot(1);
        return Outcome::kOpen;
      }
      return Choose((*items)[static_cast<size_t>(o.hot)], level);
    case kEscape:
      // Escape closes only the deepest menu while there are more; at the top level it closes
      // everything.
      if (level > 0) {
        CloseFrom(level);
        return Outcome::kOpen;
      }
      return Finish(Outcome::kCancelled);
    default: return ChooseByKey(vk);
  }
}

namespace {

uint32_t UpperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// An item's access key, upper-cased: the character after a single '&' ("&&" is a plain '&'); with `firstLetter`,
// the first character of an item that marks none, which desktop menus take when no item marks the key. 0 for none.
uint32_t AccessKeyOf(const std::string& text, bool firstLetter) {
  // Examples: "&Open" gives 'O', "Save &As" gives 'A', and with firstLetter "Exit" gives 'E'. Only
  // ASCII letters are upper-cased, and a text whose first byte is multi-byte UTF-8 cannot match a
  // letter or digit.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    const unsigned char c = static_cast<unsigned char>(text[i + 1]);
    if (c == '&') {
      ++i;
      continue;
    }
    // With firstLetter an item that marks a key answers 0, so in the second pass only unmarked
    // items match by their first letter.
    return firstLetter ? 0 : UpperAscii(c);
  }
  return firstLetter && !text.empty() ? UpperAscii(static_cast<unsigned char>(text[0])) : 0;
}

bool IsAccessKey(uint32_t vk) { return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'); }

// The items that answer to `vk`: those that mark it, else those without a mark whose first letter it is.
std::vector<int> ItemsForKey(const std::vector<MenuModelItem>& items, uint32_t vk) {
  std::vector<int> found;
  for (bool firstLetter : {false, true}) {
    for (size_t i = 0; i < items.size(); ++i)
      if (!items[i].separator && AccessKeyOf(items[i].textUtf8, firstLetter) == vk)
        found.push_back(static_cast<int>(i));
    // The first-letter pass runs only when no item marks the key.
    if (!found.empty()) break;
  }
  return found;
}

}  // namespace

// A letter or digit in an open menu: the one item with that access key is chosen (its submenu opened); when
// several share it, each press moves the highlight to the next of them, as desktop menus do.
MenuPresenter::Outcome MenuPresenter::ChooseByKey(uint32_t vk) {
  if (!IsAccessKey(vk)) return Outcome::kOpen;
  const size_t level = stack_.size() - 1;
  Open& o = stack_.back();
  const std::vector<MenuModelItem>* items = Items(o.menu);
  if (!items) return Outcome::kOpen;
  const std::vector<int> matches = ItemsForKey(*items, vk);
  if (matches.empty()) return Outcome::kOpen;
  if (matches.size() > 1) {
    // Cycles through the matches after the current highlight: with matches {1, 4}, hot 2 moves to
    // 4 and hot 4 wraps to 1.
    auto next = std::find_if(matches.begin(), matches.end(), [&](int i) { return i > o.hot; });
    o.hot = next == matches.end() ? matches.front() : *next;
    return Outcome::kOpen;
  }
  o.hot = matches.front();
  const MenuModelItem& it = (*items)[static_cast<size_t>(o.hot)];
  if (it.submenu >= 0) {
    OpenSubmenuOfHot(level);
    // The new submenu gets its first selectable item highlighted, as when opened with the right
    // arrow.
    if (stack_.size() > level + 1) MoveHot(1);
    return Outcome::kOpen;
  }
  // A single grayed match is only highlighted, since Choose leaves it open.
  return Choose(it, level);
}

int MenuPresenter::BarItemForKey(uint32_t vk) const {
  if (!HasBar() || !IsAccessKey(vk)) return -1;
  const std::vector<int> found = ItemsForKey(bar_.menus[0], vk);
  return found.empty() ? -1 : found.front();
}

int MenuPresenter::BarItemAt(int x, int y) const {
  if (y < 0 || y >= BarHeight()) return -1;
  for (size_t i = 0; i < barItems_.size(); ++i) {
    const ScreenRect& r = barItems_[i];
    // Separators never answer, so the pointer over one hits no item.
    if (x >= r.x && x < r.x + r.width && !bar_.menus[0][i].separator) return static_cast<int>(i);
  }
  return -1;
}

bool MenuPresenter::BarItemRect(int index, ScreenRect& r) const {
  if (index < 0 || index >= static_cast<int>(barItems_.size())) return false;
  r = barItems_[static_cast<size_t>(index)];
  return true;
}

bool MenuPresenter::ItemRect(int level, int index, ScreenRect& r) const {
  if (level < 0 || level >= static_cast<int>(stack_.size())) return false;
  const Open& o = stack_[static_cast<size_t>(level)];
  if (index < 0 || index >= static_cast<int>(o.items.size())) return false;
  r = o.items[static_cast<size_t>(index)];
  return true;
}

std::vector<ScreenRect> MenuPresenter::OpenRects() const {
  std::vector<ScreenRect> out;
  for (const Open& o : stack_) out.push_back(o.box);
  return out;
}

int MenuPresenter::Highlighted(int level) const {
  if (level < 0 || level >= static_cast<int>(stack_.size())) return -1;
  return stack_[static_cast<size_t>(level)].hot;
}

void MenuPresenter::DrawBar(uint8_t* bgra, int pitch, int width, int height) {
  if (!HasBar() || !bgra) return;
  // Clipped to the bar's rows so nothing is drawn below it, whatever height the buffer has.
  const Canvas c{bgra, pitch, width, height, ScreenRect{0, 0, width, std::min(height, kBarHeight)}};
  FillRect(c, 0, 0, width, kBarHeight, kFace);
  std::lock_guard<std::mutex> lk(MenuFontState().mutex);
  // Text is centred on the cell of 'M' and then moved down 2 pixels.
  const int textTop = (kBarHeight - GlyphOf('M').height) / 2 + 2;
  for (size_t i = 0; i < barItems_.size(); ++i) {
    const MenuModelItem& item = bar_.menus[0][i];
    if (item.separator) continue;
    const ScreenRect& r = barItems_[i];
    // Only a bar item whose drop-down is open is drawn highlighted; grayed items keep the gray ink
    // unless highlighted.
    const bool hot = active_ && fromBar_ && static_cast<int>(i) == barHot_;
    if (hot) FillRect(c, r.x, r.y, r.width, r.height, kHotFace);
    DrawText(c, r.x + kBarPadX, textTop, item.textUtf8, hot ? kHotText : (item.grayed ? kGrayText : kText), keyboard_);
  }
}

void MenuPresenter::DrawMenu(const Open& o, uint8_t* bgra, int pitch, int width, int height) {
  const std::vector<MenuModelItem>* items = Items(o.menu);
  if (!items) return;
  const Canvas c{bgra, pitch, width, height, ScreenRect{0, 0, width, height}};
  const ScreenRect& b = o.box;
  // The border is the box filled in border colour, then filled again with the face colour one
  // pixel inside.
  FillRect(c, b.x, b.y, b.width, b.height, kBorder);
  FillRect(c, b.x + 1, b.y + 1, b.width - 2, b.height - 2, kFace);
  const int textDown = (kItemHeight - GlyphOf('M').height) / 2 + 2;
  for (size_t i = 0; i < items->size(); ++i) {
    const MenuModelItem& it = (*items)[i];
    const ScreenRect& r = o.items[i];
    if (it.separator) {
      FillRect(c, r.x + kGutter - 4, r.y + r.height / 2, r.width - kGutter + 2, 1, kSeparator);
      continue;
    }
    const bool hot = static_cast<int>(i) == o.hot;
    // A grayed item under the highlight gets a light gray face instead of the blue one, so its
    // gray text stays readable.
    if (hot) FillRect(c, r.x, r.y, r.width, r.height, it.grayed ? 0xD8D8D8 : kHotFace);
    const uint32_t ink = it.grayed ? kGrayText : (hot ? kHotText : kText);
    if (it.checked) DrawCheck(c, r.x + 7, r.y + 6, ink);
    std::string left, right;
    SplitTab(it.textUtf8, left, right);
    DrawText(c, r.x + kGutter, r.y + textDown, left, ink, keyboard_);
    if (!right.empty()) {
      int w = 0;
      // Measured here instead of with TextWidth, which would take the font mutex that DrawMenus
      // already holds and deadlock.
      for (uint32_t cp : CodePoints(right)) w += GlyphOf(cp).advance;
      // The right part ends where the arrow column begins, so all right parts of a menu line up on
      // their right edge.
      DrawText(c, r.x + r.width - kArrowColumn - w, r.y + textDown, right, ink);
    }
    if (it.submenu >= 0) DrawArrow(c, r.x + r.width - 11, r.y + 7, ink);
  }
}

void MenuPresenter::DrawMenus(uint8_t* bgra, int pitch, int width, int height, int originX, int originY) {
  if (!bgra) return;
  std::lock_guard<std::mutex> lk(MenuFontState().mutex);
  // Each menu is copied and moved into the buffer's coordinates, while stack_ keeps area
  // coordinates for hit tests.
  for (Open o : stack_) {
    auto shift = [&](ScreenRect& r) {
      r.x -= originX;
      r.y -= originY;
    };
    shift(o.box);
    for (ScreenRect& r : o.items) shift(r);
    DrawMenu(o, bgra, pitch, width, height);
  }
}

MenuPresenter::Outcome FeedMenuInput(MenuPresenter& p, const MenuLoopInput& in) {
  switch (in.kind) {
    case MenuLoopInput::kMove: return p.MouseMove(in.x, in.y);
    case MenuLoopInput::kDown: return p.MouseDown(in.x, in.y);
    case MenuLoopInput::kUp: return p.MouseUp(in.x, in.y);
    case MenuLoopInput::kKey: return p.KeyDown(in.vk);
  }
  // An input kind not listed changes nothing and the menus stay open.
  return MenuPresenter::Outcome::kOpen;
}

}  // namespace plat
