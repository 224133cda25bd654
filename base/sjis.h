// Shift-JIS (code page 932) helpers. Text from game data stays Shift-JIS inside the engine; every cut, case fold
// and separator change here keeps a double-byte character whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// 1 for every byte that starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
extern const std::array<uint8_t, 256> g_SjisLeadByte;

inline bool IsSjisLead(uint8_t c) { return g_SjisLeadByte[c] != 0; }

// Width in bytes of the character at `pos`: 0 at the end or at a NUL, 2 for a lead byte whose trail byte exists
// and is not NUL, else 1. Never steps past the end.
size_t SjisCharWidth(std::string_view s, size_t pos);
size_t SjisCharWidth(const char* p, const char* end);

// Lower-cases ASCII A-Z, stepping over both bytes of every double-byte character.
void ToLowerSjis(char* text);  // NUL-terminated
void ToLowerSjis(std::string& text);
std::string ToLowerSjisCopy(std::string_view text);

// Replaces every single-byte `from` by `to`; the trail byte of a double-byte character is never touched.
void ReplaceSjis(char* text, char from, char to);  // NUL-terminated
void ReplaceSjis(std::string& text, char from, char to);

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a character boundary.
size_t SjisCutLength(std::string_view text, size_t maxBytes);

// Position of the last single-byte `c` at a character start, or npos.
size_t SjisFindLast(std::string_view text, char c);
// Position of the first single-byte `c` at a character start at or after `from`, or npos.
size_t SjisFindFirst(std::string_view text, char c, size_t from = 0);

// Copies `src` and a NUL into `dst` of `capacity` bytes. Returns false, leaving `dst` as the empty text, when it
// does not fit: an over-long name is an error, never silently cut.
bool CopyTextBounded(char* dst, size_t capacity, std::string_view src);
