// The read-ahead ring and cache: scripts queue image names in a ring of 1,024 requests; the read-ahead thread
// (graphics/read_ahead_thread.h, which can decode) serves them and keeps the decoded pictures in four groups of at
// most 128, oldest first. The file lookup finds a cached picture here first (source 4), and the image loading
// copies it out instead of reading and decoding the file again.
//
// g_ReadAheadLock guards the ring and the cache. It is never held while g_FileOpenLock or g_DecodeLock is taken;
// the one nesting is the other way round: LoadFile holds g_FileOpenLock while the lookup takes g_ReadAheadLock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/loaded_file.h"
#include "platform/sync.h"

constexpr int kReadAheadRingSize = 1024;
constexpr int kReadAheadGroups = 4;
constexpr int kReadAheadGroupEntries = 128;
constexpr size_t kReadAheadNameSize = 261;  // a ring name, terminator included

struct ReadAheadRing {
  char names[kReadAheadRingSize][kReadAheadNameSize] = {};
  uint32_t group[kReadAheadRingSize] = {};
  uint8_t kind[kReadAheadRingSize] = {};
  int32_t head = 0;   // next slot to serve
  int32_t write = 0;  // next slot to fill
  int32_t count = 0;  // pending requests
};
extern ReadAheadRing g_ReadAheadRing;

// One cached picture. `pixels` is a block of the pixel-block allocator (B, G, R, A rows with one spare row),
// owned by the cache.
struct CachedPicture {
  std::string name;  // the found name, with its extension
  std::string key;   // the name case-folded, for the lookups
  uint8_t* pixels = nullptr;
  uint32_t size = 0;  // bytes of the block
  uint32_t type = 0;  // FileTypeCode
  uint32_t width = 0, height = 0;
  uint8_t transparent = 0;
};

struct ReadAheadGroup {
  CachedPicture entries[kReadAheadGroupEntries];  // oldest first
  int32_t count = 0;
  uint64_t bytes = 0;  // total of the entries' sizes
};
extern ReadAheadGroup g_ReadAheadCache[kReadAheadGroups];

// Empties the ring (start-up does it before the thread starts).
void ClearReadAheadQueue();
// Queues one request: 0, or -1 when the ring is full, the group is outside 0..3 or the name does not fit.
int PushReadAheadRequest(uint32_t group, const std::string& name, uint8_t kind);
// The head request, copied out under the lock: true when one is pending.
bool PeekReadAheadRequest(std::string& name, uint32_t& group, uint8_t& kind);
// Drops the head request (after it was served).
void PopReadAheadRequest();
// Set when a request is queued (and at shutdown): the read-ahead thread sleeps on it while the ring is empty.
Event& ReadAheadWake();
int32_t PendingReadAheadRequests();

// The locator of the cache: 4 (source, group, index and type set) when a group holds the name (Shift-JIS case
// fold), else 0.
int FindCachedFile(LoadedFile& record, const std::string& name);
// Removes entry `index` of group `group`, freeing its block and shifting the later entries down; the group's count
// is left to the caller. Call under g_ReadAheadLock.
void RemoveCacheEntry(uint32_t group, int32_t index);

// Moves the entry of `name` in `group` to the newest place: 0, or 1 when the group does not hold the name.
int RefreshCachedPicture(uint32_t group, const std::string& name);
// Whether any group holds the name.
bool PictureIsCached(const std::string& name);
// Stores a decoded picture as the newest entry of `group` (its block passes to the cache), evicting the group's
// oldest when it holds 128. A name already cached anywhere is not stored again: the block is freed and the result
// is 1. 0 stored, -1 a group outside 0..3 (the block is freed).
int StoreCachedPicture(uint32_t group, CachedPicture picture);

// A copy of a cached picture for a layer.
struct CachedPictureCopy {
  uint8_t* pixels = nullptr;  // a new block of the pixel-block allocator, the caller's
  uint32_t width = 0, height = 0;
  uint8_t transparent = 0;
};
// Finds `name` again under the lock and copies its picture: 0 copied; 1 no longer cached (evicted since the
// lookup: the caller reads the file as usual); -1 no memory (104030 reported, fatal, with the name); -3 the entry
// has no pixels ("あれ？" shown).
int CopyCachedPicture(const std::string& name, CachedPictureCopy& out);

// Frees every entry of every group (shutdown).
void FreeReadAheadCache();
