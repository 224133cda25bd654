/*
 * Edits one line of CP932 text for a form: the text, a caret and an anchor whose span is the
 * selection, a horizontal scroll, and an IME composition shown at the caret but not yet part of
 * the text. Caret and anchor are byte offsets, and each walk over the text goes forward with
 * SjisCharWidth until it gives 0. Every insertion (a preset, a typed code point, a paste) goes
 * through InsertText, which replaces the selection and keeps the character and byte limits. Draw
 * moves the scroll so that the caret stays in view, and OffsetAtX reads that scroll, so a click
 * maps onto what was last drawn.
 */
#include "app/line_field.h"

#include <algorithm>

#include "base/sjis.h"
#include "platform/clipboard.h"
#include "platform/text_convert.h"
#include "platform/window.h"

namespace {

constexpr uint32_t kPaper = 0xFFFFFF, kInk = 0x000000, kBorder = 0x7A7A7A, kCompositionInk = 0x0000C0;
constexpr uint32_t kSelectionPaper = 0x0078D7, kSelectionInk = 0xFFFFFF;
// Pixels between the box's frame and the text on each side; OffsetAtX takes it off again so that
// clicks match where Draw puts the text.
constexpr int kPad = 3;

}  // namespace

FieldKeyMods FieldKeyModsOf(int64_t keyLParam) {
  return FieldKeyMods{(keyLParam & plat::kKeyShiftDown) != 0, (keyLParam & plat::kKeyCtrlDown) != 0};
}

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
  // Keeps the start of the last character before `pos`: with "aあb" (a at 0, あ at 1–2, b at 3),
  // PrevChar(3) is 1; PrevChar(0) is 0.
  for (size_t p = 0, w = 0; p < pos && (w = SjisCharWidth(text_, p)) != 0; p += w) prev = p;
  return prev;
}

