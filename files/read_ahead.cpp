/*
 * Holds the request ring and four groups of decoded pictures, all guarded by g_ReadAheadLock.
 * Scripts push names, and the read-ahead thread peeks at the head, serves it, then pops it, so a
 * request stays queued while it is served. Every lookup case-folds the name with ToLowerSjisCopy
 * and scans all groups. A store refuses a key that any group already holds, so each key appears at
 * most once across the cache. Within a group, entries run oldest first: a refresh moves an entry
 * to the end, and a store into a full group evicts index 0.
 */
#include "files/read_ahead.h"

#include <cstring>
#include <utility>

#include "base/pixel_alloc.h"
#include "base/sjis.h"
#include "core/errors.h"
#include "core/runtime_state.h"
#include "files/reset_for_tests.h"

ReadAheadRing g_ReadAheadRing;
const StartValues kStart(FilesStartValues(), g_ReadAheadRing);
ReadAheadGroup g_ReadAheadCache[kReadAheadGroups];

namespace {

// The entry of `key` in group g, or -1. Under the lock.
int32_t IndexOf(uint32_t g, const std::string& key) {
  // This is a linear scan comparing folded keys, so the caller must pass a key that is already
  // folded.
  const ReadAheadGroup& group = g_ReadAheadCache[g];
  for (int32_t i = 0; i < group.count; ++i)
    if (group.entries[i].key == key) return i;
  return -1;
}

// Pixel blocks come from the pixel-block allocator, whose blocks are freed with FreeZeroed.
void FreeEntry(CachedPicture& entry) {
  FreeZeroed(entry.pixels);
  // The slot is reset so it holds no stale pointer, size or name after the free.
  entry = CachedPicture{};
}

}  // namespace

void ClearReadAheadQueue() {
  ScopedLock lock(g_ReadAheadLock);
  std::memset(g_ReadAheadRing.names, 0, sizeof g_ReadAheadRing.names);
  g_ReadAheadRing.head = g_ReadAheadRing.write = g_ReadAheadRing.count = 0;
}

int PushReadAheadRequest(uint32_t group, const std::string& name, uint8_t kind) {
  // At most 260 characters are accepted, because one byte is kept for the terminator. Names with
  // an embedded NUL are refused, since the slot stores a C string and would cut them short.
  if (group >= kReadAheadGroups || name.size() >= kReadAheadNameSize || name.find('\0') != std::string::npos) return -1;
  ScopedLock lock(g_ReadAheadLock);
  ReadAheadRing& ring = g_ReadAheadRing;
  // A full ring refuses the request instead of overwriting a pending one.
  if (ring.count >= kReadAheadRingSize) return -1;
  const int32_t slot = ring.write;
  std::memcpy(ring.names[slot], name.c_str(), name.size() + 1);
  ring.group[slot] = group;
  ring.kind[slot] = kind;
  // The write index wraps, so slot 1023 is followed by slot 0.
  ring.write = (slot + 1) % kReadAheadRingSize;
  ++ring.count;
  ReadAheadWake().Set();
  return 0;
}

Event& ReadAheadWake() {
  static Event wake;
  return wake;
}

bool PeekReadAheadRequest(std::string& name, uint32_t& group, uint8_t& kind) {
  ScopedLock lock(g_ReadAheadLock);
  const ReadAheadRing& ring = g_ReadAheadRing;
  if (ring.count <= 0) return false;
  // The length is bounded by strnlen, so the copy never reads past the slot.
  name.assign(ring.names[ring.head], strnlen(ring.names[ring.head], kReadAheadNameSize - 1));
  group = ring.group[ring.head];
  kind = ring.kind[ring.head];
  return true;
}

void PopReadAheadRequest() {
  ScopedLock lock(g_ReadAheadLock);
  ReadAheadRing& ring = g_ReadAheadRing;
  ring.head = (ring.head + 1) % kReadAheadRingSize;
  if (ring.count > 0) --ring.count;
}

int32_t PendingReadAheadRequests() {
  ScopedLock lock(g_ReadAheadLock);
  return g_ReadAheadRing.count;
}

int FindCachedFile(LoadedFile& record, const std::string& name) {
  // The name is folded before the lock is taken, keeping the locked section short.
  const std::string key = ToLowerSjisCopy(name);
  ScopedLock lock(g_ReadAheadLock);
  for (uint32_t g = 0; g < kReadAheadGroups; ++g) {
    const int32_t i = IndexOf(g, key);
    if (i < 0) continue;
    record.source = kSourceReadAheadCache;
    record.cacheGroup = g;
    record.cacheIndex = static_cast<uint32_t>(i);
    record.type = static_cast<uint8_t>(g_ReadAheadCache[g].entries[i].type);
    return kSourceReadAheadCache;
  }
  return 0;
}

