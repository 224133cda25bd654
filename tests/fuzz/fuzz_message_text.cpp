// Fuzz entry: the message text as scripts build it. The input is a series of pieces (a byte that picks the way in,
// a length byte, the bytes): literal texts and the text forms of values appended, the text or the width codes set
// from a text, the buffers emptied. After each step the record must hold: both buffers end inside their size, a NUL
// where their lengths say; and while only appends have run, the text splits into whole characters (a lead byte is
// never left without its trail) that match the width codes one to one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "script/message_text.h"

namespace {

void Check(bool appendedOnly) {
  const TextRecord& r = g_TextRecord;
  if (r.length < 0 || r.length >= kMessageTextSize || r.widthCount < 0 || r.widthCount >= kMessageTextSize ||
      r.text[r.length] != 0 || r.widths[r.widthCount] != 0)
    __builtin_trap();
  if (!appendedOnly) return;
  int32_t codes = 0;
  for (int32_t i = 0; i < r.length; ++codes) {
    const bool lead = IsSjisLead(static_cast<uint8_t>(r.text[i]));
    if (lead && i + 1 >= r.length) __builtin_trap();  // a lead byte without its trail
    // The codes stop when their buffer is full; the text may go on a little.
    if (codes < r.widthCount && r.widths[codes] != (lead ? '2' : '1')) __builtin_trap();
    i += lead ? 2 : 1;
  }
  if (codes < r.widthCount) __builtin_trap();
}

std::vector<uint8_t> Piece(uint8_t kind, const std::string& bytes) {
  std::vector<uint8_t> p(2 + bytes.size());
  p[0] = kind;
  p[1] = static_cast<uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), p.begin() + 2);
  return p;
}

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  std::vector<uint8_t> plain;
  for (const std::string& s : {std::string("ab"), std::string("\x93\xfa\x96\x7b"), std::string("x\x82")}) {
    const std::vector<uint8_t> p = Piece(0, s);
    plain.insert(plain.end(), p.begin(), p.end());
  }
  std::vector<uint8_t> values = Piece(1, "12\x01\xb1\x82\xa0");
  const std::vector<uint8_t> set = Piece(2, "text");
  values.insert(values.end(), set.begin(), set.end());
  // Long enough to fill the buffers.
  std::vector<uint8_t> full;
  for (int i = 0; i < 40; ++i) {
    const std::vector<uint8_t> p = Piece(0, std::string(254, '\x88') + "a");
    full.insert(full.end(), p.begin(), p.end());
  }
  return {plain, values, full};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CreateTextRecord();
  bool appendedOnly = true;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t kind = data[at];
    const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
    const char* bytes = reinterpret_cast<const char*>(data + at + 2);
    at += 2 + n;
    switch (kind % 5) {
      case 0: AppendMessageText(bytes, static_cast<int32_t>(n)); break;
      case 1: AppendValueBytes(bytes, static_cast<int32_t>(n)); break;
      case 2:
      case 3: {
        const std::string text(bytes, strnlen(bytes, n));
        SetMessageBuffer(kind % 5 - 2, text.c_str());
        appendedOnly = false;
        break;
      }
      default:
        ResetTextBuffers();
        appendedOnly = true;
        break;
    }
    Check(appendedOnly);
  }
  return 0;
}
