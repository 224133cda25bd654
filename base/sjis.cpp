/*
 * Walks Shift-JIS text one character at a time, taking widths from a lead-byte table built at
 * compile time, so folding, replacing, searching and cutting only test bytes that start a
 * character. The char* forms stop at the first NUL; the other forms step over an embedded NUL as
 * one byte.
 */
#include "base/sjis.h"

#include <cstring>

constexpr std::array<uint8_t, 256> MakeLeadTable() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 1 : 0;
  return t;
}

constinit const std::array<uint8_t, 256> g_SjisLeadByte = MakeLeadTable();

size_t SjisCharWidth(const char* p, const char* end) {
  if (p >= end || *p == '\0') return 0;
  // A lead byte counts as 2 only when a non-NUL trail byte lies before end, so no caller steps
  // past end.
  if (IsSjisLead(static_cast<uint8_t>(*p)) && p + 1 < end && p[1] != '\0') return 2;
  return 1;
}

size_t SjisCharWidth(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  return SjisCharWidth(s.data() + pos, s.data() + s.size());
}

void ToLowerSjis(char* text) {
  for (char* p = text; *p;) {
    // A lead byte just before the terminator counts as one byte, so p stops on the NUL.
    if (IsSjisLead(static_cast<uint8_t>(*p)) && p[1] != '\0') {
      p += 2;
      continue;
    }
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
    ++p;
  }
}

void ToLowerSjis(std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t w = SjisCharWidth(text, i);
    if (w == 0) {  // embedded NUL: step over it
      ++i;
      continue;
    }
    if (w == 1 && text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + ('a' - 'A'));
    i += w;
  }
}

std::string ToLowerSjisCopy(std::string_view text) {
  std::string s(text);
  ToLowerSjis(s);
  return s;
}

void ReplaceSjis(char* text, char from, char to) {
  for (char* p = text; *p;) {
    if (IsSjisLead(static_cast<uint8_t>(*p)) && p[1] != '\0') {
      p += 2;
      continue;
    }
    if (*p == from) *p = to;
    ++p;
  }
}

void ReplaceSjis(std::string& text, char from, char to) {
  for (size_t i = 0; i < text.size();) {
    size_t w = SjisCharWidth(text, i);
    if (w == 0) {
      ++i;
      continue;
    }
    if (w == 1 && text[i] == from) text[i] = to;
    i += w;
  }
}

size_t SjisCutLength(std::string_view text, size_t maxBytes) {
  size_t i = 0;
  while (i < text.size()) {
    size_t w = SjisCharWidth(text, i);
    // Example: 'a' then a two-byte character, with maxBytes 2, gives i = 1; then 1 + 2 > 2 stops
    // the walk and 1 is returned.
    if (w == 0) w = 1;
    if (i + w > maxBytes) break;
    i += w;
  }
  return i;
}

size_t SjisFindLast(std::string_view text, char c) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    size_t w = SjisCharWidth(text, i);
    if (w == 0) w = 1;
    if (w == 1 && text[i] == c) found = i;
    i += w;
  }
  return found;
}

size_t SjisFindFirst(std::string_view text, char c, size_t from) {
  for (size_t i = 0; i < text.size();) {
    size_t w = SjisCharWidth(text, i);
    if (w == 0) w = 1;
    // The walk starts at 0 even when from is larger, so boundaries stay known and a trail byte is
    // never matched.
    if (i >= from && w == 1 && text[i] == c) return i;
    i += w;
  }
  return std::string_view::npos;
}

bool CopyTextBounded(char* dst, size_t capacity, std::string_view src) {
  if (capacity == 0) return false;
  // Example: capacity 4 with "abcd" needs 5 bytes, so dst becomes empty; capacity 0 leaves dst
  // unwritten.
  if (src.size() + 1 > capacity) {
    dst[0] = '\0';
    return false;
  }
  std::memcpy(dst, src.data(), src.size());
  dst[src.size()] = '\0';
  return true;
}
