/*
 * Finds a named data file among the read-ahead cache, the compiler-link table, the pack set and
 * the game folder, then reads it with the reader of its source. LocateIn clears the record's
 * source and type and asks each locator in turn, stopping at the first non-zero answer. The pack
 * mode decides whether the packs or the folder come first. LoadFile locates the name under
 * g_FileOpenLock unless the record was already located, then dispatches on the record's source.
 * Folder and pack reads go to the I/O thread, and link files are copied here.
 */
#include "files/file_access.h"

#include <cstring>

#include "core/errors.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "files/file_io_thread.h"
#include "files/file_types.h"
#include "files/pack_set.h"
#include "files/read_ahead.h"
#include "files/reset_for_tests.h"
#include "platform/file_read.h"

uint8_t g_AlwaysSearchPacks = 0;
uint8_t g_PacksNotFirst = 0;
CompilerLinkFile* g_LinkFiles = nullptr;
uint32_t g_LinkFileCount = 0;
const StartValues kStart(FilesStartValues(), g_AlwaysSearchPacks, g_PacksNotFirst, g_LinkFiles, g_LinkFileCount);

namespace {

constexpr uint32_t kErrPackOpen = 901040;

// Only ASCII letters are folded, and the stored name must end exactly where the key ends: "a.PNG"
// matches "a.png", but "a.png2" does not.
bool EqualNoCase(const char* a, const std::string& b) {
  size_t n = b.size();
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x == '\0') return false;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return a[n] == '\0';
}

int FindOnDisk(LoadedFile& record, const std::string& name) {
  if (FindDiskFile(name) != 1) return 0;
  record.source = kSourceDisk;
  return kSourceDisk;
}

}  // namespace

bool PacksSearchedFirst() {
  // Attached data forces the packs first. In pack modes 0 and 1 a zero configuration byte means
  // packs first, and any other mode searches the folder first.
  if (g_HasAttachedData == 1) return true;
  if (g_UsePackFiles == 0) return g_AlwaysSearchPacks == 0;
  if (g_UsePackFiles == 1) return g_PacksNotFirst == 0;
  return false;
}

int FindCompilerLinkFile(LoadedFile& record, const std::string& name) {
  for (uint32_t i = 0; i < g_LinkFileCount; ++i) {
    // A row without a name is skipped. The first match wins, and its index is kept for
    // ReadCompilerLinkFile.
    if (!g_LinkFiles[i].name || !EqualNoCase(g_LinkFiles[i].name, name)) continue;
    record.source = kSourceCompilerLink;
    record.linkIndex = i;
    return kSourceCompilerLink;
  }
  return 0;
}

int FindDiskFile(const std::string& name) { return plat::PathKind(name) == 1 ? 1 : 0; }

namespace {

int LocateIn(LoadedFile& record, const std::string& name, int typeFlag, bool cache) {
  record.source = kSourceNone;
  record.type = 0;
  // Only 0 moves on to the next source, so a negative locator result ends the search and is
  // returned unchanged.
  int r = cache ? FindCachedFile(record, name) : 0;
  if (r == 0) r = FindCompilerLinkFile(record, name);
  if (r == 0) {
    if (PacksSearchedFirst()) {
      r = FindPackEntry(record, name);
      if (r == 0) r = FindOnDisk(record, name);
    } else {
      r = FindOnDisk(record, name);
      if (r == 0) r = FindPackEntry(record, name);
    }
  }
  // Only a folder hit takes its type from the extension here; any other hit keeps whatever type
  // its locator left.
  if (r == kSourceDisk && typeFlag) record.type = GetFileTypeByExtension(name);
  return r;
}

}  // namespace

int LocateFile(LoadedFile& record, const std::string& name, int typeFlag) {
  return LocateIn(record, name, typeFlag, true);
}

int LocateFileSkippingCache(LoadedFile& record, const std::string& name, int typeFlag) {
  return LocateIn(record, name, typeFlag, false);
}

LoadResult ReadCompilerLinkFile(LoadedFile& record, const std::string& name) {
  record.data.reset();
  record.size = 0;
  // An index past the current table fails as a copy failure, without touching any row.
  if (record.linkIndex >= g_LinkFileCount) return kLoadCopyFailed;
  const CompilerLinkFile& row = g_LinkFiles[record.linkIndex];
  FileBlock block = AllocFileBlock(row.size);
  if (!block) {
    ReportErrorF(kErrFileNoMemory, true, name);
    return kLoadCopyFailed;
  }
  // An empty entry never passes its data pointer to memcpy.
  if (row.size) std::memcpy(block.get(), row.data, row.size);
  record.data = std::move(block);
  record.size = row.size;
  return kLoadOk;
}

LoadResult LoadFile(LoadedFile& record, const std::string& name, int report, int locate, bool* reported) {
  bool unused = false;
  // engineError refers either to the caller's flag or to a local, so the code below can always
  // write it.
  bool& engineError = reported ? *reported : unused;
  engineError = false;
  ScopedLock lock(g_FileOpenLock);
  if (locate) {
    // A name that does not fit the request slot can be in no source.
    int found = name.size() < kFileJobNameSize ? LocateFile(record, name, 0) : -1;
    if (found <= 0) {
      if (report) {
        // A found value of -2 reports kErrPackOpen. Any other negative value, including the -1
        // given to an over-long name, reports kErrFileRead.
        uint32_t code = found == 0 ? kErrFileMissing : found == -2 ? kErrPackOpen : kErrFileRead;
        ReportErrorF(code, true, name);
        engineError = true;
      }
      return kLoadFailed;
    }
  }
  LoadResult result = kLoadOk;
  switch (record.source) {
    case kSourceDisk: return RequestDiskRead(record, name);
    case kSourcePack: {
      // A pack entry that the I/O thread fails to read is reported there as an engine error.
      bool ran = false;
      result = RequestPackRead(record, name, &ran);
      // ran stays false when the thread had already ended, so that failure is not marked as
      // reported.
      engineError = ran && result != kLoadOk;
      return result;
    }
    case kSourceCompilerLink:
      result = ReadCompilerLinkFile(record, name);
      engineError = result == kLoadCopyFailed;
      return result;
    case kSourceReadAheadCache:
      // A cached image is taken from the cache by its own call, never read here.
      ShowMessageBox("", "キャッシュ読み込みエラーです。");
      return kLoadFailed;
    // A record with any other source, such as an unlocated record passed with locate 0, yields
    // kLoadUnknownSource.
    default: return kLoadUnknownSource;
  }
}
