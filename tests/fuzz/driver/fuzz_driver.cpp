// A small stand-in for libFuzzer: feeds the entry a fixed, seeded series of inputs (random bytes and mutations of
// the entry's own seeds), and any files named on the command line. Crashes and sanitizer reports fail the test.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional: valid inputs to mutate.
__attribute__((weak)) std::vector<std::vector<uint8_t>> QvFuzzSeeds();

namespace {
void RunOne(const std::vector<uint8_t>& input) {
  // A copy of exactly the input's size, so that reads past the end are caught.
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(input.size() ? input.size() : 1));
  if (!input.empty()) std::memcpy(buf, input.data(), input.size());
  LLVMFuzzerTestOneInput(buf, input.size());
  std::free(buf);
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> v, std::mt19937& rng) {
  int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    switch (rng() % 5) {
      case 0:  // flip a byte
        if (!v.empty()) v[rng() % v.size()] = static_cast<uint8_t>(rng());
        break;
      case 1:  // an interesting 32-bit value at a random place
        if (v.size() >= 4) {
          static const uint32_t kValues[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 0x10000, 255, 256};
          uint32_t x = kValues[rng() % (sizeof kValues / sizeof kValues[0])];
          size_t at = rng() % (v.size() - 3);
          std::memcpy(v.data() + at, &x, 4);
        }
        break;
      case 2:  // cut
        if (!v.empty()) v.resize(rng() % v.size());
        break;
      case 3:  // insert bytes
        v.insert(v.begin() + static_cast<long>(v.empty() ? 0 : rng() % v.size()), 1 + rng() % 16,
                 static_cast<uint8_t>(rng()));
        break;
      default:  // duplicate a piece
        if (v.size() > 2) {
          size_t a = rng() % v.size(), n = 1 + rng() % (v.size() - a);
          std::vector<uint8_t> piece(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(a + n));
          v.insert(v.end(), piece.begin(), piece.end());
        }
        break;
    }
  }
  return v;
}
}  // namespace

int main(int argc, char** argv) {
  long iterations = 1000;
  unsigned seed = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--iterations") && i + 1 < argc)
      iterations = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
      seed = static_cast<unsigned>(std::atol(argv[++i]));
    else
      files.push_back(argv[i]);
  }
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    RunOne(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  std::vector<std::vector<uint8_t>> seeds;
  if (QvFuzzSeeds) seeds = QvFuzzSeeds();
  for (const auto& s : seeds) RunOne(s);
  std::mt19937 rng(seed);
  for (long i = 0; i < iterations; ++i) {
    if (!seeds.empty() && rng() % 4 != 0) {
      RunOne(Mutate(seeds[rng() % seeds.size()], rng));
    } else {
      std::vector<uint8_t> v(rng() % 512);
      for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
      RunOne(v);
    }
  }
  std::printf("%ld inputs\n", iterations);
  return 0;
}
