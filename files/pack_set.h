// The pack-file set: every pack of the game folder and its `pac` folder (or the one pack inside the program
// file's appended data), then the update packs update1.qpf .. update9.qpf, merged into one index of name hashes.
// A later update pack hides an earlier pack's entry of the same name; any other duplicate name is refused. Built
// once at start-up and never changed afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/loaded_file.h"
#include "files/pack_stream.h"

constexpr uint32_t kMaxPacks = 100;
constexpr uint32_t kMaxPackEntries = 200000;
constexpr uint32_t kMaxPackFolders = 1000;
constexpr uint32_t kMaxPackFolderDepth = 32;

// The name-length permutation (built at start-up; it starts out built, so a reader used before the start-up
// sequence still agrees with the writer).
extern std::array<uint8_t, 256> g_LengthPermutation;

extern std::vector<std::string> g_PackNames;  // registered pack paths (Shift-JIS), at most 100
extern uint32_t g_PackCount;
extern std::array<std::string, 9> g_UpdatePackNames;  // update1.qpf .. update9.qpf found by the folder walk
extern uint32_t g_PackEntryTotal;                     // rows of the merged index
// The merged index, sorted by hash: name hash, pack number, position of the entry's stored length byte.
extern std::vector<uint32_t> g_PackIndexHash;
extern std::vector<uint32_t> g_PackIndexPack;
extern std::vector<uint32_t> g_PackIndexPos;
extern uint8_t g_PackDuplicateSeen;  // 1 once two rows shared a hash

void BuildLengthPermutation();

// The folder walk from `root` (breadth first; folders named "pac" down to `maxDepth`). 0, or -1 after a report.
int FindPackFiles(uint32_t maxDepth, const std::string& root);
// 0 registered (or not a pack at all), -1 refused after a report, -2 cannot be opened.
int AddPackFile(const std::string& path);
// Builds the whole set; 0, or -1 after a report.
int LoadPackIndex();
// Finds a name (Shift-JIS, as the lookup passes it) in the merged index: 2 found (the record's pack fields and
// source are set), 0 not found, -2 the pack of a candidate row cannot be opened.
int FindPackEntry(LoadedFile& record, const std::string& name);
// Opens registered pack `pack`; 0, or -1 when it cannot be opened. Registered names are relative to the game
// folder, so they name the same file whether or not the program folder is put before them.
int OpenRegisteredPack(PackStream& stream, uint32_t pack);
// The plain names of registered pack `pack`'s entries, in table order, through the same checked walk as the index.
// 0, or -1 (nothing reported) when the pack cannot be opened or its header or an entry does not fit the file.
int ReadPackEntryNames(uint32_t pack, std::vector<std::string>& names);
// Sorts index rows [first, last] by hash, moving the three arrays together.
void SortPackIndex(int64_t first, int64_t last);
void SwapPackIndexEntries(uint32_t i, uint32_t j);

// Forgets the whole set (tests).
void ResetPackSetForTests();
