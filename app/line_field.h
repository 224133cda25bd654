// A one-line text field of our own, drawn over a window's picture: the input form's field and the scripts' edit
// field. It edits as a desktop text field does: a caret and a selection, by keys and by the mouse, with the
// clipboard. The text is Shift-JIS (CP932); a limit counts characters, a double-byte one as one. Typed characters
// that CP932 cannot hold are refused, so the text is always what the player saw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/ui_canvas.h"

// The keys a field takes (virtual-key codes).
enum : uint32_t {
  kVkBack = 0x08,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkEscape = 0x1B,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkRight = 0x27,
  kVkDelete = 0x2E,
  kVkA = 0x41,
  kVkC = 0x43,
  kVkV = 0x56,
  kVkX = 0x58,
};

// The keys held with an edit key.
struct FieldKeyMods {
  bool shift = false;
  bool ctrl = false;
};
// Those a key message carries in its lParam.
FieldKeyMods FieldKeyModsOf(int64_t keyLParam);

class LineField {
 public:
  // At most `maxChars` characters (0: no count limit) and `maxBytes` bytes.
  void SetLimits(size_t maxChars, size_t maxBytes);
  // Replaces the text (cut to the limits on a character boundary); the caret goes to its end, nothing selected.
  void SetText(std::string_view cp932);
  const std::string& Text() const { return text_; }
  size_t Caret() const { return caret_; }  // a byte offset on a character boundary
  // The selection runs from where it was begun (the anchor) to the caret, either way; empty when they meet.
  size_t SelectionStart() const { return anchor_ < caret_ ? anchor_ : caret_; }
  size_t SelectionEnd() const { return anchor_ < caret_ ? caret_ : anchor_; }
  std::string_view SelectedText() const;

  // Puts text in place of the selection (or at the caret): its first line, as much as the limits let in with the
  // selection's room freed, whole characters only. When nothing of it goes in, nothing changes. Returns the bytes
  // inserted.
  size_t InsertText(std::string_view cp932);
  // One typed character (Unicode); false when it is refused (a control character, none in CP932, or full).
  bool TypeCodePoint(uint32_t cp);
  // An edit key: arrows, Home and End (with Shift they extend the selection), Backspace, Delete, and with Ctrl A
  // (select all), C (copy), X (cut), V (paste). False for any other key.
  bool Key(uint32_t vk, FieldKeyMods mods = {});

  // The mouse, x counted from the left edge of the box last drawn. A press puts the caret at the nearest character
  // boundary (with Shift it extends the selection to there); a move while pressed selects up to the pointer, past
  // the field's edges too (drawing scrolls to it); a release ends the drag.
  void MouseDown(int x, bool shift);
  void MouseMove(int x);
  void MouseUp() { dragging_ = false; }
  bool Dragging() const { return dragging_; }

  // The input method's text being composed (UTF-8), shown at the caret but not part of the text; it replaces
  // nothing until it is committed as typed text.
  void SetComposition(std::string utf8) { composition_ = std::move(utf8); }
  const std::string& Composition() const { return composition_; }

  // Draws the field into the box (x, y, w, h) of the canvas: white, framed, the text scrolled to show the caret,
  // the composition underlined after it, and when focused the selection highlighted and the caret. The caret's x
  // in the canvas comes back in `caretX` (where the input method's window goes).
  void Draw(UiCanvas& canvas, int x, int y, int w, int h, bool focused, int* caretX = nullptr);

 private:
  size_t CountChars(std::string_view s) const;
  size_t PrevChar(size_t pos) const;
  size_t OffsetAtX(int x) const;
  void MoveCaret(size_t pos, bool extend);
  void DeleteSelection();
  bool CopySelection() const;

  std::string text_;
  size_t caret_ = 0;
  size_t anchor_ = 0;
  size_t maxChars_ = 0;
  size_t maxBytes_ = 4095;
  std::string composition_;
  int scroll_ = 0;  // pixels of text scrolled out on the left
  bool dragging_ = false;
};

// Ctrl+V: puts the clipboard's first line into the field in place of the selection. Returns the bytes inserted.
size_t PasteClipboardFirstLine(LineField& field);
