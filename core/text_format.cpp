#include "core/text_format.h"

#include <cstdio>
#include <string>

#include "base/sjis.h"
#include "platform/text_convert.h"

int64_t FormatArg::AsInt() const {
  switch (kind_) {
    case kInt: return i_;
    case kUInt: return static_cast<int64_t>(u_);
    case kFloat: return f_ >= -9.2e18 && f_ <= 9.2e18 ? static_cast<int64_t>(f_) : 0;
    default: return 0;
  }
}

uint64_t FormatArg::AsUInt() const { return kind_ == kUInt ? u_ : static_cast<uint64_t>(AsInt()); }

double FormatArg::AsFloat() const {
  switch (kind_) {
    case kInt: return static_cast<double>(i_);
    case kUInt: return static_cast<double>(u_);
    case kFloat: return f_;
    default: return 0;
  }
}

namespace {

std::string TextIn(const FormatArg& a, TextEncoding enc) {
  switch (a.kind()) {
    case FormatArg::kSjis:
      return enc == TextEncoding::kUtf8 ? plat::SjisToUtf8(a.text()) : std::string(a.text());
    case FormatArg::kUtf8:
      return enc == TextEncoding::kUtf8 ? std::string(a.text()) : plat::Utf8ToSjisLossy(a.text());
    case FormatArg::kFloat: {
      char b[64];
      std::snprintf(b, sizeof b, "%g", a.AsFloat());
      return b;
    }
    case FormatArg::kUInt: return std::to_string(a.AsUInt());
    default: return std::to_string(a.AsInt());
  }
}

bool IsText(const FormatArg& a) { return a.kind() == FormatArg::kSjis || a.kind() == FormatArg::kUtf8; }

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length modifiers are read and ignored: every argument carries its own type.
bool IsLengthModifier(char c) {
  return c == 'h' || c == 'l' || c == 'L' || c == 'z' || c == 'j' || c == 't' || c == 'q';
}

bool IsKnownConversion(char c) { return std::string_view("diuxXocsSfFeEgGp").find(c) != std::string_view::npos; }

// Widths and precisions are capped so that a game's format cannot ask for a huge text.
constexpr int kMaxWidth = 4096;

// One conversion as written after its '%'; a `*` width or precision is filled in from the arguments later.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  bool widthFromArg = false;
  bool precisionFromArg = false;
  char conv = 0;
};

// Reads a run of digits into `value`, capped at kMaxWidth; with no digits `value` stays as it is.
void ReadNumber(std::string_view fmt, size_t& i, int& value) {
  while (i < fmt.size() && IsDigit(fmt[i])) {
    value = (value < 0 ? 0 : value) * 10 + (fmt[i++] - '0');
    if (value > kMaxWidth) value = kMaxWidth;
  }
}

// Reads the conversion that starts at `i` (just after its '%'). Returns the index just past its conversion
// character, or npos when the format ends first.
size_t ParseConversion(std::string_view fmt, size_t i, Conversion& c) {
  while (i < fmt.size() && IsFlag(fmt[i])) c.flags += fmt[i++];
  if (i < fmt.size() && fmt[i] == '*') {
    c.widthFromArg = true;
    ++i;
  } else {
    ReadNumber(fmt, i, c.width);
  }
  if (i < fmt.size() && fmt[i] == '.') {
    ++i;
    c.precision = 0;
    if (i < fmt.size() && fmt[i] == '*') {
      c.precisionFromArg = true;
      ++i;
    } else {
      ReadNumber(fmt, i, c.precision);
    }
  }
  while (i < fmt.size() && IsLengthModifier(fmt[i])) ++i;
  if (i + 2 < fmt.size() && fmt.substr(i, 3) == "I64") i += 3;
  if (i >= fmt.size()) return std::string_view::npos;
  c.conv = fmt[i];
  return i + 1;
}

size_t ArgumentsNeeded(const Conversion& c) { return 1 + (c.widthFromArg ? 1 : 0) + (c.precisionFromArg ? 1 : 0); }

// Takes the `*` width and precision from the arguments: a negative width aligns left, a negative precision is none.
void TakeStarArguments(Conversion& c, std::span<const FormatArg> args, size_t& next) {
  if (c.widthFromArg) {
    const int64_t w = args[next++].AsInt();
    // A negative width means left-justified; its size is taken without negating, which INT64_MIN would overflow.
    if (w < 0) c.flags += '-';
    const uint64_t size = w < 0 ? 0 - static_cast<uint64_t>(w) : static_cast<uint64_t>(w);
    c.width = static_cast<int>(size > static_cast<uint64_t>(kMaxWidth) ? kMaxWidth : size);
  }
  if (c.precisionFromArg) {
    int64_t p = args[next++].AsInt();
    c.precision = p < 0 ? -1 : static_cast<int>(p > kMaxWidth ? kMaxWidth : p);
  }
}

