// File-type codes by extension and the extension candidate lists of image and sound lookup. Shared by the file
// lookup and by qvmake, which stores each pack entry's type code.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The code of a file's type: the image codes 1..9 choose the image decoder, 10..12 the sound decoder.
enum FileTypeCode : uint8_t {
  kFileTypeOther = 0,
  kFileTypeBmp = 1,
  kFileTypePng = 2,
  kFileTypeJpg = 3,
  kFileTypeGif = 4,
  kFileTypeQdg = 5,
  kFileTypeWebp = 6,
  kFileTypeJxl = 7,
  kFileTypeQoi = 8,
  kFileTypeAvif = 9,
  kFileTypeWav = 10,
  kFileTypeOgg = 11,
  kFileTypeOpus = 12,
};

// Extension of each code 1..12, in code order (index 0 unused).
constexpr std::array<std::string_view, 13> kFileTypeExtensions = {
    "", ".bmp", ".png", ".jpg", ".gif", ".qdg", ".webp", ".jxl", ".qoi", ".avif", ".wav", ".ogg", ".opus"};

// Extensions named by the bytes of the configuration's candidate lists (index = list byte; 0 and others unused).
// Note that the image list's 7 and 9 are ".avif" and ".jxl", the opposite of the type codes.
constexpr std::array<std::string_view, 10> kImageListExtensions = {"",     ".bmp",  ".png",  ".jpg", ".gif",
                                                                   ".qdg", ".webp", ".avif", ".qoi", ".jxl"};
constexpr std::array<std::string_view, 4> kSoundListExtensions = {"", ".wav", ".ogg", ".opus"};

// 1 when `name` is at least as long as `suffix` and ends with it, ASCII letters compared without case.
inline int HasSuffix(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return 0;
  std::string_view tail = name.substr(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = tail[i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return 0;
  }
  return 1;
}

// The type code of a name by its extension; 0 for any other.
inline uint8_t GetFileTypeByExtension(std::string_view name) {
  for (size_t code = 1; code < kFileTypeExtensions.size(); ++code)
    if (HasSuffix(name, kFileTypeExtensions[code])) return static_cast<uint8_t>(code);
  return kFileTypeOther;
}
