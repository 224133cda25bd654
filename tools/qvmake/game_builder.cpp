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

bool ReadConfig(const fs::path& p, EngineConfigSpec& c, AssembleError& error) {
  std::string text;
  if (!ReadFile(p, text)) return true;
  std::istringstream in(text);
  std::string line;
  uint32_t number = 0;
  auto fail = [&](uint32_t at, const std::string& message) {
    error = {"game.cfg", at, message};
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail(number, "expected name = value");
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
      if (!Utf8ToShiftJis(value, c.title)) return fail(number, "the title has no Shift-JIS form");
    } else {
      return fail(number, "unknown setting " + name);
    }
  }
  return true;
}

// A file of the source folder that is neither a script nor a setting: copied into the game as it is.
struct Copy {
  std::string disk;  // UTF-8 path relative to the game folder
  std::string name;  // the engine's (Shift-JIS) name, for packs
  std::vector<uint8_t> bytes;
};

// A folder of sources as read, and what its scripts made of it.
struct SourceFolder {
  AssembleOptions assemble;
  std::vector<ScriptSource> scripts;
  std::vector<std::string> scriptNames;  // as shown in warnings (UTF-8)
  std::vector<std::string> folderFiles;  // Shift-JIS, as the scripts name them
  std::vector<Copy> copies;              // only when asked for
  std::string settings;
  bool haveSettings = false;
  AssembledGame assembled;
  std::vector<std::string> warnings;
};

// The assembler's fault in UTF-8: it names scripts and quotes their text in Shift-JIS.
AssembleError InUtf8(AssembleError e) {
  std::string text;
  if (ShiftJisToUtf8(e.file, text)) e.file = text;
  std::replace(e.file.begin(), e.file.end(), '\\', '/');
  if (ShiftJisToUtf8(e.message, text)) e.message = text;
  return e;
}

// Reads the folder's scripts (*.qvs), game.cfg and qvcfg.dat, lists its other files (their bytes too when
// `readCopies`), assembles the scripts and finds the missing files they name. False with the fault in `error`
// (UTF-8).
bool ReadAndAssemble(const fs::path& src, bool readCopies, SourceFolder& folder, AssembleError& error) {
  std::error_code ec;
  if (!fs::is_directory(src, ec)) {
    error.message = src.string() + " is not a folder";
    return false;
  }
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) paths.push_back(fs::relative(it->path(), src));
  if (ec) {
    error.message = "cannot read " + src.string();
    return false;
  }
  std::sort(paths.begin(), paths.end());
  if (!ReadConfig(src / "game.cfg", folder.assemble.config, error)) return false;
  for (const fs::path& rel : paths) {
    const bool script = rel.extension() == ".qvs";
    std::string name;
    if (!Utf8ToShiftJis(rel.generic_string(), name)) {
      // A game run from its folder may hold anything beside its sources; no script can name such a file.
      if (!script && !readCopies) continue;
      error.message = rel.string() + " has no Shift-JIS name";
      return false;
    }
    folder.folderFiles.push_back(name);
    if (rel == "game.cfg") continue;
    if (!script && !readCopies) continue;
    std::string bytes;
    if (!ReadFile(src / rel, bytes)) {
      error.message = "cannot read " + rel.string();
      return false;
    }
    if (rel == "qvcfg.dat") {
      folder.settings = bytes;
      folder.haveSettings = true;
    } else if (script) {
      ScriptSource s;
      std::replace(name.begin(), name.end(), '/', '\\');
      s.name = name;
      if (!Utf8ToShiftJis(bytes, s.text)) {
        error = {rel.generic_string(), 0, "not UTF-8 text with a Shift-JIS form"};
        return false;
      }
      folder.scripts.push_back(std::move(s));
      folder.scriptNames.push_back(rel.generic_string());
    } else {
      folder.copies.push_back({rel.generic_string(), name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
  }
  std::string text;
  AssembleError where;
  if (!AssembleScripts(folder.scripts, folder.assembled, text, &where)) {
    error = InUtf8(std::move(where));
    return false;
  }
  folder.warnings =
      MissingFileWarnings(folder.assembled, folder.scriptNames, folder.assemble.config, folder.folderFiles);
  return true;
}

}  // namespace

bool BuildGameFolder(const std::string& srcFolder, const std::string& outFolder, const GameBuildOptions& options,
                     std::string& error, std::vector<std::string>* warnings) {
  const fs::path out(outFolder);
  SourceFolder folder;
  folder.assemble.keyWord = options.keyWord;
  AssembleError fault;
  if (!ReadAndAssemble(srcFolder, true, folder, fault)) {
    error = fault.Text();
    return false;
  }
  if (warnings) *warnings = folder.warnings;
  std::vector<Copy>& copies = folder.copies;
  GameFiles game = WriteGameFiles(folder.assembled, folder.assemble);
  for (auto& f : game.files) copies.push_back({f.first, f.first, std::move(f.second)});

  if (!WriteFile(out / "qvcfg.dat",
                 folder.haveSettings ? std::vector<uint8_t>(folder.settings.begin(), folder.settings.end())
                                     : std::vector<uint8_t>(128, 0),
                 error))
    return false;
  if (!options.pack) {
    for (const Copy& f : copies)
      if (!WriteFile(out / fs::path(f.disk), f.bytes, error)) return false;
    return true;
  }
  // Movies stay beside the pack, where the engine looks for them.
  std::vector<std::string> names;
  for (const Copy& f : copies) names.push_back(f.name);
  const std::vector<bool> movies = MovieFiles(folder.assembled, names);
  std::vector<PackSourceFile> files;
  for (size_t i = 0; i < copies.size(); ++i) {
    const Copy& f = copies[i];
    if (movies[i]) {
      if (!WriteFile(out / fs::path(f.disk), f.bytes, error)) return false;
      continue;
    }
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

bool CompileSourceFolder(const std::string& srcFolder, GameFiles& compiled, AssembleError& error,
                         std::vector<std::string>& warnings) {
  SourceFolder folder;
  if (!ReadAndAssemble(srcFolder, false, folder, error)) return false;
  warnings = std::move(folder.warnings);
  compiled = WriteGameFiles(folder.assembled, folder.assemble);
  // The engine names them as the file lookup does: "qvbin\qvt.qbn".
  for (auto& f : compiled.files) std::replace(f.first.begin(), f.first.end(), '/', '\\');
  return true;
}
