#include "tools/qvmake/game_builder.h"

#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tools/qvmake/assembler.h"
#include "tools/qvmake/file_references.h"
#include "tools/qvmake/pack_writer.h"

namespace fs = std::filesystem;

namespace {

bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string src = in;
  // A Shift-JIS character of two bytes becomes at most three in UTF-8, and the other way round at most two.
  out.assign(in.size() * 2 + 4, '\0');
  char* inPtr = src.data();
  size_t inLeft = src.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return false;
  out.resize(out.size() - outLeft);
  return true;
}

}  // namespace

bool Utf8ToShiftJis(const std::string& in, std::string& out) { return Convert("CP932", "UTF-8", in, out); }
bool ShiftJisToUtf8(const std::string& in, std::string& out) { return Convert("UTF-8", "CP932", in, out); }

namespace {

bool ReadFile(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    error = "cannot write " + p.string();
    return false;
  }
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool ReadConfig(const fs::path& p, EngineConfigSpec& c, std::string& error) {
  std::string text;
  if (!ReadFile(p, text)) return true;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      error = "game.cfg:" + std::to_string(number) + ": expected name = value";
      return false;
    }
    std::string name = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    uint32_t n = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
    if (name == "width")
      c.width = static_cast<int32_t>(n);
    else if (name == "height")
      c.height = static_cast<int32_t>(n);
    else if (name == "threaded")
      c.threadedMode = n;
    else if (name == "debug")
      c.debugMode = n;
    else if (name == "sound")
      c.soundMode = n;
    else if (name == "resizable")
      c.resizable = n;
    else if (name == "frame")
      c.optionA = n;
    else if (name == "showatstart")
      c.showAtStart = n;
    else if (name == "title") {
      if (!Utf8ToShiftJis(value, c.title)) {
        error = "game.cfg: the title has no Shift-JIS form";
        return false;
      }
    } else {
      error = "game.cfg:" + std::to_string(number) + ": unknown setting " + name;
      return false;
    }
  }
  return true;
}

}  // namespace

bool BuildGameFolder(const std::string& srcFolder, const std::string& outFolder, const GameBuildOptions& options,
                     std::string& error, std::vector<std::string>* warnings) {
  fs::path src(srcFolder), out(outFolder);
  std::error_code ec;
  if (!fs::is_directory(src, ec)) {
    error = srcFolder + " is not a folder";
    return false;
  }
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) paths.push_back(fs::relative(it->path(), src));
  if (ec) {
    error = "cannot read " + srcFolder;
    return false;
  }
  std::sort(paths.begin(), paths.end());

  AssembleOptions assemble;
  assemble.keyWord = options.keyWord;
  if (!ReadConfig(src / "game.cfg", assemble.config, error)) return false;
  std::vector<ScriptSource> scripts;
  std::vector<std::string> scriptNames;  // as shown in warnings (UTF-8)
  std::vector<std::string> folderFiles;  // Shift-JIS, as the scripts name them
  struct Copy {
    std::string disk;  // UTF-8 path relative to the game folder
    std::string name;  // the engine's (Shift-JIS) name, for packs
    std::vector<uint8_t> bytes;
  };
  std::vector<Copy> copies;
  std::string settings;
  bool haveSettings = false;
  for (const fs::path& rel : paths) {
    std::string name;
    if (!Utf8ToShiftJis(rel.generic_string(), name)) {
      error = rel.string() + " has no Shift-JIS name";
      return false;
    }
    std::string bytes;
    if (!ReadFile(src / rel, bytes)) {
      error = "cannot read " + rel.string();
      return false;
    }
    folderFiles.push_back(name);
    if (rel == "game.cfg") continue;
    if (rel == "qvcfg.dat") {
      settings = bytes;
      haveSettings = true;
      continue;
    }
    if (rel.extension() == ".qvs") {
      ScriptSource s;
      std::replace(name.begin(), name.end(), '/', '\\');
      s.name = name;
      if (!Utf8ToShiftJis(bytes, s.text)) {
        error = rel.string() + " is not UTF-8 text with a Shift-JIS form";
        return false;
      }
      scripts.push_back(std::move(s));
      scriptNames.push_back(rel.generic_string());
      continue;
    }
    copies.push_back({rel.generic_string(), name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  AssembledGame assembled;
  if (!AssembleScripts(scripts, assembled, error)) return false;
  if (warnings) *warnings = MissingFileWarnings(assembled, scriptNames, assemble.config, folderFiles);
  GameFiles game = WriteGameFiles(assembled, assemble);
  for (auto& f : game.files) copies.push_back({f.first, f.first, std::move(f.second)});

  if (!WriteFile(out / "qvcfg.dat",
                 haveSettings ? std::vector<uint8_t>(settings.begin(), settings.end()) : std::vector<uint8_t>(128, 0),
                 error))
    return false;
  if (!options.pack) {
    for (const Copy& f : copies)
      if (!WriteFile(out / fs::path(f.disk), f.bytes, error)) return false;
    return true;
  }
  std::vector<PackSourceFile> files;
  for (const Copy& f : copies) {
    PackSourceFile p;
    p.name = f.name;
    p.data = f.bytes;
    p.compress = options.compress;
    files.push_back(std::move(p));
  }
  std::vector<uint8_t> pack;
  if (!BuildPack(files, PackWriteOptions{}, pack, error)) return false;
  return WriteFile(out / "data.qpf", pack, error);
}

bool CompileSourceFolder(const std::string& srcFolder, GameFiles& compiled, std::string& error) {
  fs::path src(srcFolder);
  std::error_code ec;
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".qvs") paths.push_back(fs::relative(it->path(), src));
  if (ec) {
    error = "cannot read " + srcFolder;
    return false;
  }
  std::sort(paths.begin(), paths.end());
  AssembleOptions assemble;
  if (!ReadConfig(src / "game.cfg", assemble.config, error)) return false;
  std::vector<ScriptSource> scripts;
  for (const fs::path& rel : paths) {
    ScriptSource s;
    std::string bytes;
    if (!Utf8ToShiftJis(rel.generic_string(), s.name) || !ReadFile(src / rel, bytes) ||
        !Utf8ToShiftJis(bytes, s.text)) {
      error = "cannot read " + rel.string() + " as UTF-8 text with a Shift-JIS form";
      return false;
    }
    std::replace(s.name.begin(), s.name.end(), '/', '\\');
    scripts.push_back(std::move(s));
  }
  if (!AssembleGame(scripts, assemble, compiled, error)) return false;
  // The engine names them as the file lookup does: "qvbin\qvt.qbn".
  for (auto& f : compiled.files) std::replace(f.first.begin(), f.first.end(), '/', '\\');
  return true;
}
