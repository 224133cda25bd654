/*
 * Scans every picture, sound and movie command of the assembled scripts for a file argument that
 * is exactly one text literal, and compares its name with the source folder's files once both are
 * normalized by Key. MissingFileWarnings keeps a set of folder keys, tries each name alone or with
 * each candidate extension from the configuration, and reports a missing one once per kind and
 * key, at its first use in script order. MovieFiles marks the folder files that a movie command
 * names or whose names end like a movie file's.
 */
#include "tools/qvmake/file_references.h"

#include <set>
#include <string_view>
#include <utility>

#include "base/sjis.h"
#include "files/file_types.h"
#include "script/command_defs.h"
#include "tools/qvmake/game_builder.h"

namespace {

enum class Kind { kPicture, kSound, kMovie };

constexpr uint8_t kSlotCg = 1;
constexpr uint8_t kSlotMovie = 70;
constexpr uint8_t kSlotSound = 89;

struct Reference {
  uint8_t slot;
  cmd::TextArg file;
  Kind kind;
  const char* what;
  const char* consequence;
};
// Each entry ties a command code to its file argument, the lookup kind and the words of its
// warning; ForEachNamedFile checks every command against each entry.
const Reference kReferences[] = {
    {kSlotCg, cmd::Text(kSlotCg, "file"), Kind::kPicture, "picture", "the game shows nothing in its place"},
    {kSlotSound, cmd::Text(kSlotSound, "file"), Kind::kSound, "sound", "the game plays nothing"},
    {kSlotMovie, cmd::Text(kSlotMovie, "file"), Kind::kMovie, "movie", "the game plays no movie"},
};

// The text of an argument that is one text literal, read as the engine reads it (\\, \n and \t escaped; a
// backslash before the closing quote stays); false for anything else.
bool LiteralText(const CompiledScript& script, const CompiledArgRecord& arg, std::string& out) {
  const std::vector<uint8_t>& e = script.expressions;
  // The record must lie inside the expression bytes and hold at least a token header; the
  // comparisons are arranged so that offset plus length is never computed.
  if (arg.offset > e.size() || arg.length > e.size() - arg.offset || arg.length < qbn::kTokenHeader) return false;
  const uint8_t* token = e.data() + arg.offset;
  const size_t n = token[1] | (static_cast<size_t>(token[2]) << 8);
  // The argument must be one text token filling the whole record, so an argument with an operator
  // or a variable fails; below 2 the payload could not hold both delimiters.
  if (token[0] != qbn::kTokText || qbn::kTokenHeader + n != arg.length || n < 2) return false;
  const uint8_t* p = token + qbn::kTokenHeader;
  const uint8_t delimiter = p[0];
  out.clear();
  // Decoding stops at the first delimiter and returns the text so far; running out of payload
  // without one returns false.
  for (size_t i = 1; i < n;) {
    uint8_t c = p[i];
    if (c == delimiter) return true;
    // A backslash before the delimiter is kept; otherwise the next byte is read: n and t become
    // newline and tab and any other byte stands for itself, so a doubled backslash gives one. A
    // Shift-JIS lead byte there is copied with its trail byte below and the backslash dropped.
    if (c == '\\' && i + 1 < n && p[i + 1] != delimiter) {
      c = p[++i];
      if (!IsSjisLead(c)) {
        out += c == 'n' ? '\n' : (c == 't' ? '\t' : static_cast<char>(c));
        ++i;
        continue;
      }
    }
    if (IsSjisLead(c)) {
      // A lead byte without a trail byte rejects the whole literal.
      if (i + 1 >= n) return false;
      out += static_cast<char>(c);
      out += static_cast<char>(p[i + 1]);
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
    ++i;
  }
  return false;
}

// A name as the engine resolves it, to compare with the folder's files: '\' and '/' alike, a leading ':' or '/'
// dropped, "." and ".." resolved, letters lower-cased; '/' between folders.
std::string Key(std::string name) {
  ReplaceSjis(name, '\\', '/');
  std::string_view rest = name;
  if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
  if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  // '/' is never the second byte of a Shift-JIS character, so the elements split at every one.
  std::vector<std::string_view> elements;
  // "a/../c.bmp" becomes "c.bmp"; a ".." with nothing before it is dropped, and empty and "."
  // elements vanish, so "A//./B.BMP" gives "a/b.bmp".
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (element == "..") {
      if (!elements.empty()) elements.pop_back();
    } else if (!element.empty() && element != ".") {
      elements.push_back(element);
    }
  }
  std::string key;
  for (std::string_view element : elements) {
    if (!key.empty()) key += '/';
    key += element;
  }
  return ToLowerSjisCopy(key);
}

// Whether the name already ends in one of its kind's extensions (the engine then tries it alone).
bool HasOwnExtension(const std::string& key, Kind kind) {
  // The loop takes each file-type code from bmp to avif for pictures and from wav to opus
  // otherwise; a movie never reaches here, as it is always tried alone.
  const size_t first = kind == Kind::kPicture ? kFileTypeBmp : kFileTypeWav;
  const size_t last = kind == Kind::kPicture ? kFileTypeAvif : kFileTypeOpus;
  for (size_t code = first; code <= last; ++code)
    if (HasSuffix(key, kFileTypeExtensions[code])) return true;
  return false;
}

// The extensions the engine tries, in its order, for a name without one.
std::vector<std::string_view> Candidates(Kind kind, const EngineConfigSpec& config) {
  std::vector<std::string_view> out;
  if (kind == Kind::kPicture) {
    // An order entry of 0 or past the end of its list adds nothing, and a movie gets no
    // candidates.
    for (size_t k = 0; k < 9; ++k)
      if (config.imageOrder[k] >= 1 && config.imageOrder[k] < kImageListExtensions.size())
        out.push_back(kImageListExtensions[config.imageOrder[k]]);
  } else if (kind == Kind::kSound) {
    for (size_t k = 0; k < 3; ++k)
      if (config.soundOrder[k] >= 1 && config.soundOrder[k] < kSoundListExtensions.size())
        out.push_back(kSoundListExtensions[config.soundOrder[k]]);
  }
  return out;
}

// Calls `use` with each literal file name of a picture, sound or movie command, where it is used.
template <typename Use>
void ForEachNamedFile(const AssembledGame& game, Use use) {
  // The index s is passed on so that MissingFileWarnings can find the script's shown name; an
  // empty literal is skipped.
  for (size_t s = 0; s < game.scripts.size(); ++s) {
    const CompiledScript& script = game.scripts[s];
    for (const CompiledCommand& command : script.commands) {
      for (const Reference& ref : kReferences) {
        if (command.code != ref.slot) continue;
        for (const CompiledArgRecord& arg : command.args) {
          std::string name;
          if (arg.id != ref.file.id || !LiteralText(script, arg, name) || name.empty()) continue;
          use(s, command, ref, name);
        }
      }
    }
  }
}

}  // namespace

