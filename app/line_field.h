// A one-line text field of our own, drawn over a window's picture: the input form's field and the scripts' edit
// field. The text is Shift-JIS (CP932); a limit counts characters, a double-byte one as one. Typed characters that
// CP932 cannot hold are refused, so the text is always what the player saw.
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
  kVkControl = 0x11,
  kVkEscape = 0x1B,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkRight = 0x27,
  kVkDelete = 0x2E,
  kVkV = 0x56,
};

class LineField {
 public:
  // At most `maxChars` characters (0: no count limit) and `maxBytes` bytes.
  void SetLimits(size_t maxChars, size_t maxBytes);
  // Replaces the text (cut to the limits on a character boundary); the caret goes to its end.
  void SetText(std::string_view cp932);
  const std::string& Text() const { return text_; }
  size_t Caret() const { return caret_; }  // a byte offset on a character boundary

  // Inserts text at the caret: its first line, as much as the limits let in, whole characters only. Returns the
  // bytes inserted.
  size_t InsertText(std::string_view cp932);
  // One typed character (Unicode); false when it is refused (a control character, none in CP932, or full).
  bool TypeCodePoint(uint32_t cp);
  // An edit key: arrows, Home, End, Backspace, Delete, and Ctrl+V. False for any other key.
  bool Key(uint32_t vk, bool ctrl);

  // The input method's text being composed (UTF-8), shown at the caret but not part of the text.
  void SetComposition(std::string utf8) { composition_ = std::move(utf8); }
  const std::string& Composition() const { return composition_; }

  // Draws the field into the box (x, y, w, h) of the canvas: white, framed, the text scrolled to show the caret,
  // the composition underlined after it, and the caret when focused. The caret's x in the canvas comes back in
  // `caretX` (where the input method's window goes).
  void Draw(UiCanvas& canvas, int x, int y, int w, int h, bool focused, int* caretX = nullptr);

 private:
  size_t CountChars(std::string_view s) const;
  size_t PrevChar(size_t pos) const;

  std::string text_;
  size_t caret_ = 0;
  size_t maxChars_ = 0;
  size_t maxBytes_ = 4095;
  std::string composition_;
  int scroll_ = 0;  // pixels of text scrolled out on the left
};

// Ctrl+V: puts the clipboard's first line into the field at the caret. Returns the bytes inserted.
size_t PasteClipboardFirstLine(LineField& field);