std::string_view LineField::SelectedText() const {
  return std::string_view(text_).substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

void LineField::SetText(std::string_view cp932) {
  text_.clear();
  caret_ = anchor_ = 0;
  dragging_ = false;
  // With the text emptied and the selection collapsed, the preset is cut to the limits exactly as
  // typed text would be.
  InsertText(cp932);
}

size_t LineField::InsertText(std::string_view cp932) {
  const size_t start = SelectionStart(), end = SelectionEnd();
  // What stays after the selection is replaced: a 10-byte text with 2 bytes selected keeps 8, so a
  // 10-byte limit leaves room for 2.
  const size_t keptBytes = text_.size() - (end - start);
  size_t chars = CountChars(text_) - CountChars(SelectedText());
  std::string add;
  for (size_t pos = 0, w = 0; (w = SjisCharWidth(cp932, pos)) != 0; pos += w) {
    const char c = cp932[pos];
    // A line break ends the insertion, which is how a paste keeps only its first line; other
    // control bytes are only skipped.
    if (w == 1 && (c == '\r' || c == '\n')) break;
    if (w == 1 && static_cast<uint8_t>(c) < 0x20) continue;       // a tab or other control does not go into one line
    if (w == 1 && IsSjisLead(static_cast<uint8_t>(c))) continue;  // a lead byte cut from its trail byte
    // A character limit of 0 means none; the byte limit applies in every case.
    if (maxChars_ != 0 && chars >= maxChars_) break;
    // A two-byte character that would cross the byte limit stops the insertion rather than being
    // split.
    if (keptBytes + add.size() + w > maxBytes_) break;
    add.append(cp932.substr(pos, w));
    ++chars;
  }
  // Nothing accepted leaves the text and the selection as they were, so a refused paste or key
  // does not delete the selection.
  if (add.empty()) return 0;
  text_.replace(start, end - start, add);
  caret_ = anchor_ = start + add.size();
  return add.size();
}

bool LineField::TypeCodePoint(uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  const std::optional<std::string> sjis = plat::Utf8ToSjis(plat::CodePointToUtf8(cp));
  // A code point with no CP932 form, or one that converts to more than one character, is refused,
  // as is one the limits leave no room for.
  if (!sjis || sjis->empty() || CountChars(*sjis) != 1) return false;
  return InsertText(*sjis) != 0;
}

void LineField::MoveCaret(size_t pos, bool extend) {
  caret_ = pos;
  if (!extend) anchor_ = pos;
}

void LineField::DeleteSelection() {
  const size_t start = SelectionStart();
  text_.erase(start, SelectionEnd() - start);
  caret_ = anchor_ = start;
}

bool LineField::CopySelection() const {
  return caret_ != anchor_ && plat::SetClipboardTextCp932(std::string(SelectedText()));
}

bool LineField::Key(uint32_t vk, FieldKeyMods mods) {
  const bool selected = caret_ != anchor_;
  switch (vk) {
    case kVkLeft:
      // A plain arrow ends a selection at its own side rather than moving past it.
      if (selected && !mods.shift)
        MoveCaret(SelectionStart(), false);
      else
        MoveCaret(caret_ > 0 ? PrevChar(caret_) : 0, mods.shift);
      return true;
    case kVkRight:
      if (selected && !mods.shift)
        MoveCaret(SelectionEnd(), false);
      else
        MoveCaret(caret_ + SjisCharWidth(text_, caret_), mods.shift);
      return true;
    case kVkHome: MoveCaret(0, mods.shift); return true;
    case kVkEnd: MoveCaret(text_.size(), mods.shift); return true;
    case kVkBack:
      // Puts the anchor one character back so that DeleteSelection removes it; at offset 0 the
      // selection stays empty and nothing goes.
      if (!selected && caret_ > 0) anchor_ = PrevChar(caret_);
      DeleteSelection();
      return true;
    case kVkDelete:
      // The anchor one character ahead selects that character; at the end the width is 0 and
      // nothing is deleted.
      if (!selected) anchor_ = caret_ + SjisCharWidth(text_, caret_);
      DeleteSelection();
      return true;
    case kVkA:
      if (!mods.ctrl) return false;
      anchor_ = 0;
      caret_ = text_.size();
      return true;
    case kVkC:
      if (!mods.ctrl) return false;
      CopySelection();
      return true;
    case kVkX:
      if (!mods.ctrl) return false;
      if (CopySelection()) DeleteSelection();  // a text the clipboard did not take is not thrown away
      return true;
    case kVkV:
      if (!mods.ctrl) return false;
      PasteClipboardFirstLine(*this);
      return true;
    default: return false;
  }
}

// The character boundary nearest to x, counted from the box's left edge through the scroll; the composition
// shown at the caret takes room there.
size_t LineField::OffsetAtX(int x) const {
  // The click in text pixels: 0 is where the first character starts before scrolling.
  const int target = x - kPad + scroll_;
  int compositionWidth = 0;
  for (uint32_t cp : plat::Utf8CodePoints(composition_)) compositionWidth += UiCodePointAdvance(cp);
  int left = 0;
  size_t pos = 0;
  for (size_t w = 0; (w = SjisCharWidth(text_, pos)) != 0; pos += w) {
    if (pos == caret_) {
      // A click on the composition lands at the caret.
      if (target < left + compositionWidth) return pos;
      left += compositionWidth;
    }
    const int advance = UiTextWidth(std::string_view(text_).substr(pos, w));
    // The left half of a character puts the caret before it, the right half after it: with an
    // advance of 12 from 0, 5 gives the position before it and 6 the one after.
    if (target < left + advance / 2) return pos;
    left += advance;
  }
  // A click past the last character gives the end of the text.
  return pos;
}

void LineField::MouseDown(int x, bool shift) {
  MoveCaret(OffsetAtX(x), shift);
  dragging_ = true;
}

void LineField::MouseMove(int x) {
  // Only the caret follows the drag; the anchor stays where the press left it, so the selection
  // grows from there.
  if (dragging_) caret_ = OffsetAtX(x);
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
  // With 100 pixels of room, the caret at 150 and no composition, the scroll becomes 50 and puts
  // the caret at the right edge; moving the caret back to 30 then sets the scroll to 30.
  if (caretPos + compositionWidth - scroll_ > room) scroll_ = caretPos + compositionWidth - room;
  if (caretPos - scroll_ < 0) scroll_ = caretPos;
  scroll_ = std::max(scroll_, 0);
  const int origin = innerLeft - scroll_;
  const std::string_view text(text_);
  const size_t start = SelectionStart(), end = SelectionEnd();
  int pen = origin;
  // The caret is one end of the selection, so the composition shown at it never splits the selection.
  auto drawComposition = [&] {
    const int from = pen;
    for (uint32_t cp : plat::Utf8CodePoints(composition_))
      pen = DrawUiCodePoint(canvas, pen, textY, cp, kCompositionInk, innerLeft, innerRight);
    const int ux0 = std::max(from, innerLeft), ux1 = std::min(pen, innerRight);
    // The underline marks the composition as not yet typed, clipped to the box like the text.
    if (ux1 > ux0) canvas.Fill(ux0, textY + kUiFontPixels, ux1 - ux0, 1, kCompositionInk);
  };
  pen = DrawUiText(canvas, pen, textY, text.substr(0, start), kInk, innerLeft, innerRight);
  if (caret_ == start) drawComposition();
  if (end > start) {
    const std::string_view selected = text.substr(start, end - start);
    const bool shown = focused;  // as a desktop field, an unfocused one keeps its selection without showing it
    if (shown) {
      const int sx0 = std::max(pen, innerLeft), sx1 = std::min(pen + UiTextWidth(selected), innerRight);
      // The highlight reaches one pixel above and below the glyphs but stays inside the frame.
      const int sy0 = std::max(textY - 1, y + 1), sy1 = std::min(textY + kUiFontPixels + 1, y + h - 1);
      if (sx1 > sx0 && sy1 > sy0) canvas.Fill(sx0, sy0, sx1 - sx0, sy1 - sy0, kSelectionPaper);
    }
    pen = DrawUiText(canvas, pen, textY, selected, shown ? kSelectionInk : kInk, innerLeft, innerRight);
    if (caret_ == end) drawComposition();
  }
  DrawUiText(canvas, pen, textY, text.substr(end), kInk, innerLeft, innerRight);
  // The caret stands after the composition, and its place is reported even when it lies outside
  // the box.
  const int cx = origin + caretPos + compositionWidth;
  if (focused && cx >= innerLeft && cx < innerRight) canvas.Fill(cx, textY, 1, kUiFontPixels, kInk);
  if (caretX) *caretX = cx;
}

size_t PasteClipboardFirstLine(LineField& field) {
  std::string text;
  if (!plat::GetClipboardTextCp932(text)) return 0;
  return field.InsertText(text);  // which takes the first line only
}
