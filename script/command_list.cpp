/*
 * Parses the compiled command list into a private store and publishes it through the global
 * tables. ParseCommandList copies the file, reads the command count, then reads each command's
 * name and argument count, followed by one name, kind byte and check byte per argument. It then
 * reads the error-number texts and the key table. Any short read reports the file as corrupt and
 * returns -1 before any global is touched. Only after every read succeeds does it move the store
 * into g_store, point each slot's entry at its name and at its run in the shared arrays, and
 * refill the handler table.
 */
#include "script/command_list.h"

#include <cstring>
#include <vector>

#include "base/byte_reader.h"
#include "core/errors.h"
#include "files/file_access.h"
#include "script/command_table.h"
#include "script/script_errors.h"

// The first kCommandSlotCount commands of the list, one per handler slot; written only by a parse
// that fully succeeds.
std::array<CommandListEntry, qbn::kCommandSlotCount> g_CommandList{};
// The number of commands the file declares, which may be larger than the slot count.
uint32_t g_CommandListCount = 0;
std::array<const char*, qbn::kErrnoTextCount> g_ErrnoTexts{};
std::array<uint8_t, qbn::kKeyTableSize> g_KeyTable{};

namespace {

// Used both to load the file and in the corrupt-file report.
const char kListName[] = "qvbin\\qvc.qbn";

// The file's bytes and the per-command name and kind arrays built from it.
struct CommandListStore {
  // Owns the file copy; the name pointers in every published table point into this buffer, so it
  // must outlive them.
  std::vector<uint8_t> bytes;
  std::vector<const char*> names;  // argument names of every command, one run per command
  // Parallel to names: index i of names, kinds and checks describes the same argument.
  std::vector<uint8_t> kinds, checks;
};
// Replaced only after a successful parse, so a corrupt file leaves the previous list in place.
CommandListStore g_store;

// Reports the list as corrupt and yields the -1 that ParseCommandList returns.
int Corrupt() {
  ReportErrorF(kErrCorruptFile, true, kListName);
  return -1;
}

}  // namespace

int ParseCommandList(std::span<const uint8_t> file) {
  CommandListStore store;
  store.bytes.assign(file.begin(), file.end());
  store.bytes.push_back(0);  // an empty file still has a place for "" to point at
  // The reader's length excludes the added zero byte, so that byte is never read as data.
  ByteReader r(store.bytes.data(), store.bytes.size() - 1);
  uint32_t count;
  if (!r.Seek(qbn::kQvcCountOffset) || !r.U32(count) || !r.Seek(qbn::kQvcEntriesOffset)) return Corrupt();
  // Every entry takes at least two bytes (an empty name and its argument count).
  if (count < qbn::kCommandSlotCount || !r.FitsItems(count, 2)) return Corrupt();
  struct Span {
    const char* name;
    uint8_t argCount;
    size_t firstArg;
  };
  // Runs are kept as indexes, not pointers, because store.names may reallocate while it grows.
  std::vector<Span> commands;
  commands.reserve(count);
  for (uint32_t c = 0; c < count; ++c) {
    std::string_view name;
    uint8_t argCount;
    if (!r.CString(name) || !r.U8(argCount)) return Corrupt();
    // firstArg is the number of argument names read so far, so command c's arguments are
    // names[firstArg] up to names[firstArg + argCount - 1].
    commands.push_back({name.data(), argCount, store.names.size()});
    for (uint32_t a = 0; a < argCount; ++a) {
      std::string_view argName;
      uint8_t kind, check;
      if (!r.CString(argName) || !r.U8(kind) || !r.U8(check)) return Corrupt();
      // Only the view's pointer is kept, so the text ends at the NUL that follows it in the file.
      store.names.push_back(argName.data());
      store.kinds.push_back(kind);
      store.checks.push_back(check);
    }
  }
  // Read into locals first, so a failure here still leaves the published tables untouched.
  std::array<const char*, qbn::kErrnoTextCount> errnoTexts{};
  for (auto& t : errnoTexts) {
    std::string_view text;
    if (!r.CString(text)) return Corrupt();
    t = text.data();
  }
  std::array<uint8_t, qbn::kKeyTableSize> keys{};
  if (!r.Bytes(keys.data(), keys.size())) return Corrupt();

  g_store = std::move(store);
  // The pointers were taken into the moved vector's buffer, which the move keeps.
  g_CommandListCount = count;
  // The count check above guarantees commands[slot] exists. Example: a count of 130 fills slots 0
  // to 120, and the other 9 commands get no entry.
  for (int slot = 0; slot < qbn::kCommandSlotCount; ++slot) {
    const Span& s = commands[slot];
    CommandListEntry& e = g_CommandList[slot];
    e.name = s.name;
    e.argCount = s.argCount;
    e.argNames = g_store.names.data() + s.firstArg;
    e.argKinds = g_store.kinds.data() + s.firstArg;
    e.argChecks = g_store.checks.data() + s.firstArg;
  }
  g_ErrnoTexts = errnoTexts;
  g_KeyTable = keys;
  // Runs last, after the list is fully published.
  FillCommandHandlerTable();
  return 0;
}

int LoadCommandList() {
  LoadedFile f;
  // A -1 here comes straight from LoadFile; the parse copies the bytes, so f only has to live
  // through the call.
  if (LoadFile(f, kListName, 1, 1) != 0) return -1;
  return ParseCommandList(std::span<const uint8_t>(f.data.get(), f.size));
}

const char* CommandName(uint32_t code) {
  // A null name also gives ""; before any parse, every entry already holds "" from its default.
  return code < g_CommandList.size() && g_CommandList[code].name ? g_CommandList[code].name : "";
}

const char* CommandArgName(uint32_t code, uint32_t id) {
  // argNames is read only when id is below argCount, so an empty entry (count 0, null pointer)
  // always gives "".
  if (code >= g_CommandList.size() || id >= g_CommandList[code].argCount) return "";
  return g_CommandList[code].argNames[id];
}

// Clears the owning store and every table that points into it, returning each to its default.
void FreeCommandListForTests() {
  g_store = CommandListStore{};
  g_CommandList = {};
  g_CommandListCount = 0;
  g_ErrnoTexts = {};
  g_KeyTable = {};
}
