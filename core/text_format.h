// printf-style formatting that never hands a text from game data to the C library as a format: conversions are
// read here and each one takes a typed argument; a missing argument leaves the conversion as text, and a wrong kind
// is converted sensibly instead of reading garbage.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

struct Utf8Text {
  std::string_view text;
};

class FormatArg {
 public:
  enum Kind { kInt, kUInt, kFloat, kSjis, kUtf8 };

  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(kInt), i_(v) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(kUInt), u_(v) {}
  FormatArg(double v) : kind_(kFloat), f_(v) {}
  FormatArg(float v) : kind_(kFloat), f_(v) {}
  // Texts are Shift-JIS game data unless wrapped in Utf8Text.
  FormatArg(const char* s) : kind_(kSjis), s_(s ? s : "(null)") {}
  FormatArg(const std::string& s) : kind_(kSjis), s_(s) {}
  FormatArg(std::string_view s) : kind_(kSjis), s_(s) {}
  FormatArg(Utf8Text s) : kind_(kUtf8), s_(s.text) {}

  Kind kind() const { return kind_; }
  int64_t AsInt() const;
  uint64_t AsUInt() const;
  double AsFloat() const;
  std::string_view text() const { return s_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  std::string_view s_;
};

enum class TextEncoding { kUtf8, kSjis };

// Formats `format` (already in `encoding`) with `args`; text arguments are converted into `encoding`.
std::string FormatText(std::string_view format, std::span<const FormatArg> args, TextEncoding encoding);

template <typename... A>
std::string FormatUtf8(std::string_view format, const A&... args) {
  const FormatArg list[sizeof...(A) + 1] = {FormatArg(args)..., FormatArg(0)};
  return FormatText(format, std::span<const FormatArg>(list, sizeof...(A)), TextEncoding::kUtf8);
}

// Cuts a UTF-8 text to at most `maxBytes` bytes without splitting a character.
std::string CutUtf8(std::string_view text, size_t maxBytes);