// The C library format of the conversion without its type: '%', flags, width and precision.
std::string PrintfPrefix(const Conversion& c) {
  std::string prefix = "%" + c.flags;
  if (c.width >= 0) prefix += std::to_string(c.width);
  if (c.precision >= 0) prefix += "." + std::to_string(c.precision);
  return prefix;
}

// snprintf of one value; `format` is always built here, never taken from game data.
template <typename T>
std::string Printf(const std::string& format, T value) {
  int n = std::snprintf(nullptr, 0, format.c_str(), value);
  if (n < 0) return std::string();
  std::string b(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(b.data(), b.size(), format.c_str(), value);
  b.resize(static_cast<size_t>(n));
  return b;
}

// %s and %S; also every numeric conversion given a text, which is shown as it is rather than read as a number.
std::string FormatTextArg(const std::string& prefix, const FormatArg& a, TextEncoding enc) {
  return Printf(prefix + "s", TextIn(a, enc).c_str());
}

// %d and %i.
std::string FormatSigned(const std::string& prefix, const FormatArg& a, TextEncoding enc) {
  if (IsText(a)) return FormatTextArg(prefix, a, enc);
  return Printf(prefix + "lld", static_cast<long long>(a.AsInt()));
}

// %u, %x, %X and %o.
std::string FormatUnsigned(const std::string& prefix, char conv, const FormatArg& a, TextEncoding enc) {
  if (IsText(a)) return FormatTextArg(prefix, a, enc);
  return Printf(prefix + "ll" + conv, static_cast<unsigned long long>(a.AsUInt()));
}

// %f, %F, %e, %E, %g and %G.
std::string FormatFloat(const std::string& prefix, char conv, const FormatArg& a, TextEncoding enc) {
  if (IsText(a)) return FormatTextArg(prefix, a, enc);
  return Printf(prefix + conv, a.AsFloat());
}

// %c: one byte, of a number or the first of a text; width and flags are not applied.
std::string FormatChar(const FormatArg& a, TextEncoding enc) {
  if (!IsText(a)) return std::string(1, static_cast<char>(a.AsInt()));
  std::string t = TextIn(a, enc);
  return t.empty() ? std::string() : t.substr(0, 1);
}

// %p: the argument as a number in hexadecimal; width and flags are not applied.
std::string FormatPointer(const FormatArg& a) { return Printf("%#llx", static_cast<unsigned long long>(a.AsUInt())); }

std::string FormatConversion(const Conversion& c, const FormatArg& a, TextEncoding enc) {
  const std::string prefix = PrintfPrefix(c);
  switch (c.conv) {
    case 'd':
    case 'i': return FormatSigned(prefix, a, enc);
    case 'u':
    case 'x':
    case 'X':
    case 'o': return FormatUnsigned(prefix, c.conv, a, enc);
    case 'c': return FormatChar(a, enc);
    case 's':
    case 'S': return FormatTextArg(prefix, a, enc);
    case 'p': return FormatPointer(a);
    default: return FormatFloat(prefix, c.conv, a, enc);
  }
}

}  // namespace

std::string FormatText(std::string_view fmt, std::span<const FormatArg> args, TextEncoding enc) {
  std::string out;
  size_t next = 0;  // the first argument not yet taken
  size_t i = 0;
  while (i < fmt.size()) {
    // Double-byte characters pass whole, so a trail byte equal to '%' is never read as a conversion.
    if (enc == TextEncoding::kSjis && SjisCharWidth(fmt, i) == 2) {
      out.append(fmt.substr(i, 2));
      i += 2;
      continue;
    }
    if (fmt[i] != '%') {
      out += fmt[i++];
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    Conversion c;
    size_t end = ParseConversion(fmt, i + 1, c);
    if (end == std::string_view::npos) {
      out.append(fmt.substr(i));  // cut off before its conversion character: the rest stays as text
      break;
    }
    if (!IsKnownConversion(c.conv) || next + ArgumentsNeeded(c) > args.size()) {
      out.append(fmt.substr(i, end - i));  // no argument for it: it stays as text
    } else {
      TakeStarArguments(c, args, next);
      out += FormatConversion(c, args[next++], enc);
    }
    i = end;
  }
  return out;
}

std::string CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}
