// Fuzz entry: a game's Windows executable with its data appended. The input is the whole program file: its QV_RES
// resource is found, the appended block's tag and pack offset are read, and when the block holds a pack, that pack
// (inside the program file, at the offsets the block gives) is indexed, its names are listed and every entry it
// holds is looked up and read, as the game would start from it.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/entry.h"
#include "core/errors.h"
#include "core/game_paths.h"
#include "files/pack_format.h"
#include "files/pack_read.h"
#include "files/pack_set.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "plugins/plugin_table.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/pack_writer.h"

namespace {

const char kProgram[] = "game.exe";

TempDir& Folder() {
  static TempDir folder;  // removed at exit
  static bool ready = [] {
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    LoadPluginDlls();
    return true;
  }();
  (void)ready;
  return folder;
}

std::vector<uint8_t> Pack(std::vector<PackSourceFile> files) {
  std::vector<uint8_t> pack;
  std::string error;
  BuildPack(files, {}, pack, error);
  return pack;
}

PackSourceFile Source(const std::string& name, size_t size, bool compress) {
  PackSourceFile f;
  f.name = name;
  for (size_t i = 0; i < size; ++i) f.data.push_back(static_cast<uint8_t>(i * 5 / 3));
  f.compress = compress;
  return f;
}

std::vector<uint8_t> Program(uint32_t previewSize, const std::vector<uint8_t>& pack) {
  std::vector<uint8_t> rest(previewSize, 0x5A);
  rest.insert(rest.end(), pack.begin(), pack.end());
  PeWriterOptions o;
  o.appended = AttachedBlock(16 + previewSize, previewSize, rest);
  return WritePeFile(o);
}

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  const std::vector<uint8_t> pack =
      Pack({Source("qvbin/qvcfg.qbn", 40, false), Source("cg/a.png", 1200, true), Source("se/b.ogg", 0, false)});
  return {Program(0, pack), Program(24, Pack({Source("a", 2100, false), Source("b", 300, true)}))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TempDir& dir = Folder();
  dir.Write(kProgram, std::vector<uint8_t>(data, data + size));
  ResetPackSetForTests();
  ResetErrorsForTests();
  ResetAbortForTests();
  g_UsePackFiles = 0;
  {
    std::lock_guard<std::mutex> lk(plat::Headless()->mutex);
    plat::Headless()->messageBoxes.clear();
    plat::Headless()->errorDialogs.clear();
  }
  GameLocation game;
  game.folderDisk = dir.path();
  game.programDisk = dir.path() + kProgram;
  game.isExecutable = true;
  if (!BuildProgramPaths(game)) return 0;
  if (FindAttachedData(game) != 1) return 0;
  const uint64_t base = uint64_t{g_AttachedDataOffset} + g_AttachedPackOffset;
  const int indexed = LoadPackIndex();
  std::vector<std::string> names;
  for (uint32_t pack = 0; pack < g_PackCount; ++pack) ReadPackEntryNames(pack, names);
  if (indexed != 0 || base > size) return 0;
  // The index's positions are the pack's own, from where the pack starts inside the program file.
  const uint8_t* packBytes = data + base;
  const size_t packSize = size - static_cast<size_t>(base);
  for (uint32_t row = 0; row < g_PackEntryTotal; ++row) {
    const uint32_t pos = g_PackIndexPos[row];
    if (pos >= packSize) continue;
    const uint8_t length = PackNameLength(g_LengthPermutation, packBytes[pos]);
    if (pos + 1 + size_t{length} > packSize) continue;
    std::string name(reinterpret_cast<const char*>(packBytes + pos + 1), length);
    UnscramblePackName(reinterpret_cast<uint8_t*>(name.data()), length);
    LoadedFile found;
    if (FindPackEntry(found, name) == 2) ReadPackEntry(found, name);
  }
  return 0;
}
