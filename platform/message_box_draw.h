// A message box laid out and drawn into memory with the font source (platform/font.h): no display is needed, so
// what a box shows can be checked anywhere. The window around it only copies the picture and feeds input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/window.h"

namespace plat {

// Sizes in pixels.
inline constexpr int kMessageTextPixels = 15;
inline constexpr int kMessageLineHeight = 22;
inline constexpr int kMessageTextWidth = 520;  // the widest a line of text grows before it wraps
inline constexpr int kMessageIconSize = 32;

// How the buttons look at the moment.
struct MessageBoxLook {
  int focused = 0;   // the button Enter presses, marked
  int hot = -1;      // the button under the pointer
  int pressed = -1;  // the button held down
};

struct MessageBoxPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;  // B, G, R, A, top-down rows of width * 4 bytes
  std::vector<ScreenRect> buttons;
  ScreenRect icon;                 // empty without an icon
  std::vector<ScreenRect> lines;   // each text line's place (its full width and height)
  std::vector<std::string> texts;  // each line's text (UTF-8), as shown
  bool cut = false;                // the text was longer than fits: its end is left out, the last line ends in "…"
};

// Lays the box out to fit a screen area of maxWidth x maxHeight (the box never grows past it; text that does not
// fit is cut) and draws it.
MessageBoxPicture DrawMessageBox(const MessageBoxContent& box, int maxWidth, int maxHeight, const MessageBoxLook& look);

// The wrapped lines of UTF-8 text at most `width` pixels wide: "\n", "\r\n" and "\r" end a line; a line too long
// breaks at its last space, or between any two characters (Japanese has no spaces).
std::vector<std::string> WrapMessageText(const std::string& utf8, int width);
// The width of one line of UTF-8 text.
int MessageTextWidth(const std::string& utf8);

// The button at (x, y), or -1.
int MessageBoxButtonAt(const MessageBoxPicture& picture, int x, int y);

}  // namespace plat
