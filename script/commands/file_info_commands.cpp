// The file query command (slot 21): whether a folder or a game file exists (game files also through the extension
// lookup, so a name without its extension is found in the packs and the loose files), a file's size, and the
// program associated with it.
#include <optional>
#include <string>

#include "base/sjis.h"
#include "files/file_lookup.h"
#include "platform/file_association.h"
#include "platform/file_read.h"
#include "platform/folders.h"
#include "platform/text_convert.h"
#include "script/arguments.h"
#include "script/command_table.h"
#include "script/flow_support.h"
#include "script/variables.h"

namespace {

constexpr uint8_t kSlotFileInfo = 21;

constexpr cmd::TextArg kFolder = cmd::Text(kSlotFileInfo, "folder");
constexpr cmd::TextArg kFile = cmd::Text(kSlotFileInfo, "file");
constexpr cmd::TextArg kImage = cmd::Text(kSlotFileInfo, "image");
constexpr cmd::TextArg kThird = cmd::Text(kSlotFileInfo, "third");
constexpr cmd::NumberArg kExists = cmd::Number(kSlotFileInfo, "exists");
constexpr cmd::NumberArg kSize = cmd::Number(kSlotFileInfo, "size");
constexpr cmd::NumberArg kProgram = cmd::Number(kSlotFileInfo, "program");
constexpr cmd::RawArg kVar = cmd::Raw(kSlotFileInfo, "var");

enum class Kind { kNone, kFolder, kFile, kImage, kThird };

// A file's size on disk in bytes; 0 for a folder or when there is nothing of that name.
int64_t DiskFileSize(const std::string& name) {
  if (plat::PathKind(name) != 1) return 0;
  plat::ReadOnlyFile f;
  return f.Open(name) ? static_cast<int64_t>(f.Size()) : 0;
}

// The program the desktop opens a file on disk with, in Shift-JIS; empty when there is none (or its path cannot
// be written in Shift-JIS).
std::string AssociatedProgramOf(const std::string& name) {
  if (plat::PathKind(name) != 1) return {};
  const std::optional<std::string> disk = plat::ToDiskPath(name);
  if (!disk) return {};
  return plat::Utf8ToSjis(plat::AssociatedProgram(*disk)).value_or(std::string());
}

int32_t CmdFileInfo() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotFileInfo, args) != 0) return -1;
  // The last of the four names given decides.
  Kind kind = Kind::kNone;
  std::string name;
  const struct {
    cmd::TextArg arg;
    Kind kind;
  } kNames[] = {{kFolder, Kind::kFolder}, {kFile, Kind::kFile}, {kImage, Kind::kImage}, {kThird, Kind::kThird}};
  for (const auto& n : kNames)
    if (args.Given(n.arg)) {
      kind = n.kind;
      name = args.Text(n.arg);
    }
  ToLowerSjis(name);
  if (!args.Given(kExists) && !args.Given(kSize) && !args.Given(kProgram)) return 0;
  if (!args.Given(kVar)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kVar, id, element)) return -1;

  if (args.Given(kExists)) {
    int64_t found = 0;
    if (kind == Kind::kFolder) {
      found = IsDirectoryPath(name);
    } else if (kind != Kind::kNone) {
      // The sound list for a file, the image list for an image, the name as given for the third kind.
      const int list = kind == Kind::kFile ? kLookupSound : kind == Kind::kImage ? kLookupImage : kLookupAsIs;
      LoadedFile record;
      std::string foundName, lookupName = name;
      found = ResolveFileExtension(record, foundName, lookupName, list) == kLookupFound ? 1 : 0;
    }
    return AfterStore(StoreVariableNumber(id, element, found));
  }
  if (args.Given(kSize))
    return AfterStore(StoreVariableNumber(id, element, kind == Kind::kFile ? DiskFileSize(name) : 0));
  const ScriptVariable* v = Variable(id);
  if (kind == Kind::kFolder && v && v->mType != qbn::kTypeString)
    return AfterStore(StoreVariableNumber(id, element, 0));
  const std::string program = kind == Kind::kFolder || kind == Kind::kNone ? std::string() : AssociatedProgramOf(name);
  return AfterStore(StoreVariableString(id, element, program.data(), static_cast<uint32_t>(program.size())));
}

const CommandTableRow kRows[] = {
    {kSlotFileInfo, CmdFileInfo, "CmdFileInfo"},
};

}  // namespace

std::span<const CommandTableRow> FileInfoCommandRows() { return kRows; }