// The result runs parallel to folderFiles. The endings are compared with the lower-cased key, so
// "INTRO.MP4" counts as a movie.
std::vector<bool> MovieFiles(const AssembledGame& game, const std::vector<std::string>& folderFiles) {
  static constexpr std::string_view kMovieEndings[] = {".mpg", ".mpeg", ".m1v", ".m2v",
                                                       ".mp4", ".webm", ".wmv", ".avi"};
  std::set<std::string> named;
  ForEachNamedFile(game, [&](size_t, const CompiledCommand&, const Reference& ref, const std::string& name) {
    if (ref.kind == Kind::kMovie) named.insert(Key(name));
  });
  std::vector<bool> movies;
  for (const std::string& file : folderFiles) {
    const std::string key = Key(file);
    bool movie = named.count(key) != 0;
    for (std::string_view ending : kMovieEndings) movie = movie || HasSuffix(key, ending);
    movies.push_back(movie);
  }
  return movies;
}

std::vector<std::string> MissingFileWarnings(const AssembledGame& game, const std::vector<std::string>& scriptNames,
                                             const EngineConfigSpec& config,
                                             const std::vector<std::string>& folderFiles) {
  std::set<std::string> files;
  for (const std::string& f : folderFiles) files.insert(Key(f));
  // Keyed by kind and normalized name, so "BG.bmp" and "bg.BMP" warn once, while one name used as
  // a picture and as a sound warns twice.
  std::set<std::pair<Kind, std::string>> told;
  std::vector<std::string> warnings;
  ForEachNamedFile(game, [&](size_t s, const CompiledCommand& command, const Reference& ref, const std::string& name) {
    const std::string key = Key(name);
    const bool alone = ref.kind == Kind::kMovie || HasOwnExtension(key, ref.kind);
    const std::vector<std::string_view> extensions =
        alone ? std::vector<std::string_view>{""} : Candidates(ref.kind, config);
    bool found = false;
    // "bg" with candidates .bmp then .png tries "bg.bmp" and then "bg.png"; with no candidates
    // configured nothing matches, so each name without an extension is reported.
    for (std::string_view extension : extensions) found = found || files.count(key + std::string(extension));
    if (found || !told.insert({ref.kind, key}).second) return;
    std::string shown;
    // Names are Shift-JIS; one that fails to convert is shown as its raw bytes.
    if (!ShiftJisToUtf8(name, shown)) shown = name;
    // A script index past scriptNames is shown as '?'.
    std::string text = (s < scriptNames.size() ? scriptNames[s] : std::string("?")) + ":" +
                       std::to_string(command.line) + ": warning: no " + ref.what + " \"" + shown +
                       "\" in the source folder";
    if (!alone) {
      text += " (tried with";
      for (std::string_view extension : extensions) text += " " + std::string(extension);
      text += ")";
    }
    warnings.push_back(text + ": " + ref.consequence);
  });
  return warnings;
}
