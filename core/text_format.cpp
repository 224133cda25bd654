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

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

}  // namespace

std::string FormatText(std::string_view fmt, std::span<const FormatArg> args, TextEncoding enc) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    // Double-byte characters pass whole, so a trail byte equal to '%' is never read as a conversion.
    if (enc == TextEncoding::kSjis) {
      size_t w = SjisCharWidth(fmt, i);
      if (w == 2) {
        out.append(fmt.substr(i, 2));
        i += 2;
        continue;
      }
    }
    char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::string flags;
    while (i < fmt.size() && IsFlag(fmt[i])) flags += fmt[i++];
    int width = -1, precision = -1;
    bool widthFromArg = false, precFromArg = false;
    if (i < fmt.size() && fmt[i] == '*') {
      widthFromArg = true;
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        width = (width < 0 ? 0 : width) * 10 + (fmt[i++] - '0');
        if (width > 4096) width = 4096;
      }
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      precision = 0;
      if (i < fmt.size() && fmt[i] == '*') {
        precFromArg = true;
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
          precision = precision * 10 + (fmt[i++] - '0');
          if (precision > 4096) precision = 4096;
        }
      }
    }
    // Length modifiers are read and ignored: every argument carries its own type.
    while (i < fmt.size() && (fmt[i] == 'h' || fmt[i] == 'l' || fmt[i] == 'L' || fmt[i] == 'z' || fmt[i] == 'j' ||
                              fmt[i] == 't' || fmt[i] == 'q'))
      ++i;
    if (i + 2 < fmt.size() && fmt[i] == 'I' && fmt[i + 1] == '6' && fmt[i + 2] == '4') i += 3;
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));
      break;
    }
    char conv = fmt[i++];
    const char* kConvs = "diuxXocsSfFeEgGp";
    bool known = false;
    for (const char* k = kConvs; *k; ++k)
      if (*k == conv) known = true;
    size_t needed = 1 + (widthFromArg ? 1 : 0) + (precFromArg ? 1 : 0);
    if (!known || next + needed > args.size()) {
      out.append(fmt.substr(start, i - start));  // no argument for it: it stays as text
      continue;
    }
    if (widthFromArg) {
      int64_t w = args[next++].AsInt();
      if (w < 0) {
        flags += '-';
        w = -w;
      }
      width = static_cast<int>(w > 4096 ? 4096 : w);
    }
    if (precFromArg) {
      int64_t p = args[next++].AsInt();
      precision = p < 0 ? -1 : static_cast<int>(p > 4096 ? 4096 : p);
    }
    const FormatArg& a = args[next++];
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    std::string piece;
    auto run = [&](auto value, const std::string& s) {
      int n = std::snprintf(nullptr, 0, s.c_str(), value);
      if (n < 0) return;
      std::string b(static_cast<size_t>(n) + 1, '\0');
      std::snprintf(b.data(), b.size(), s.c_str(), value);
      b.resize(static_cast<size_t>(n));
      piece = b;
    };
    switch (conv) {
      case 'd':
      case 'i':
        if (a.kind() == FormatArg::kSjis || a.kind() == FormatArg::kUtf8)
          run(TextIn(a, enc).c_str(), spec + "s");
        else
          run(static_cast<long long>(a.AsInt()), spec + "lld");
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (a.kind() == FormatArg::kSjis || a.kind() == FormatArg::kUtf8)
          run(TextIn(a, enc).c_str(), spec + "s");
        else
          run(static_cast<unsigned long long>(a.AsUInt()), spec + "ll" + conv);
        break;
      case 'c':
        if (a.kind() == FormatArg::kSjis || a.kind() == FormatArg::kUtf8) {
          std::string t = TextIn(a, enc);
          piece = t.empty() ? std::string() : t.substr(0, 1);
        } else {
          piece = std::string(1, static_cast<char>(a.AsInt()));
        }
        break;
      case 's':
      case 'S':
        run(TextIn(a, enc).c_str(), spec + "s");
        break;
      case 'p':
        run(static_cast<unsigned long long>(a.AsUInt()), "%#llx");
        break;
      default:  // floating conversions
        if (a.kind() == FormatArg::kSjis || a.kind() == FormatArg::kUtf8)
          run(TextIn(a, enc).c_str(), spec + "s");
        else
          run(a.AsFloat(), spec + conv);
        break;
    }
    out += piece;
  }
  return out;
}

std::string CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}
