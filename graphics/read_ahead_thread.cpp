#include "graphics/read_ahead_thread.h"

#include <thread>

#include "base/pixel_alloc.h"
#include "core/debug_log.h"
#include "core/errors.h"
#include "core/runtime_state.h"
#include "files/file_access.h"
#include "files/file_lookup.h"
#include "files/read_ahead.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/image_decode.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "platform/clock.h"
#include "platform/text_convert.h"

namespace {

std::thread g_readAheadThread;

// An empty ring sleeps until a request comes (a push and the stop both wake it; it looks at the abort flag now and
// then all the same); between requests the thread pauses briefly, so that reading ahead never crowds out the
// frame's own loads.
constexpr int64_t kIdleLookMs = 2000;
constexpr uint32_t kItemPauseMs = 3;

// Sleeps in short steps, so that shutdown does not wait out a whole pause.
void PauseUnlessAborted(uint32_t ms) {
  while (ms > 0 && !AbortRequested()) {
    const uint32_t step = ms < 5 ? ms : 5;
    plat::SleepMs(step);
    ms -= step;
  }
}

}  // namespace

void StartReadAheadThread() {
  if (g_readAheadThread.joinable()) return;
  ClearReadAheadQueue();
  g_readAheadThread = std::thread(ReadAheadThreadMain);
}

void StopReadAheadThread() {
  if (g_readAheadThread.joinable()) {
    SetAbortAll();
    ReadAheadWake().Set();
    g_readAheadThread.join();
  }
  FreeReadAheadCache();
}

int ReadAheadThreadMain() {
  SetThreadFloatMode();
  {
    ScopedLock lock(g_MainLock);
    g_ReadAheadThreadState = 0;
  }
  ServiceReadAheadQueue();
  {
    ScopedLock lock(g_MainLock);
    g_ReadAheadThreadState = 9;
  }
  return 0;
}

void ServiceReadAheadQueue() {
  std::string name;
  uint32_t group = 0;
  uint8_t kind = 0;
  while (!AbortRequested()) {
    if (!PeekReadAheadRequest(name, group, kind)) {
      ReadAheadWake().Wait(kIdleLookMs);
      continue;
    }
    PreloadOneFile(group, name, kind);
    PopReadAheadRequest();
    PauseUnlessAborted(kItemPauseMs);
  }
}

int PreloadOneFile(uint32_t group, const std::string& name, int kind) {
  if (group >= kReadAheadGroups) return -1;
  LoadedFile record;
  std::string found;
  std::string lookupName = name;
  const LookupResult looked = ResolveFileExtension(record, found, lookupName, kind);
  if (looked == kLookupFailed) return -1;
  if (looked == kLookupNotFound) return 1;
  if (record.source == kSourceReadAheadCache) {
    // Already cached: a repeat in the same group only moves to the newest place; in another group it stays.
    if (record.cacheGroup == group) RefreshCachedPicture(group, found);
    return 0;
  }
  if (LoadFile(record, found, 1, 0) != kLoadOk) return -1;
  LayerRecord* scratch = AllocLayerRecord();
  if (!scratch) return 1;
  const ImageRequestResult decoded = RequestImageDecode(found, record, scratch, record.type);
  int result = -1;
  if (decoded.result == 0 && scratch->mOwnedBlock) {
    CachedPicture picture;
    picture.name = found;
    picture.width = static_cast<uint32_t>(scratch->mWidth);
    picture.height = static_cast<uint32_t>(scratch->mHeight);
    picture.size = static_cast<uint32_t>(PixelBlockBytes(scratch->mWidth, scratch->mHeight, true));
    picture.type = record.type;
    picture.transparent = scratch->mTransparent;
    picture.pixels = scratch->mOwnedBlock;
    // The block now belongs to the cache.
    if (scratch->mPixels == scratch->mOwnedBlock) scratch->mPixels = nullptr;
    if (scratch->mProcessedBlock == scratch->mOwnedBlock) scratch->mProcessedBlock = nullptr;
    scratch->mOwnedBlock = nullptr;
    const size_t bytes = picture.size;
    result = StoreCachedPicture(group, std::move(picture)) >= 0 ? 0 : -1;
    // The picture will be copied out when it is shown: its block is made ready now, while this thread has time.
    if (result == 0) PrepareUnclearedBlock(bytes);
  } else {
    LogEngineLine("read-ahead: " + plat::SjisToUtf8(found) + " was not decoded; request dropped");
  }
  DestroyLayerRecord(scratch);
  return result;
}

int TakeCachedFile(LoadedFile&, const std::string& name, LayerRecord& layer) {
  CachedPictureCopy copy;
  const int r = CopyCachedPicture(name, copy);
  if (r != 0) return r;
  AttachDecodedPixels(layer, copy.pixels, static_cast<int32_t>(copy.width), static_cast<int32_t>(copy.height));
  layer.mTransparent = copy.transparent;
  return 0;
}