void RemoveCacheEntry(uint32_t g, int32_t index) {
  if (g >= kReadAheadGroups) return;
  ReadAheadGroup& group = g_ReadAheadCache[g];
  if (index < 0 || index >= group.count) return;
  // The byte total is reduced before FreeEntry zeroes the size.
  group.bytes -= group.entries[index].size;
  FreeEntry(group.entries[index]);
  // Shifting down keeps the oldest-first order, and the vacated last slot is cleared.
  for (int32_t i = index; i + 1 < group.count; ++i) group.entries[i] = std::move(group.entries[i + 1]);
  group.entries[group.count - 1] = CachedPicture{};
}

int RefreshCachedPicture(uint32_t g, const std::string& name) {
  if (g >= kReadAheadGroups) return 1;
  const std::string key = ToLowerSjisCopy(name);
  ScopedLock lock(g_ReadAheadLock);
  ReadAheadGroup& group = g_ReadAheadCache[g];
  const int32_t index = IndexOf(g, key);
  if (index < 0) return 1;
  // With count 5 and index 1, entries 2..4 move down to 1..3 and the found entry goes to 4.
  CachedPicture moved = std::move(group.entries[index]);
  for (int32_t i = index; i + 1 < group.count; ++i) group.entries[i] = std::move(group.entries[i + 1]);
  group.entries[group.count - 1] = std::move(moved);
  return 0;
}

bool PictureIsCached(const std::string& name) {
  const std::string key = ToLowerSjisCopy(name);
  ScopedLock lock(g_ReadAheadLock);
  for (uint32_t g = 0; g < kReadAheadGroups; ++g)
    if (IndexOf(g, key) >= 0) return true;
  return false;
}

int StoreCachedPicture(uint32_t g, CachedPicture picture) {
  if (g >= kReadAheadGroups) {
    FreeEntry(picture);
    return -1;
  }
  picture.key = ToLowerSjisCopy(picture.name);
  ScopedLock lock(g_ReadAheadLock);
  for (uint32_t other = 0; other < kReadAheadGroups; ++other) {
    // A key already held by any group is freed and refused with 1, leaving the cache unchanged.
    if (IndexOf(other, picture.key) >= 0) {
      FreeEntry(picture);
      return 1;
    }
  }
  ReadAheadGroup& group = g_ReadAheadCache[g];
  if (group.count >= kReadAheadGroupEntries) {
    RemoveCacheEntry(g, 0);
    // RemoveCacheEntry leaves the count alone, so the eviction's decrement happens here.
    --group.count;
  }
  group.bytes += picture.size;
  group.entries[group.count++] = std::move(picture);
  return 0;
}

int CopyCachedPicture(const std::string& name, CachedPictureCopy& out) {
  // The output is reset first, so any failure leaves null pixels.
  out = CachedPictureCopy{};
  const std::string key = ToLowerSjisCopy(name);
  int result = 1;
  {
    ScopedLock lock(g_ReadAheadLock);
    for (uint32_t g = 0; g < kReadAheadGroups && result == 1; ++g) {
      const int32_t index = IndexOf(g, key);
      if (index < 0) continue;
      const CachedPicture& entry = g_ReadAheadCache[g].entries[index];
      if (!entry.pixels || entry.size == 0) {
        result = -3;
        break;
      }
      // The copy is taken under the lock, because once the lock is released the thread may evict
      // and free the entry.
      void* copy = AllocUnclearedPrepared(entry.size);
      if (!copy) {
        result = -1;
        break;
      }
      std::memcpy(copy, entry.pixels, entry.size);
      out.pixels = static_cast<uint8_t*>(copy);
      out.width = entry.width;
      out.height = entry.height;
      out.transparent = entry.transparent;
      result = 0;
    }
  }
  // Reported once the lock is left: a dialog must not hold up the lookups and the read-ahead thread.
  if (result == -3) ShowMessageBox("", "あれ？");
  if (result == -1) ReportErrorF(kErrFileNoMemory, true, name);
  return result;
}

void FreeReadAheadCache() {
  ScopedLock lock(g_ReadAheadLock);
  for (ReadAheadGroup& group : g_ReadAheadCache) {
    for (int32_t i = 0; i < group.count; ++i) FreeEntry(group.entries[i]);
    group.count = 0;
    group.bytes = 0;
  }
  ReleasePreparedBlocks();
}
