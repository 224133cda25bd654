#include "script/message_text.h"

#include <algorithm>
#include <cstring>

#include "base/sjis.h"
#include "script/reset_for_tests.h"

TextRecord g_TextRecord;
const StartValues kStart(ScriptStartValues(), g_TextRecord);

void CreateTextRecord() { g_TextRecord = TextRecord{}; }

void ResetTextBuffers() {
  std::memset(g_TextRecord.text, 0, sizeof g_TextRecord.text);
  std::memset(g_TextRecord.widths, 0, sizeof g_TextRecord.widths);
  g_TextRecord.length = 0;
  g_TextRecord.widthCount = 0;
}

void AppendMessageText(const char* bytes, int32_t n) {
  TextRecord& r = g_TextRecord;
  for (int32_t i = 0; i < n && r.length < kMessageTextSize - 1; ++i) {
    const bool lead = IsSjisLead(static_cast<uint8_t>(bytes[i]));
    const bool pair = lead && i + 1 < n && r.length < kMessageTextSize - 2;
    // A lead byte that ends the piece has no character to make: a blank, so that the next piece cannot pair with
    // it.
    r.text[r.length++] = lead && !pair ? ' ' : bytes[i];
    if (pair) r.text[r.length++] = bytes[++i];
    if (r.widthCount < kMessageTextSize - 1) r.widths[r.widthCount++] = pair ? '2' : '1';
  }
  r.text[r.length] = 0;
  r.widths[r.widthCount] = 0;
}

void SetMessageBuffer(int which, const char* text) {
  TextRecord& r = g_TextRecord;
  char* buffer = which == 0 ? r.text : r.widths;
  const size_t n = std::min<size_t>(std::strlen(text), kMessageTextSize - 1);
  std::memmove(buffer, text, n);
  std::memset(buffer + n, 0, kMessageTextSize - n);
  (which == 0 ? r.length : r.widthCount) = static_cast<int32_t>(n);
}

void AppendValueBytes(const char* value, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(value[i]);
    if (IsSjisLead(c) && i + 1 < n) {
      AppendMessageText(value + i, 2);
      ++i;
    } else if (c < 32 || c > 126) {
      // Control bytes, single-byte katakana, and a lead byte that ends the value.
      AppendMessageText(" ", 1);
    } else {
      AppendMessageText(value + i, 1);
    }
  }
}
