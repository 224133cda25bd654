// qvmake: writes the game data formats from source files.
//
//   qvmake pack OUTPUT.qpf FOLDER [--compress] [--no-repair] [--version N]
//       Packs every file under FOLDER; each entry is named by its path relative to FOLDER (lower-cased, '\'
//       separators, Shift-JIS).
//
//   qvmake build SRC OUT [--pack] [--compress]
//       Builds a playable game folder from a folder of assembler sources (*.qvs), game.cfg, images and sounds
//       (see tools/qvmake/game_builder.h).
//
//   qvmake qdg OUTPUT.qdg INPUT.png ROWS:CODEC[,ROWS:CODEC...] [LIES]
//       Writes a qdg picture: one strip per item, CODEC qoi, webp, jxl or raw1 (QOI data under codec 1). LIES, for
//       tests: --wrong-tag, --product-byte N, --strip-past-file K, --extra-rows K N, --wrong-size K, --count N.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/qvmake/compiler_link_server.h"
#include "tools/qvmake/game_builder.h"
#include "tools/qvmake/pack_writer.h"
#include "tools/qvmake/qdg_writer.h"

namespace fs = std::filesystem;

namespace {

// Usage errors return 2, which keeps them apart from the 1 the commands return when reading,
// building or writing fails.
int Usage() {
  std::fprintf(stderr,
               "usage: qvmake pack OUTPUT.qpf FOLDER [--compress] [--no-repair] [--version N]\n"
               "       qvmake build SRC OUT [--pack] [--compress]\n"
               "       qvmake qv      (started by qvrun in a folder of sources: compiles them and hands them over)\n"
               "       qvmake qdg OUTPUT.qdg INPUT.png ROWS:CODEC[,...] [--wrong-tag] [--product-byte N]\n"
               "                  [--strip-past-file K] [--extra-rows K N] [--wrong-size K] [--count N]\n");
  return 2;
}

// argv[2] is the source folder and argv[3] the output; any flag other than --pack or --compress is
// a usage error.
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
  std::vector<std::string> warnings;
  if (!BuildGameFolder(argv[2], argv[3], options, error, &warnings)) {
    std::fprintf(stderr, "qvmake: %s\n", error.c_str());
    return 1;
  }
  // Warnings are printed only once the build has succeeded.
  for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
  return 0;
}

// Every file is read in full, with compression and repair set the same way for all of them; the
// pack is built in memory and written in one go.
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
  // The error_code overloads report failures in `ec` instead of throwing.
  if (!fs::is_directory(root, ec)) {
    std::fprintf(stderr, "qvmake: %s is not a folder\n", root.c_str());
    return 1;
  }
  std::vector<fs::path> paths;
  // The walk stops at its first error and leaves that error in `ec`; only regular files are
  // collected.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) paths.push_back(it->path());
  if (ec) {
    std::fprintf(stderr, "qvmake: cannot read %s\n", root.c_str());
    return 1;
  }
  // Sorting gives each entry a fixed place in the pack, independent of the order the directory
  // lists its files.
  std::sort(paths.begin(), paths.end());
  std::vector<PackSourceFile> files;
  for (const fs::path& p : paths) {
    PackSourceFile f;
    // generic_string gives '/' separators on every platform; BuildPack turns them into '\' unless
    // keepNames is set.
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

// argv[2] is the output, argv[3] the PNG and argv[4] the strip list; lie flags start at argv[5].
int Qdg(int argc, char** argv) {
  if (argc < 5) return Usage();
  std::vector<QdgStripSpec> strips;
  if (!ParseQdgStrips(argv[4], strips)) return Usage();
  QdgWriteOptions options;
  // Consumes the next argument as a number; with none left it gives -1, which leaves the index
  // options switched off, since each takes effect only at 0 or more.
  auto number = [&](int& i) { return i + 1 < argc ? std::atoi(argv[++i]) : -1; };
  for (int i = 5; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--wrong-tag") {
      options.wrongTag = true;
    } else if (a == "--product-byte") {
      options.productByte = number(i);
    } else if (a == "--strip-past-file") {
      options.stripPastFile = number(i);
    } else if (a == "--extra-rows") {
      // --extra-rows takes two numbers in order: the strip index, then the extra rows.
      options.extraRowsStrip = number(i);
      options.extraRows = number(i);
    } else if (a == "--wrong-size") {
      options.wrongSizeStrip = number(i);
    } else if (a == "--count") {
      options.claimedCount = static_cast<uint16_t>(number(i));
    } else {
      return Usage();
    }
  }
  std::ifstream in(argv[3], std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RgbaImage image;
  std::string error;
  std::vector<uint8_t> bytes;
  // A PNG that does not read leaves `bytes` empty, so both failures take the same path and print
  // the message left in `error`.
  if (ReadPng(png, image, error)) bytes = BuildQdg(image, strips, error, options);
  if (bytes.empty()) {
    std::fprintf(stderr, "qvmake: %s: %s\n", argv[3], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "qvmake: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

}  // namespace

// Dispatches on the subcommand; "qv" ignores any further arguments.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "pack") == 0) return Pack(argc, argv);
  if (std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (std::strcmp(argv[1], "qdg") == 0) return Qdg(argc, argv);
  if (std::strcmp(argv[1], "qv") == 0) return ServeCompilerLink();
  return Usage();
}
