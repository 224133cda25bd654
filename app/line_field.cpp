#include "app/line_field.h"

#include <algorithm>

#include "base/sjis.h"
#include "platform/clipboard.h"
#include "platform/text_convert.h"

namespace {

constexpr uint32_t kPaper = 0xFFFFFF, kInk = 0x000000, kBorder = 0x7A7A7A, kCompositionInk = 0x0000C0;
constexpr int kPad = 3;

}  // namespace

void LineField::SetLimits(size_t maxChars, size_t maxBytes) {
  maxChars_ = maxChars;
  maxBytes_ = maxBytes;
}

size_t LineField::CountChars(std::string_view s) const {
  size_t n = 0;
  for (size_t pos = 0, w = 0; (w = SjisCharWidth(s, pos)) != 0; pos += w) ++n;
  return n;
}

size_t LineField::PrevChar(size_t pos) const {
  // Shift-JIS cannot be walked backwards safely: walk forwards to the character before `pos`.
  size_t prev = 0;
  for (size_t p = 0, w = 0; p < pos && (w = SjisCharWidth(text_, p)) != 0; p += w) prev = p;
  return prev;
}

void LineField::SetText(std::string_view cp932) {
  text_.clear();
  caret_ = 0;
  InsertText(cp932);
  caret_ = text_.size();
}

size_t LineField::InsertText(std::string_view cp932) {
  size_t chars = CountChars(text_);
  std::string add;
  for (size_t pos = 0, w = 0; (w = SjisCharWidth(cp932, pos)) != 0; pos += w) {
    const char c = cp932[pos];
    if (w == 1 && (c == '\r' || c == '\n')) break;
    if (w == 1 && static_cast<uint8_t>(c) < 0x20) continue;       // a tab or other control does not go into one line
    if (w == 1 && IsSjisLead(static_cast<uint8_t>(c))) continue;  // a lead byte cut from its trail byte
    if (maxChars_ != 0 && chars >= maxChars_) break;
    if (text_.size() + add.size() + w > maxBytes_) break;
    add.append(cp932.substr(pos, w));
    ++chars;
  }
  text_.insert(caret_, add);
  caret_ += add.size();
  return add.size();
}

bool LineField::TypeCodePoint(uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  const std::optional<std::string> sjis = plat::Utf8ToSjis(plat::CodePointToUtf8(cp));
  if (!sjis || sjis->empty() || CountChars(*sjis) != 1) return false;
  return InsertText(*sjis) != 0;
}

bool LineField::Key(uint32_t vk, bool ctrl) {
  switch (vk) {
    case kVkLeft:
      if (caret_ > 0) caret_ = PrevChar(caret_);
      return true;
    case kVkRight: caret_ += SjisCharWidth(text_, caret_); return true;
    case kVkHome: caret_ = 0; return true;
    case kVkEnd: caret_ = text_.size(); return true;
    case kVkBack:
      if (caret_ > 0) {
        const size_t prev = PrevChar(caret_);
        text_.erase(prev, caret_ - prev);
        caret_ = prev;
      }
      return true;
    case kVkDelete: text_.erase(caret_, SjisCharWidth(text_, caret_)); return true;
    case kVkV:
      if (!ctrl) return false;
      PasteClipboardFirstLine(*this);
      return true;
    default: return false;
  }
}

void LineField::Draw(UiCanvas& canvas, int x, int y, int w, int h, bool focused, int* caretX) {
  canvas.Fill(x, y, w, h, kPaper);
  canvas.Frame(x, y, w, h, kBorder);
  const int innerLeft = x + kPad, innerRight = x + w - kPad;
  const int textY = y + std::max((h - kUiFontPixels) / 2, 0);
  int compositionWidth = 0;
  for (uint32_t cp : plat::Utf8CodePoints(composition_)) compositionWidth += UiCodePointAdvance(cp);
  // Scrolled so that the caret and the composition stay in view.
  const int caretPos = UiTextWidth(std::string_view(text_).substr(0, caret_));
  const int room = std::max(innerRight - innerLeft - 1, 1);
  if (caretPos + compositionWidth - scroll_ > room) scroll_ = caretPos + compositionWidth - room;
  if (caretPos - scroll_ < 0) scroll_ = caretPos;
  scroll_ = std::max(scroll_, 0);
  const int origin = innerLeft - scroll_;
  DrawUiText(canvas, origin, textY, std::string_view(text_).substr(0, caret_), kInk, innerLeft, innerRight);
  int pen = origin + caretPos;
  for (uint32_t cp : plat::Utf8CodePoints(composition_))
    pen = DrawUiCodePoint(canvas, pen, textY, cp, kCompositionInk, innerLeft, innerRight);
  if (compositionWidth > 0) {
    const int ux0 = std::max(origin + caretPos, innerLeft), ux1 = std::min(pen, innerRight);
    if (ux1 > ux0) canvas.Fill(ux0, textY + kUiFontPixels, ux1 - ux0, 1, kCompositionInk);
  }
  DrawUiText(canvas, pen, textY, std::string_view(text_).substr(caret_), kInk, innerLeft, innerRight);
  const int cx = origin + caretPos + compositionWidth;
  if (focused && cx >= innerLeft && cx < innerRight) canvas.Fill(cx, textY, 1, kUiFontPixels, kInk);
  if (caretX) *caretX = cx;
}

size_t PasteClipboardFirstLine(LineField& field) {
  std::string text;
  if (!plat::GetClipboardTextCp932(text)) return 0;
  return field.InsertText(text);  // which takes the first line only
}
