/*
 * Converts text between Shift-JIS (CP932) and UTF-8 through one shared pair of iconv descriptors,
 * opened on first use and used only under their mutex. Pure ASCII input is returned as it is,
 * without taking the lock. When a descriptor failed to open, the lossy functions replace each
 * non-ASCII byte with '?' and the strict ones give nullopt. The UTF-16 functions go through UTF-8:
 * SjisToUtf16 decodes SjisToUtf8's output by hand, and Utf16ToSjis builds UTF-8 with
 * CodePointToUtf8 and then calls Utf8ToSjis.
 */
#include "platform/text_convert.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace plat {
namespace {

// iconv descriptors are not thread-safe; one pair, used under a lock, is enough for text that leaves the engine.
struct Converters {
  // -1 is iconv_open's failure value; Valid tests for it, so a pair that never opened is never
  // passed to iconv.
  iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
  iconv_t toSjis = reinterpret_cast<iconv_t>(-1);
  std::mutex mutex;
  Converters() {
    toUtf8 = iconv_open("UTF-8", "CP932");
    toSjis = iconv_open("CP932", "UTF-8");
  }
};

// A function-local static, so the descriptors are opened once, on the first conversion that needs
// them.
Converters& Conv() {
  static Converters c;
  return c;
}

bool Valid(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Converts with `cd`. On an unconvertible or invalid sequence: when `replacement` is non-empty it is emitted and
// `skip` input bytes are stepped over; otherwise the conversion fails.
bool Run(iconv_t cd, std::string_view in, std::string& out, std::string_view replacement, size_t skip) {
  // Resets the shift state, so nothing left over from an earlier call on the shared descriptor
  // carries into this one.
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
      // E2BIG only means buf filled up. What was converted has already been appended, so the loop
      // goes on with an empty buf.
      if (errno == E2BIG) continue;
      if (replacement.empty()) return false;
      out.append(replacement);
      // Any other error emits the replacement and skips `skip` bytes, clamped to what is left.
      // With skip 1, one bad byte is replaced and the next byte is tried as a new start.
      size_t n = skip < inLeft ? skip : inLeft;
      inPtr += n;
      inLeft -= n;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outPtr = buf;
  size_t outLeft = sizeof buf;
  // A flush call with no input writes any closing sequence the encoding needs.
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
  // The replacement is U+FFFD in UTF-8, one per bad byte; the result is returned even if partly
  // replaced.
  Run(c.toUtf8, sjis, out, "\xEF\xBF\xBD", 1);
  return out;
}

std::optional<std::string> Utf8ToSjis(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  Converters& c = Conv();
  std::lock_guard<std::mutex> lk(c.mutex);
  if (!Valid(c.toSjis)) return std::nullopt;
  std::string out;
  // With no replacement, the first unconvertible character fails the whole call.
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
    // The length comes from the lead byte alone; for example 0xC3 gives 2. j is clamped, so a
    // character cut off at the end is converted as a shorter piece. Each character is converted on
    // its own, so one that fails costs exactly one '?'.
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

std::vector<uint32_t> Utf8CodePoints(std::string_view utf8) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = p[i];
    // The lead-byte patterns 110xxxxx, 1110xxxx and 11110xxx give 1, 2 and 3 continuation bytes. A
    // stray continuation byte or 0xF8 and above gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    uint32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    // All continuation bytes must lie inside the input.
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < n;
    for (int k = 1; ok && k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = cp << 6 | (p[i + k] & 0x3F);
    }
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms (C0 80 decodes to 0, below kMin[1]), values past U+10FFFF and
    // surrogates. The short-circuit on ok keeps extra at 0 or more when kMin is indexed.
    if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      // Only one byte is consumed, so the bytes after an invalid lead are looked at again as
      // possible starts.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::u16string SjisToUtf16(std::string_view sjis, size_t maxUnits) {
  const std::string utf8 = SjisToUtf8(sjis);
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Continuation bytes are not checked here. A sequence cut off at the end stops the loop.
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > utf8.size()) break;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    const size_t units = cp >= 0x10000 ? 2 : 1;
    // A character that would not fit in full is dropped rather than split. If maxUnits is 3 and 2
    // units are used, a surrogate pair ends the output at 2.
    if (out.size() + units > maxUnits) break;
    if (units == 2) {
      // For example, U+1F600 less 0x10000 is 0xF600, which gives the high unit 0xD800+0x3D =
      // 0xD83D and the low unit 0xDC00+0x200 = 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string CodePointToUtf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For example, U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    if (cp >= 0xD800 && cp <= 0xDFFF) return s;
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

std::optional<std::string> Utf16ToSjis(const char16_t* text) {
  if (!text) return std::nullopt;
  std::string utf8;
  for (size_t i = 0; text[i]; ++i) {
    uint32_t cp = text[i];
    // A low surrogate with no high surrogate before it fails the conversion.
    if (cp >= 0xDC00 && cp < 0xE000) return std::nullopt;
    if (cp >= 0xD800 && cp < 0xDC00) {
      // text[i] is not NUL, so text[i + 1] exists. If it is the terminator, 0 fails the range
      // check.
      const uint32_t low = text[i + 1];
      if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
      // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    utf8 += CodePointToUtf8(cp);
  }
  return Utf8ToSjis(utf8);
}

}  // namespace plat
