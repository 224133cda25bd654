// qvmake: writes the game data formats from source files.
//
//   qvmake pack OUTPUT.qpf FOLDER [--compress] [--no-repair] [--version N]
//       Packs every file under FOLDER; each entry is named by its path relative to FOLDER (lower-cased, '\'
//       separators, Shift-JIS).
//
//   qvmake build SRC OUT [--pack] [--compress]
//       Builds a playable game folder from a folder of assembler sources (*.qvs), game.cfg, images and sounds
//       (see tools/qvmake/game_builder.h).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/qvmake/game_builder.h"
#include "tools/qvmake/pack_writer.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qvmake pack OUTPUT.qpf FOLDER [--compress] [--no-repair] [--version N]\n"
               "       qvmake build SRC OUT [--pack] [--compress]\n");
  return 2;
}

int Build(int argc, char** argv) {
  if (argc < 4) return Usage();
  GameBuildOptions options;
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pack")
      options.pack = true;
    else if (a == "--compress")
      options.compress = true;
    else
      return Usage();
  }
  std::string error;
  if (!BuildGameFolder(argv[2], argv[3], options, error)) {
    std::fprintf(stderr, "qvmake: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Pack(int argc, char** argv) {
  if (argc < 4) return Usage();
  std::string output = argv[2];
  fs::path root = argv[3];
  bool compress = false, repair = true;
  PackWriteOptions options;
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--compress")
      compress = true;
    else if (a == "--no-repair")
      repair = false;
    else if (a == "--version" && i + 1 < argc)
      options.version = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else
      return Usage();
  }
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::fprintf(stderr, "qvmake: %s is not a folder\n", root.c_str());
    return 1;
  }
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) paths.push_back(it->path());
  if (ec) {
    std::fprintf(stderr, "qvmake: cannot read %s\n", root.c_str());
    return 1;
  }
  std::sort(paths.begin(), paths.end());
  std::vector<PackSourceFile> files;
  for (const fs::path& p : paths) {
    PackSourceFile f;
    if (!Utf8ToShiftJis(fs::relative(p, root).generic_string(), f.name)) {
      std::fprintf(stderr, "qvmake: %s has no Shift-JIS name\n", p.c_str());
      return 1;
    }
    std::ifstream in(p, std::ios::binary);
    f.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    f.compress = compress;
    f.repair = repair;
    files.push_back(std::move(f));
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!BuildPack(files, options, bytes, error)) {
    std::fprintf(stderr, "qvmake: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "qvmake: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "pack") == 0) return Pack(argc, argv);
  if (std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  return Usage();
}
