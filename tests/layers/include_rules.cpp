/*
 * Checks source files against a layer table. ParseLayerTable turns rows of the form `folder:
 * entries` into Row records and collects malformed lines as messages instead of stopping. RowOf
 * picks the row whose folder is the longest prefix of a path. CheckFile scans one file's include
 * lines: it refuses SDL/GL headers outside rows marked sdl, and quoted includes that the row's
 * entries do not grant. CheckTree walks a directory, gathers source files in sorted path order
 * while skipping hidden, top-level build and fixture folders, and concatenates CheckFile's
 * messages; only it touches the disk.
 */
#include "tests/layers/include_rules.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace layers {
namespace {

// True only when `path` lies strictly inside `folder`: the character after the prefix must be '/',
// so `platformer/a.cpp` is not under `platform`, and `platform` is not under itself.
bool under(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Exact, case-sensitive extension match; ParseLayerTable also uses it to tell a single-header
// entry from a folder entry.
bool IsSource(const std::filesystem::path& p) {
  static const std::vector<std::string> kExts = {".cpp", ".cc", ".c", ".h", ".hpp", ".inc"};
  return std::find(kExts.begin(), kExts.end(), p.extension().string()) != kExts.end();
}

// An empty or all-blank view gives an empty view; once `b` is found, find_last_not_of cannot
// return npos.
std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Any header under the listed directories, any `GLES…/` path, `SDL.h`, or a bare `SDL_*.h` with no
// directory counts; `glob.h` and `SDL_x/y.h` do not.
bool IsSdlHeader(std::string_view h) {
  for (std::string_view dir : {"SDL2/", "SDL3/", "GL/", "EGL/", "KHR/", "epoxy/"})
    if (h.starts_with(dir)) return true;
  if (h.starts_with("GLES") && h.find('/') != std::string_view::npos) return true;
  return h == "SDL.h" || (h.starts_with("SDL_") && h.ends_with(".h") && h.find('/') == std::string_view::npos);
}

// Builds the "outside …" part of the SDL message by joining the folders of sdl rows in table order
// with " or ", e.g. `platform/sdl/`.
std::string SdlFolders(const Table& table) {
  std::string out;
  for (const Row& r : table.rows)
    if (r.sdl) out += (out.empty() ? "" : " or ") + r.folder + "/";
  return out.empty() ? "any folder marked sdl" : out;
}

// An entry covers X unless X belongs to a deeper row of its own: `platform` does not grant `platform/sdl`.
bool allowed(const Table& table, const Row& row, std::string_view target) {
  // A `*` row may include anything.
  if (row.any) return true;
  // `owner` is the deepest row containing the target, or null when no row covers it.
  const Row* owner = RowOf(table, target);
  // Includes that stay in the row's own folder, and not in a deeper row, are allowed.
  if (owner == &row) return true;
  // A single-header entry grants exactly that path, whatever row owns it.
  if (std::find(row.headers.begin(), row.headers.end(), target) != row.headers.end()) return true;
  // A folder entry grants the target only if it is at least as long as the owner's folder.
  // Example: core lists `platform` (8 chars), but `platform/sdl/backend.h` is owned by
  // `platform/sdl` (12), so it is refused; app lists `platform/sdl` and passes. With no owner the
  // bound is 0.
  const size_t owner_len = owner ? owner->folder.size() : 0;
  return std::any_of(row.folders.begin(), row.folders.end(),
                     [&](const std::string& f) { return under(target, f) && f.size() >= owner_len; });
}

// `#include "x"` or `#include <x>`; `#` must open the line (after blanks), so `// #include` is never matched.
bool ParseInclude(std::string_view line, char& open, std::string& name) {
  // Blanks are allowed before and after `#`, so `  #  include` matches.
  line = trim(line);
  if (!line.starts_with('#')) return false;
  line = trim(line.substr(1));
  if (!line.starts_with("include")) return false;
  line = trim(line.substr(7));
  // Only the quoted and angle forms count; any other form after `include` is skipped.
  if (line.empty() || (line[0] != '"' && line[0] != '<')) return false;
  open = line[0];
  // The closer is searched from index 1. A missing closer, or an empty name (`""` or `<>`),
  // rejects the line.
  const auto close = line.find(open == '"' ? '"' : '>', 1);
  if (close == std::string_view::npos || close == 1) return false;
  name = std::string(line.substr(1, close - 1));
  return true;
}

}  // namespace

// Errors carry the 1-based line number. A bad row is skipped and parsing goes on, so a table may
// have both rows and errors.
Table ParseLayerTable(std::string_view text) {
  Table table;
  std::istringstream in{std::string(text)};
  std::string raw;
  for (int line_no = 1; std::getline(in, raw); ++line_no) {
    std::string_view line = raw;
    // Everything from the first '#' is comment, so a folder or entry cannot contain '#'.
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::string where = "layer table line " + std::to_string(line_no) + ": ";
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      table.errors.push_back(where + "row without a colon: " + std::string(line));
      continue;
    }
    Row row;
    row.folder = std::string(trim(line.substr(0, colon)));
    while (row.folder.ends_with('/')) row.folder.pop_back();
    // Trailing slashes are already gone, so `base/:` names the same row as `base:`.
    if (row.folder.empty() || row.folder.find_first_of(" \t") != std::string::npos) {
      table.errors.push_back(where + "bad folder name: " + std::string(line));
      continue;
    }
    // A repeated folder is an error and the first row stays; this keeps RowOf free of ties.
    if (std::any_of(table.rows.begin(), table.rows.end(), [&](const Row& r) { return r.folder == row.folder; })) {
      table.errors.push_back(where + "second row for " + row.folder);
      continue;
    }
    std::istringstream entries{std::string(line.substr(colon + 1))};
    // Trailing slashes are dropped from each entry, but a lone "/" is kept.
    for (std::string e; entries >> e;) {
      while (e.size() > 1 && e.ends_with('/')) e.pop_back();
      // `lib` is ignored, `sdl` and `*` set flags, a source extension makes a header entry, and
      // anything else is a folder entry.
      if (e == "lib") continue;
      if (e == "sdl")
        row.sdl = true;
      else if (e == "*")
        row.any = true;
      else if (IsSource(e))
        row.headers.push_back(e);
      else
        row.folders.push_back(e);
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

// Linear scan that keeps the longest match; for `platform/sdl/a.cpp`, both `platform` and
// `platform/sdl` match and the latter wins.
const Row* RowOf(const Table& table, std::string_view path) {
  const Row* best = nullptr;
  for (const Row& r : table.rows)
    if (under(path, r.folder) && (!best || r.folder.size() > best->folder.size())) best = &r;
  return best;
}

std::vector<std::string> CheckFile(const Table& table, std::string_view path, std::string_view text) {
  const std::string file(path);
  const Row* row = RowOf(table, path);
  // A file with no row yields one message and none of its includes are checked.
  if (!row) return {file + ": folder missing from the layer table"};

  const auto slash = file.rfind('/');
  // `dir` keeps its trailing slash, so a bare `b.h` in `core/sub/a.cpp` becomes `core/sub/b.h`; a
  // file at the root gets an empty `dir`.
  const std::string dir = slash == std::string::npos ? "" : file.substr(0, slash + 1);
  std::vector<std::string> errors;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int line_no = 1; std::getline(in, line); ++line_no) {
    char open = 0;
    std::string name;
    if (!ParseInclude(line, open, name)) continue;
    const std::string where = file + ":" + std::to_string(line_no) + ": ";
    // Checked for quotes too: "SDL.h" would otherwise pass as a header of the including folder.
    if (IsSdlHeader(name) && !row->sdl) {
      errors.push_back(where + "SDL or GL header <" + name + "> outside " + SdlFolders(table));
      continue;
    }
    // Angle includes that are not SDL/GL are not layer-checked.
    if (open != '"') continue;
    // A quoted name containing '/' is taken as root-relative; one without '/' is taken as relative
    // to the including file's folder.
    const std::string target = name.find('/') == std::string::npos ? dir + name : name;
    if (!allowed(table, *row, target)) errors.push_back(where + row->folder + " may not include " + target);
  }
  return errors;
}

std::vector<std::string> CheckTree(const Table& table, const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, fs::path>> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // generic_string gives '/' separators, which the table folders and under() expect.
    const std::string rel = it->path().lexically_relative(root).generic_string();
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      const bool top = it.depth() == 0;
      // Hidden folders are pruned at any depth, but `build…` only directly under root, so
      // `core/build` is still checked. The fixtures folder is pruned because it holds lines meant
      // to be refused.
      if (name.starts_with('.') || (top && name.starts_with("build")) || rel == "tests/layers/fixtures")
        it.disable_recursion_pending();
    } else if (it->is_regular_file() && IsSource(it->path())) {
      files.emplace_back(rel, it->path());
    }
  }
  // Sorting by relative path makes the message order independent of directory iteration order.
  std::sort(files.begin(), files.end());
  std::vector<std::string> errors;
  for (const auto& [rel, full] : files) {
    std::ifstream in(full, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::string& e : CheckFile(table, rel, text)) errors.push_back(std::move(e));
  }
  return errors;
}

}  // namespace layers
