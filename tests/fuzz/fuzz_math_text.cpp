// Fuzz entry: texts for the scripts' text calculator. Any bytes give a value: no crash, no trap on overflow, and
// the same text gives the same value again.
#include <cstdint>
#include <string>
#include <vector>

#include "script/math_text.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  auto seed = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  return {seed("2+3*4"), seed("(-9223372036854775807-1)/(-1)%(-1)"), seed("((((1+2)*3)-4)/0)%5\n6"),
          seed("99999999999999999999999999*99999999999999999999")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at the first NUL, as a script's text
  const int64_t a = EvalMathText(text.c_str());
  if (EvalMathText(text.c_str()) != a) __builtin_trap();
  return 0;
}
