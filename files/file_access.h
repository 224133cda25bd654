// The one entry by which every data file is opened: LoadFile finds a name in four sources (the read-ahead cache,
// the files of the script-compiler link, the pack-file set and the loose files of the game folder), in an order
// set by the pack mode, and reads the whole file into memory. LocateFile is the same search without reading.
#pragma once

#include <cstdint>
#include <string>

#include "files/loaded_file.h"

// Bytes of the compiled engine configuration (qvbin\qvcfg.qbn) that choose the search order. LoadEngineConfig
// stores the low byte of the configuration's u32 at offset 76 in g_AlwaysSearchPacks and that at offset 80 in
// g_PacksNotFirst.
extern uint8_t g_AlwaysSearchPacks;
extern uint8_t g_PacksNotFirst;

// One file received from the script compiler (debug mode): the script-compiler link fills this table at start-up
// with pointers into its own copy of the files, which lives for the whole run.
struct CompilerLinkFile {
  const char* name = nullptr;  // Shift-JIS, NUL-terminated
  uint32_t size = 0;
  const uint8_t* data = nullptr;
};
extern CompilerLinkFile* g_LinkFiles;
extern uint32_t g_LinkFileCount;

// Whether the packs are searched before the loose files (order P) rather than after them (order D).
bool PacksSearchedFirst();

// Reads a file. locate 1: search the sources first; locate 0: the record's source fields were filled by
// LocateFile. report 1: a failed search is reported (fatal). `reported`, when given, tells whether a failure was
// reported as an engine error (a loose file's failed read shows only a message box). Holds g_FileOpenLock
// throughout.
LoadResult LoadFile(LoadedFile& record, const std::string& name, int report, int locate, bool* reported = nullptr);
// The search alone (no lock, no read): the source kind 1..4, 0 when the name is nowhere, or a locator's negative
// result. With `typeFlag` a loose file gets its type from its extension.
int LocateFile(LoadedFile& record, const std::string& name, int typeFlag);
// The same search past the read-ahead cache: for a cached picture that was evicted between its lookup and its take.
int LocateFileSkippingCache(LoadedFile& record, const std::string& name, int typeFlag);

// Locators: each returns its source kind when it has the name, else 0.
int FindCompilerLinkFile(LoadedFile& record, const std::string& name);
// 1 when the path exists and is not a folder (the caller sets the source).
int FindDiskFile(const std::string& name);
// Copies a compiler-link file out of memory; kLoadCopyFailed after reporting 104030.
LoadResult ReadCompilerLinkFile(LoadedFile& record, const std::string& name);
