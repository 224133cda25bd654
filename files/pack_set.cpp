#include "files/pack_set.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/byte_reader.h"
#include "base/hash.h"
#include "base/sjis.h"
#include "core/debug_log.h"
#include "core/errors.h"
#include "core/game_paths.h"
#include "files/file_types.h"
#include "files/format_keys.h"
#include "files/pack_format.h"
#include "files/pack_stream.h"
#include "files/reset_for_tests.h"
#include "platform/file_read.h"

std::array<uint8_t, 256> g_LengthPermutation = MakeLengthPermutation();
std::vector<std::string> g_PackNames;
uint32_t g_PackCount = 0;
std::array<std::string, 9> g_UpdatePackNames;
uint32_t g_PackEntryTotal = 0;
std::vector<uint32_t> g_PackIndexHash;
std::vector<uint32_t> g_PackIndexPack;
std::vector<uint32_t> g_PackIndexPos;
uint8_t g_PackDuplicateSeen = 0;

namespace {

// Entry count of each registered pack, as its header said when it was registered.
std::vector<uint32_t> g_packEntryCounts;
// The file each registered pack names on disk, resolved once: the names are matched case-insensitively on disk,
// and every lookup and read opens its pack anew.
std::vector<std::string> g_packDiskPaths;
const StartValues kPackStart(FilesStartValues(), g_LengthPermutation, g_PackNames, g_PackCount, g_UpdatePackNames,
                             g_PackEntryTotal, g_PackIndexHash, g_PackIndexPack, g_PackIndexPos, g_PackDuplicateSeen,
                             g_packEntryCounts, g_packDiskPaths);

enum : uint32_t {
  kErrTooManyFolders = 104110,
  kErrFoldersTooDeep = 104111,
  kErrPackVersion = 104120,
  kErrTooManyPacks = 104130,
  kErrTooManyEntries = 104140,
  kErrDuplicateName = 104150,
  kErrPackOpen = 901040,
};

const char kTableDamaged[] = "パックファイルの調査に失敗しました。";

// The message names no pack: the debug log says which one and what is wrong with it, so that a player can tell
// which file (an update pack, say) is bad.
void ReportTableDamaged(const std::string& path, const std::string& whatUtf8) {
  LogEngineLine(FormatUtf8("[%s] cannot be surveyed: %s.", path, Utf8Text{whatUtf8}));
  ShowMessageBox("", kTableDamaged);
}
const char kEngineConfigName[] = "qvbin\\qvcfg.qbn";

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// The file name of a path without folder and extension (Shift-JIS aware).
std::string_view BaseNameWithoutExtension(std::string_view path) {
  size_t slash = SjisFindLast(path, '\\');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = SjisFindLast(name, '.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// "update1" .. "update9" (any case): 1..9; else 0.
int UpdateNumber(std::string_view baseName) {
  if (baseName.size() != 7 || !EqualNoCase(baseName.substr(0, 6), "update")) return 0;
  char d = baseName[6];
  return (d >= '1' && d <= '9') ? d - '0' : 0;
}

// Folder entries in a fixed order (names compared with ASCII letters upper-cased), so that pack numbers do not
// depend on the order in which the file system lists a folder.
bool FolderOrder(const plat::FolderEntry& a, const plat::FolderEntry& b) {
  size_t n = std::min(a.nameSjis.size(), b.nameSjis.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<uint8_t>(a.nameSjis[i]), y = static_cast<uint8_t>(b.nameSjis[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<uint8_t>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<uint8_t>(y - 32);
    if (x != y) return x < y;
  }
  return a.nameSjis.size() < b.nameSjis.size();
}

bool IsUpdatePackPath(const std::string& path) { return UpdateNumber(BaseNameWithoutExtension(path)) != 0; }

// Adds the entries of pack `p` to the index rows starting at `row`. 0, or -1 after a report.
// What the duplicate check needs while the index is built, in a few flat tables made once: no allocation per
// entry, so that a large pack set indexes in time proportional to its entries.
class IndexBuild {
 public:
  explicit IndexBuild(uint32_t rows) {
    nameStart_.assign(size_t{rows} + 1, 0);
    names_.reserve(size_t{rows} * 24);
    nextRow_.assign(rows, -1);
    size_t slots = 16;
    while (slots < size_t{rows} * 2) slots *= 2;
    slots_.assign(slots, HashSlot{});
  }
  // Appends row `row`'s plain name (its bytes are unscrambled in place) and returns it.
  std::string_view AddName(uint32_t row, const uint8_t* scrambled, uint8_t length) {
    const size_t start = names_.size();
    names_.insert(names_.end(), scrambled, scrambled + length);
    UnscramblePackName(reinterpret_cast<uint8_t*>(names_.data() + start), length);
    nameStart_[row + 1] = static_cast<uint32_t>(names_.size());
    return Name(row);
  }
  std::string_view Name(uint32_t row) const {
    return std::string_view(names_.data() + nameStart_[row], nameStart_[row + 1] - nameStart_[row]);
  }
  size_t Home(uint32_t hash) const { return (hash * 0x9E3779B1u) & (slots_.size() - 1); }
  // Asks for a hash's first slot ahead of its use: the slots are spread over more memory than the caches hold.
  void Prefetch(uint32_t hash) const { __builtin_prefetch(&slots_[Home(hash)]); }
  // The slot of a hash: its chain of rows, or the empty slot it would take.
  size_t Slot(uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t i = Home(hash);
    while (slots_[i].head >= 0 && slots_[i].hash != hash) i = (i + 1) & mask;
    return i;
  }
  int32_t& Head(size_t slot) { return slots_[slot].head; }
  int32_t& Next(uint32_t row) { return nextRow_[row]; }
  void Link(size_t slot, uint32_t hash, uint32_t row) {
    nextRow_[row] = slots_[slot].head;
    slots_[slot].head = static_cast<int32_t>(row);
    slots_[slot].hash = hash;
  }

  uint32_t hiddenWithHash[2] = {0, 0};  // hidden rows now carrying hash 0 / 1

 private:
  // Open addressing over the hashes; a hash and its newest row share a cache line.
  struct HashSlot {
    uint32_t hash = 0;
    int32_t head = -1;  // the newest row of the slot's hash, -1 for an empty slot
  };
  std::vector<char> names_;          // every plain name, one after another
  std::vector<uint32_t> nameStart_;  // row r's name is [nameStart_[r], nameStart_[r + 1])
  std::vector<HashSlot> slots_;
  std::vector<int32_t> nextRow_;  // the next older row of the same hash, -1 at the end
};

int IndexPack(uint32_t p, uint32_t& row, IndexBuild& build) {
  const std::string& path = g_PackNames[p];
  PackStream stream;
  if (OpenRegisteredPack(stream, p) != 0) {
    ReportErrorF(kErrPackOpen, true, path);
    return -1;
  }
  uint8_t header[kPackHeaderSize];
  if (!ReadPackStream(stream, header, sizeof header)) {
    const uint64_t size = stream.size;
    ClosePackStream(stream);
    ReportTableDamaged(path, "its header is cut short (the file holds " + std::to_string(size) + " bytes, the header " +
                                 std::to_string(kPackHeaderSize) + ")");
    return -1;
  }
  uint32_t count = GetU32(header + 8);
  uint32_t tableSize = GetU32(header + 12);
  // The table must lie in the file, hold every entry's fixed part, and keep each position within 32 bits; the
  // count must be the one the pack had when it was registered (the rows were counted from it).
  std::string wrong;
  if (count != g_packEntryCounts[p])
    wrong = "it now counts " + std::to_string(count) + " entries, not the " + std::to_string(g_packEntryCounts[p]) +
            " it counted when it was found";
  else if (tableSize > stream.size - kPackHeaderSize || uint64_t{tableSize} + kPackHeaderSize > UINT32_MAX)
    wrong = "its entry table (" + std::to_string(tableSize) + " bytes) runs past the end of the file (" +
            std::to_string(stream.size) + " bytes)";
  else if (uint64_t{count} * kPackEntryFixedSize > tableSize)
    wrong = "its entry table (" + std::to_string(tableSize) + " bytes) is too small for its " + std::to_string(count) +
            " entries";
  if (!wrong.empty()) {
    ClosePackStream(stream);
    ReportTableDamaged(path, wrong);
    return -1;
  }
  std::vector<uint8_t> table(tableSize);
  if (!ReadPackStream(stream, table.data(), tableSize)) {
    ClosePackStream(stream);
    ReportTableDamaged(path, "its entry table cannot be read");
    return -1;
  }
  ClosePackStream(stream);

  const bool isUpdate = IsUpdatePackPath(path);
  // First the rows as the table gives them, then the duplicate check over them in order, looking a few rows ahead.
  const uint32_t first = row;
  ByteReader r(table);
  for (uint32_t e = 0; e < count; ++e) {
    size_t entryStart = r.pos();
    uint32_t hash = 0;
    uint8_t stored = 0;
    const uint8_t* scrambled = nullptr;
    if (!r.U32(hash) || !r.U8(stored)) break;
    uint8_t length = PackNameLength(g_LengthPermutation, stored);
    if (!r.View(length, scrambled) || !r.Skip(kPackEntryTailSize)) break;
    if (EqualNoCase(build.AddName(row, scrambled, length), kEngineConfigName)) g_UsePackFiles = 1;
    g_PackIndexHash[row] = hash;
    g_PackIndexPack[row] = p;
    g_PackIndexPos[row] = static_cast<uint32_t>(kPackHeaderSize + entryStart + kPackNameLengthOffset);
    ++row;
  }
  constexpr uint32_t kAhead = 16;
  for (uint32_t i = first; i < row; ++i) {
    if (i + kAhead < row) build.Prefetch(g_PackIndexHash[i + kAhead]);
    const uint32_t hash = g_PackIndexHash[i];
    const std::string_view plain = build.Name(i);
    // Duplicates: every earlier row with the same hash whose plain name is the same.
    if (hash <= 1 && build.hiddenWithHash[hash] > 0) g_PackDuplicateSeen = 1;
    const size_t slot = build.Slot(hash);
    for (int32_t* link = &build.Head(slot); *link >= 0;) {
      g_PackDuplicateSeen = 1;
      const uint32_t j = static_cast<uint32_t>(*link);
      if (!EqualNoCase(build.Name(j), plain)) {
        link = &build.Next(j);
        continue;
      }
      if (!isUpdate) {
        ReportErrorF(kErrDuplicateName, false, std::string(plain));
        return -1;
      }
      // The update pack's entry hides the earlier one: its hash can no longer match its name.
      uint32_t hidden = g_PackIndexHash[j] == 0 ? 1u : 0u;
      g_PackIndexHash[j] = hidden;
      ++build.hiddenWithHash[hidden];
      *link = build.Next(j);
    }
    build.Link(slot, hash, i);
  }
  if (r.failed()) {
    ReportTableDamaged(path, "entry " + std::to_string(row - first + 1) + " of " + std::to_string(count) +
                                 " runs past the end of the entry table (" + std::to_string(tableSize) + " bytes)");
    return -1;
  }
  return 0;
}

}  // namespace

void BuildLengthPermutation() { g_LengthPermutation = MakeLengthPermutation(); }

int OpenRegisteredPack(PackStream& stream, uint32_t pack) {
  if (pack >= g_PackCount || pack >= g_packDiskPaths.size()) return -1;
  return OpenPackStreamDisk(stream, g_packDiskPaths[pack]);
}

int ReadPackEntryNames(uint32_t pack, std::vector<std::string>& names) {
  names.clear();
  PackStream stream;
  if (OpenRegisteredPack(stream, pack) != 0) return -1;
  uint8_t header[kPackHeaderSize];
  const bool headerRead = ReadPackStream(stream, header, sizeof header);
  const uint32_t count = headerRead ? GetU32(header + 8) : 0;
  const uint32_t tableSize = headerRead ? GetU32(header + 12) : 0;
  if (!headerRead || std::memcmp(header, kPackMagic, 4) != 0 || tableSize > stream.size - kPackHeaderSize ||
      uint64_t{count} * kPackEntryFixedSize > tableSize) {
    ClosePackStream(stream);
    return -1;
  }
  std::vector<uint8_t> table(tableSize);
  const bool tableRead = ReadPackStream(stream, table.data(), tableSize);
  ClosePackStream(stream);
  if (!tableRead) return -1;
  ByteReader r(table);
  names.reserve(count);
  for (uint32_t e = 0; e < count; ++e) {
    uint32_t hash = 0;
    uint8_t stored = 0;
    const uint8_t* scrambled = nullptr;
    const uint8_t length = r.U32(hash) && r.U8(stored) ? PackNameLength(g_LengthPermutation, stored) : 0;
    if (r.failed() || !r.View(length, scrambled) || !r.Skip(kPackEntryTailSize)) {
      names.clear();
      return -1;
    }
    std::string name(reinterpret_cast<const char*>(scrambled), length);
    UnscramblePackName(reinterpret_cast<uint8_t*>(name.data()), length);
    names.push_back(std::move(name));
  }
  return 0;
}

int AddPackFile(const std::string& path) {
  if (g_PackCount >= kMaxPacks) {
    ReportErrorF(kErrTooManyPacks, true, static_cast<int>(kMaxPacks));
    return -1;
  }
  if (g_PackNames.size() <= g_PackCount) g_PackNames.resize(g_PackCount + 1);
  g_PackNames[g_PackCount] = path;
  const std::string diskPath = PackDiskPath(path);
  PackStream stream;
  if (OpenPackStreamDisk(stream, diskPath) != 0) {
    ReportErrorF(kErrPackOpen, true, path);
    return -2;
  }
  uint8_t header[12];
  size_t got = ReadPackStreamSome(stream, header, sizeof header);
  ClosePackStream(stream);
  if (got < 4 || std::memcmp(header, kPackMagic, 4) != 0) {
    // Not a pack: skipped without a message, but noted, so that a file missing later can be traced to it.
    LogEngineLine(FormatUtf8("[%s] is skipped: it is not a pack (%s).", path,
                             Utf8Text{got == 0 ? "it is empty" : "it does not start with the pack magic"}));
    return 0;
  }
  if (got < sizeof header) {
    // The magic is there but the header is cut short.
    ReportTableDamaged(path, "its header is cut short (the file holds " + std::to_string(got) + " bytes)");
    return -1;
  }
  uint32_t version = GetU32(header + 4);
  uint32_t count = GetU32(header + 8);
  if (version < kPackMinVersion) {
    ReportErrorF(kErrPackVersion, true, path);
    return -1;
  }
  // Only a registered pack counts toward the total, so that the index never holds rows that no pack fills.
  if (uint64_t{g_PackEntryTotal} + count > kMaxPackEntries) {
    ReportErrorF(kErrTooManyEntries, true, static_cast<int>(kMaxPackEntries));
    return -1;
  }
  g_PackEntryTotal += count;
  if (g_packEntryCounts.size() <= g_PackCount) g_packEntryCounts.resize(g_PackCount + 1);
  if (g_packDiskPaths.size() <= g_PackCount) g_packDiskPaths.resize(g_PackCount + 1);
  g_packEntryCounts[g_PackCount] = count;
  g_packDiskPaths[g_PackCount] = diskPath;
  ++g_PackCount;
  return 0;
}

int FindPackFiles(uint32_t maxDepth, const std::string& root) {
  std::vector<std::string> folders{root};
  std::vector<uint32_t> depths{1};
  std::vector<plat::FolderEntry> entries;
  for (size_t f = 0; f < folders.size(); ++f) {
    const std::string folder = folders[f];
    const uint32_t depth = depths[f];
    if (!plat::ListFolder(folder, entries)) continue;
    std::sort(entries.begin(), entries.end(), FolderOrder);
    for (const plat::FolderEntry& e : entries) {
      if (e.isFolder) {
        if (depth > maxDepth || !EqualNoCase(e.nameSjis, "pac")) continue;
        if (folders.size() >= kMaxPackFolders) {
          ReportError(kErrTooManyFolders, true);
          return -1;
        }
        if (depth >= kMaxPackFolderDepth) {
          ReportError(kErrFoldersTooDeep, true);
          return -1;
        }
        folders.push_back(folder + "\\" + e.nameSjis);
        depths.push_back(depth + 1);
        continue;
      }
      if (e.nameSjis.size() < 4 || !HasSuffix(e.nameSjis, ".qpf")) continue;
      std::string path = ToLowerSjisCopy(folder + "\\" + e.nameSjis);
      int update = e.nameSjis.size() == 11 ? UpdateNumber(std::string_view(e.nameSjis).substr(0, 7)) : 0;
      if (update != 0) {
        g_UpdatePackNames[update - 1] = path;  // a later find replaces an earlier one
        continue;
      }
      if (AddPackFile(path) != 0) return -1;
    }
  }
  return 0;
}

int LoadPackIndex() {
  g_PackNames.clear();
  g_PackNames.reserve(kMaxPacks);
  g_packEntryCounts.clear();
  g_packDiskPaths.clear();
  g_PackCount = 0;
  g_PackEntryTotal = 0;
  if (!g_HasAttachedData) {
    if (FindPackFiles(1, ".") != 0) return -1;
  } else if (AddPackFile("?") != 0) {
    return -1;
  }
  for (const std::string& update : g_UpdatePackNames)
    if (!update.empty()) AddPackFile(update);  // a failure is reported and does not stop the loading

  g_PackIndexHash.assign(g_PackEntryTotal, 0);
  g_PackIndexPack.assign(g_PackEntryTotal, 0);
  g_PackIndexPos.assign(g_PackEntryTotal, 0);
  IndexBuild build(g_PackEntryTotal);
  uint32_t row = 0;
  for (uint32_t p = 0; p < g_PackCount; ++p)
    if (IndexPack(p, row, build) != 0) return -1;
  if (g_PackEntryTotal > 0) SortPackIndex(0, static_cast<int64_t>(g_PackEntryTotal) - 1);
  return 0;
}

void SwapPackIndexEntries(uint32_t i, uint32_t j) {
  std::swap(g_PackIndexHash[i], g_PackIndexHash[j]);
  std::swap(g_PackIndexPack[i], g_PackIndexPack[j]);
  std::swap(g_PackIndexPos[i], g_PackIndexPos[j]);
}

void SortPackIndex(int64_t first, int64_t last) {
  if (first < 0 || last < first || static_cast<uint64_t>(last) >= g_PackIndexHash.size()) return;
  // Sorted through one array of (hash, row) keys, then the three arrays are rebuilt in that order; rows with
  // equal hashes keep their loading order.
  size_t n = static_cast<size_t>(last - first + 1);
  std::vector<uint64_t> keys(n);
  for (size_t k = 0; k < n; ++k) {
    size_t row = static_cast<size_t>(first) + k;
    keys[k] = uint64_t{g_PackIndexHash[row]} << 32 | static_cast<uint32_t>(k);
  }
  // A stable radix sort on the hash's four bytes: linear in the rows, where a comparison sort would make a large
  // pack set cost more per entry than a small one.
  std::vector<uint64_t> sorted(n);
  for (int shift = 32; shift < 64; shift += 8) {
    std::array<size_t, 257> start{};
    for (uint64_t key : keys) ++start[((key >> shift) & 0xFF) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (uint64_t key : keys) sorted[start[(key >> shift) & 0xFF]++] = key;
    keys.swap(sorted);
  }
  std::vector<uint32_t> pack(n), pos(n);
  for (size_t k = 0; k < n; ++k) {
    size_t from = static_cast<size_t>(first) + static_cast<uint32_t>(keys[k]);
    pack[k] = g_PackIndexPack[from];
    pos[k] = g_PackIndexPos[from];
  }
  for (size_t k = 0; k < n; ++k) {
    size_t to = static_cast<size_t>(first) + k;
    g_PackIndexHash[to] = static_cast<uint32_t>(keys[k] >> 32);
    g_PackIndexPack[to] = pack[k];
    g_PackIndexPos[to] = pos[k];
  }
}

int FindPackEntry(LoadedFile& record, const std::string& name) {
  const uint32_t h = MurmurHash2(name);
  auto range = std::equal_range(g_PackIndexHash.begin(), g_PackIndexHash.end(), h);
  for (auto it = range.first; it != range.second; ++it) {
    const auto row = static_cast<uint32_t>(it - g_PackIndexHash.begin());
    const uint32_t pack = g_PackIndexPack[row];
    PackStream stream;
    if (OpenRegisteredPack(stream, pack) != 0) return -2;
    SeekPackStream(stream, g_PackIndexPos[row]);
    // The length byte, the longest possible name and the type byte, in one read.
    uint8_t buf[1 + 255 + 1];
    size_t got = ReadPackStreamSome(stream, buf, sizeof buf);
    ClosePackStream(stream);
    if (got < 1) continue;
    uint8_t length = PackNameLength(g_LengthPermutation, buf[0]);
    if (got < size_t{length} + 2u || length != name.size()) continue;
    UnscramblePackName(buf + 1, length);
    if (!EqualNoCase(std::string_view(reinterpret_cast<const char*>(buf + 1), length), name)) continue;
    record.type = buf[1 + length];
    record.fieldPosition = uint64_t{g_PackIndexPos[row]} + 1 + length + 1;
    record.packNumber = pack;
    record.indexRow = static_cast<int32_t>(row);
    record.source = kSourcePack;
    return 2;
  }
  return 0;
}

void ResetPackSetForTests() { kPackStart.Restore(); }
