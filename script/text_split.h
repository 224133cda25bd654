// Splitting of text files for the scripts: CSV fields and lines. Both walk Shift-JIS bytes (a double-byte
// character is never split; a lead byte as the file's last byte is one character) and treat CR LF, a lone CR and a
// lone LF alike as a line end; the file's last line ends even without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

constexpr size_t kCsvFieldMax = 4095;  // longer fields are cut (at a character boundary)
constexpr size_t kTextLineMax = 4094;  // longer lines are cut (at a character boundary)

// Calls `field` with each field in file order. Leading blanks and tabs of a field are dropped; a comma inside
// double or single quotes does not split (the quotes stay in the text). A line without a comma gives no field,
// except a line of nothing but blanks, which gives one empty field.
void SplitCsvFields(std::string_view file, const std::function<void(std::string_view)>& field);
// The count of fields by the same rules, where a line that holds text but no comma counts as one field.
int64_t CountCsvFields(std::string_view file);

// Calls `line` with each line and its index, the line's text followed by a CR, for at most `maxLines` lines; then
// once with the text after the last line end (without a CR, empty when the file ended with a line end) and once
// with an empty text, which marks the end. Returns the number of calls.
int64_t SplitTextLines(std::string_view file, int64_t maxLines,
                       const std::function<void(int64_t index, std::string_view text)>& line);
