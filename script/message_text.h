// The current message text: the scripts build it piece by piece (literal texts, the text form of values), end the
// block, and the text display reads it with one width code per character. The style fields mirror font slot 0.
#pragma once

#include <cstdint>

constexpr int32_t kMessageTextSize = 8192;   // bytes of each buffer, terminator included
constexpr int32_t kMessageTextLimit = 8190;  // the most text bytes a block may hold
constexpr int32_t kNoColour = -1;            // the second colour when there is none

struct TextRecord {
  int32_t attr1 = 20;  // size
  int32_t attr2 = 20;  // height bound
  int32_t colour = 0xFFFFFF;
  int32_t colour2 = kNoColour;
  uint8_t attr3 = 1;
  uint8_t attr4 = 0;
  uint8_t attr5 = 0;  // bold
  uint8_t attr6 = 0;
  uint8_t attr7 = 1;  // mode: 1 anti-aliased, else hard-edged
  uint8_t complete = 1;
  char text[kMessageTextSize] = {};    // Shift-JIS
  char widths[kMessageTextSize] = {};  // '1', '2' per character, 'E' after a finished block
  int32_t length = 0;
  int32_t widthCount = 0;
};

extern TextRecord g_TextRecord;

// The record with its defaults (start-up).
void CreateTextRecord();
// Empties the text and the width codes (the scheduler calls it at the turn after a block ended).
void ResetTextBuffers();
// Appends Shift-JIS bytes with one width code per character; a lead byte without its trail byte becomes a blank
// with code '1'. The caller has checked the room.
void AppendMessageText(const char* bytes, int32_t n);
// Appends the text form of a value: a double-byte character whole (code '2'), a byte below 32 or above 126 (a lead
// byte that ends the value among them) as a blank, any other byte as it is (code '1').
void AppendValueBytes(const char* value, int32_t n);
// Sets the text (system variable 122) or the width codes (123) from a NUL-terminated text, cut to the buffer; the
// length and count follow.
void SetMessageBuffer(int which, const char* text);
