// Fuzz entry: the compiled error list and the settings file.
#include <cstdint>
#include <vector>

#include "app/settings.h"
#include "core/errors.h"
#include "platform/backend.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  std::vector<uint8_t> list(16, 0);
  list[8] = 2;
  // Each row copies 13 bytes from its literal: the 12 written bytes and the literal's own
  // terminating NUL.
  for (const char* row : {"\x10\x27\x00\x00text %s\0", "\x11\x27\x00\x00more %d\0"}) list.insert(list.end(), row, row + 13);
  // The second seed is 128 bytes of 1, for the settings parser.
  return {list, std::vector<uint8_t>(128, 1)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (ParseErrorTextTable(bytes) == 0) {
    // Only a table that parses (returns 0) is walked, and every row's text goes through FormatUtf8
    // with the same fixed arguments.
    for (const ErrorTextRow& row : g_ErrorTextTable) FormatUtf8(row.text, 1, "x", 2.5);
  }
  // The settings parser gets the same bytes whatever the table parse returned, so each input
  // reaches both readers.
  ApplySettings(ParseSettingsBytes(bytes));
  return 0;
}
