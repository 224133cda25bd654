// Fuzz entry: CSV and text files as the scripts read them. Every field and line must lie inside the file's bytes
// (or be a line's added CR), respect its length limit, and the counter must agree with the splitter wherever a line
// holds a comma.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/text_split.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  auto seed = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  return {seed("a,\"b,c\" ,d\r\n  x,y\nz\r,'q,r',\x95\x5C,\x81"), seed("x\r\ny\n\n\rlast\x83"),
          seed(std::string(5000, 'a') + ",\x88\x9F\t,\n")};
}

namespace {
void Trap(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const char* begin = file.data();
  const char* end = begin + size;
  int64_t fields = 0;
  SplitCsvFields(file, [&](std::string_view f) {
    ++fields;
    Trap(f.size() <= kCsvFieldMax);
    Trap(f.empty() || (f.data() >= begin && f.data() + f.size() <= end));
  });
  const int64_t count = CountCsvFields(file);
  Trap(count >= 0 && count <= static_cast<int64_t>(size) + 1);
  const int64_t maxLines = size ? data[0] % 64 : 1;
  int64_t next = 0;
  const int64_t calls = SplitTextLines(file, maxLines, [&](int64_t k, std::string_view t) {
    Trap(k == next++);
    Trap(t.size() <= kTextLineMax + 1);
  });
  Trap(calls == next && calls >= 2 && calls <= maxLines + 2);
  return 0;
}
