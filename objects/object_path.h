// Object paths: '/'-separated elements, resolved against the current path of the object's kind. A '/' counts
// only at a character start (a Shift-JIS lead byte takes its following byte with it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The longest path an object may have, in bytes (without a terminator).
constexpr size_t kObjectPathMax = 259;

// 1 for '.', '/' and ':', 0 for every other byte.
extern const std::array<uint8_t, 256> g_PathControlChars;

// Resolves `name` against `currentPath` into `out` (absolute, without the kind's root):
//   0  the path names a leaf;
//   1  it named a group (its trailing '/' is removed);
//  -1  error 100242 was reported (a space while spaces are not allowed, or a result longer than kObjectPathMax).
// ':' starts an absolute path; '.' and '..' elements are folded; ':' and ":/" give the empty path.
int ResolveObjectPath(std::string& out, std::string_view name, std::string_view currentPath, bool spacesAllowed);

// Position of the first '/' at a character start at or after `from`, or npos. `from` must be a character start.
size_t FindPathSlash(std::string_view path, size_t from);
// Position just after the last '/' at a character start (0 when there is none): where the last element begins.
size_t LastElementStart(std::string_view path);
