// Conversion between the engine's Shift-JIS (code page 932) and UTF-8, done once where text leaves the engine for
// the OS or a person, or comes in from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Shift-JIS to UTF-8. A byte sequence that is not valid Shift-JIS becomes U+FFFD; never fails.
std::string SjisToUtf8(std::string_view sjis);

// UTF-8 to Shift-JIS; nullopt when some character has no Shift-JIS form or the input is not valid UTF-8.
std::optional<std::string> Utf8ToSjis(std::string_view utf8);

// UTF-8 to Shift-JIS with '?' for characters that have no Shift-JIS form.
std::string Utf8ToSjisLossy(std::string_view utf8);

// The code points of UTF-8 text; an invalid sequence becomes U+FFFD for its first byte.
std::vector<uint32_t> Utf8CodePoints(std::string_view utf8);
// One code point as UTF-8 (nothing for a surrogate or a value past U+10FFFF).
std::string CodePointToUtf8(uint32_t cp);
// Shift-JIS to UTF-16 (through UTF-8), at most `maxUnits` code units.
std::u16string SjisToUtf16(std::string_view sjis, size_t maxUnits);
// UTF-16 (up to a NUL) to Shift-JIS; nullopt for unpaired surrogates or characters without a Shift-JIS form.
std::optional<std::string> Utf16ToSjis(const char16_t* text);

}  // namespace plat
