// With libFuzzer: before the run, the entry's own seeds go into the corpus folder it is given (the first argument
// that is not a flag and names a folder), so that fuzzing starts from valid inputs that reach deep, as the small
// driver's mutations do. A run on single files (reproducing a crash) writes nothing.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

__attribute__((weak)) std::vector<std::vector<uint8_t>> QvFuzzSeeds();

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (!QvFuzzSeeds) return 0;
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (arg[0] == '-') continue;
    std::error_code ec;
    if (!std::filesystem::is_directory(arg, ec)) return 0;
    const std::vector<std::vector<uint8_t>> seeds = QvFuzzSeeds();
    for (size_t k = 0; k < seeds.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "seed-%03zu", k);
      std::ofstream out(std::filesystem::path(arg) / name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(seeds[k].data()), static_cast<std::streamsize>(seeds[k].size()));
    }
    return 0;
  }
  return 0;
}
