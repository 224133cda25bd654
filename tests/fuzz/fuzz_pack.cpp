// Fuzz entry: a pack file. The input becomes the game folder's only pack; its names are listed, the index is built
// and every entry it holds is looked up and read, with repair and decompression.
#include <cstdint>
#include <string>
#include <vector>

#include "app/entry.h"
#include "core/errors.h"
#include "files/pack_format.h"
#include "files/pack_read.h"
#include "files/pack_set.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "plugins/plugin_table.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/pack_writer.h"

namespace {

TempDir& Game() {
  static TempDir folder;  // removed at exit
  static TempDir* dir = [] {
    TempDir* d = &folder;
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    GameLocation game;
    std::vector<std::string> rest;
    std::string error;
    LocateGame({d->path()}, game, rest, error);
    BuildProgramPaths(game);
    LoadPluginDlls();
    return d;
  }();
  return *dir;
}

PackSourceFile Source(const std::string& name, size_t size, bool compress, bool repair) {
  PackSourceFile f;
  f.name = name;
  for (size_t i = 0; i < size; ++i) f.data.push_back(static_cast<uint8_t>(i * 7 / 3));
  f.compress = compress;
  f.repair = repair;
  return f;
}

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  std::string error;
  std::vector<uint8_t> pack;
  BuildPack({Source("qvbin/qvcfg.qbn", 40, false, true), Source("cg/a.png", 1500, true, true),
             Source("se/b.ogg", 0, false, false)},
            {}, pack, error);
  seeds.push_back(pack);
  PackWriteOptions damaged;
  damaged.corruptions.push_back({0, 3, 0x10});
  BuildPack({Source("a", 2100, false, true), Source("b", 300, true, false)}, damaged, pack, error);
  seeds.push_back(pack);
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TempDir& dir = Game();
  dir.Write("data.qpf", std::vector<uint8_t>(data, data + size));
  ResetPackSetForTests();
  ResetErrorsForTests();
  ResetAbortForTests();
  g_UsePackFiles = 0;
  if (plat::Headless()) {
    std::lock_guard<std::mutex> lk(plat::Headless()->mutex);
    plat::Headless()->messageBoxes.clear();
    plat::Headless()->errorDialogs.clear();
  }
  const int indexed = LoadPackIndex();
  // The listing of the pack's names, as the system call lists a pack (its own reading of the table).
  std::vector<std::string> names;
  for (uint32_t pack = 0; pack < g_PackCount; ++pack) ReadPackEntryNames(pack, names);
  if (indexed != 0) return 0;
  for (uint32_t row = 0; row < g_PackEntryTotal; ++row) {
    uint32_t pos = g_PackIndexPos[row];
    if (pos >= size) continue;
    uint8_t length = PackNameLength(g_LengthPermutation, data[pos]);
    if (pos + 1 + size_t{length} > size) continue;
    std::string name(reinterpret_cast<const char*>(data + pos + 1), length);
    UnscramblePackName(reinterpret_cast<uint8_t*>(name.data()), length);
    LoadedFile found;
    if (FindPackEntry(found, name) == 2) ReadPackEntry(found, name);
    // The row's own field position, whatever its hash says.
    LoadedFile direct;
    direct.packNumber = g_PackIndexPack[row];
    direct.fieldPosition = uint64_t{pos} + 2 + length;
    ReadPackEntry(direct, name);
  }
  return 0;
}
