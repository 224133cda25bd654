#include "platform/text_convert.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace plat {
namespace {

// iconv descriptors are not thread-safe; one pair, used under a lock, is enough for text that leaves the engine.
struct Converters {
  iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
  iconv_t toSjis = reinterpret_cast<iconv_t>(-1);
  std::mutex mutex;
  Converters() {
    toUtf8 = iconv_open("UTF-8", "CP932");
    toSjis = iconv_open("CP932", "UTF-8");
  }
};

Converters& Conv() {
  static Converters c;
  return c;
}

bool Valid(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Converts with `cd`. On an unconvertible or invalid sequence: when `replacement` is non-empty it is emitted and
// `skip` input bytes are stepped over; otherwise the conversion fails.
bool Run(iconv_t cd, std::string_view in, std::string& out, std::string_view replacement, size_t skip) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.clear();
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char buf[1024];
  while (inLeft > 0) {
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buf, outPtr - buf);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      if (replacement.empty()) return false;
      out.append(replacement);
      size_t n = skip < inLeft ? skip : inLeft;
      inPtr += n;
      inLeft -= n;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outPtr = buf;
  size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buf, outPtr - buf);
  return true;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string SjisToUtf8(std::string_view sjis) {
  if (IsAscii(sjis)) return std::string(sjis);
  Converters& c = Conv();
  std::lock_guard<std::mutex> lk(c.mutex);
  std::string out;
  if (!Valid(c.toUtf8)) {
    for (unsigned char ch : sjis) out += ch < 0x80 ? static_cast<char>(ch) : '?';
    return out;
  }
  Run(c.toUtf8, sjis, out, "\xEF\xBF\xBD", 1);
  return out;
}

std::optional<std::string> Utf8ToSjis(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  Converters& c = Conv();
  std::lock_guard<std::mutex> lk(c.mutex);
  if (!Valid(c.toSjis)) return std::nullopt;
  std::string out;
  if (!Run(c.toSjis, utf8, out, {}, 0)) return std::nullopt;
  return out;
}

std::string Utf8ToSjisLossy(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  Converters& c = Conv();
  std::lock_guard<std::mutex> lk(c.mutex);
  std::string out;
  if (!Valid(c.toSjis)) {
    for (unsigned char ch : utf8) out += ch < 0x80 ? static_cast<char>(ch) : '?';
    return out;
  }
  // Skips one whole UTF-8 character at a time.
  std::string result;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t j = i;
    std::string piece;
    // Find the longest prefix that converts; on failure emit '?' and skip one character.
    size_t lead = static_cast<unsigned char>(utf8[i]);
    size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    j = i + len > utf8.size() ? utf8.size() : i + len;
    if (Run(c.toSjis, utf8.substr(i, j - i), piece, {}, 0))
      result += piece;
    else
      result += '?';
    i = j;
  }
  return result;
}

}  // namespace plat
