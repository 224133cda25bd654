#include "files/file_io_thread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "base/sjis.h"
#include "core/entries.h"
#include "core/errors.h"
#include "core/runtime_state.h"
#include "files/pack_read.h"
#include "platform/file_read.h"

char g_FileJobName[kFileJobNameSize];
LoadedFile* g_FileJobRecord = nullptr;
uint32_t g_FileJobKind = 0;
int32_t g_FileJobResult = 0;
HandOverEvent g_FileJobEvent(false);
HandOverEvent g_FileJobTakenEvent(false);
HandOverEvent g_FileJobDoneEvent(true);

namespace {

std::thread g_ioThread;
std::atomic<bool> g_ioAlive{false};
// How long a requester polls for the end of a read by a thread that was awake: reads take from a few microseconds
// to a millisecond or so.
constexpr std::chrono::microseconds kRequesterSpin{1000};

LoadResult HandOver(LoadedFile& record, const std::string& name, uint32_t kind, bool* ran) {
  if (ran) *ran = false;
  if (!g_ioAlive.load()) return kLoadFailed;
  // An over-long name is refused, never cut to another file's name.
  if (!CopyTextBounded(g_FileJobName, sizeof g_FileJobName, name)) return kLoadFailed;
  g_FileJobRecord = &record;
  g_FileJobKind = kind;
  g_FileJobResult = -1;
  const bool woken = g_FileJobEvent.Set();
  if (ran) *ran = true;
  // The thread sets both events before it ends, so neither wait outlives it. A thread that was awake often
  // answers while the requester polls; one that had to be woken may be queued on this very processor, so the
  // requester sleeps at once and makes room for it.
  const auto spin = woken ? std::chrono::microseconds(0) : kRequesterSpin;
  g_FileJobTakenEvent.Wait(spin);
  g_FileJobDoneEvent.Wait(spin);
  g_FileJobRecord = nullptr;
  return g_FileJobResult == 0 ? kLoadOk : kLoadFailed;
}

}  // namespace

void FileIoThreadMain() {
  SetThreadFloatMode();
  bool wokeRequester = false;
  for (;;) {
    g_ThreadIdle[2] = 1;
    // The next request may follow at once, unless the requester had to be woken: then it runs only once this
    // thread lets go of the processor.
    g_FileJobEvent.Wait(wokeRequester ? std::chrono::microseconds(0) : HandOverEvent::kSpin);
    g_ThreadIdle[2] = 0;
    g_FileJobDoneEvent.Reset();
    g_FileJobTakenEvent.Set();
    if (AbortRequested()) break;
    int result = -1;
    if (g_FileJobRecord) {
      if (g_FileJobKind == 1)
        result = ReadDiskFile(*g_FileJobRecord, g_FileJobName);
      else if (g_FileJobKind == 2)
        result = ReadPackEntry(*g_FileJobRecord, g_FileJobName);
    }
    g_FileJobResult = result;
    if (result != 0) {
      SetAbortAll();
      break;
    }
    wokeRequester = g_FileJobDoneEvent.Set();
  }
  // From now on requests fail at once; a requester still waiting is released.
  g_ioAlive.store(false);
  g_ThreadIdle[2] = 1;
  g_FileJobTakenEvent.Set();
  g_FileJobDoneEvent.Set();
  // The image decode thread's requesters look again too; each of them returns only once its own job is over.
  WakeImageDecodeRequestersEntry();
}

void StartFileIoThread() {
  if (g_ioThread.joinable()) return;
  g_FileJobEvent.Reset();
  g_FileJobTakenEvent.Reset();
  g_FileJobDoneEvent.Set();
  g_ioAlive.store(true);
  g_ioThread = std::thread(FileIoThreadMain);
}

void StopFileIoThread() {
  if (!g_ioThread.joinable()) return;
  SetAbortAll();
  g_FileJobEvent.Set();
  g_ioThread.join();
}

bool FileIoThreadAlive() { return g_ioAlive.load(); }

LoadResult RequestDiskRead(LoadedFile& record, const std::string& name) { return HandOver(record, name, 1, nullptr); }
LoadResult RequestPackRead(LoadedFile& record, const std::string& name, bool* ran) {
  return HandOver(record, name, 2, ran);
}

int ReadDiskFile(LoadedFile& record, const std::string& name) {
  record.data.reset();
  record.size = 0;
  plat::ReadOnlyFile file;
  if (!file.Open(name)) {
    ShowMessageBox("", "%s ファイルを読み込めませんでした。", name);
    return -3;
  }
  const uint64_t length = file.Size();
  // A file the 32-bit size cannot describe cannot be held either. The read fills every byte, or the block is
  // dropped, so it is not cleared first.
  FileBlock block = length <= UINT32_MAX ? AllocFileBlockUncleared(length) : nullptr;
  if (!block) {
    ShowMessageBox("", "メモリ不足のためファイルを読み込めませんでした。");
    return -3;
  }
  if (file.Read(block.get(), static_cast<size_t>(length)) != length) {
    ShowMessageBox("", "%s read Error.", name);
    return -3;
  }
  record.data = std::move(block);
  record.size = static_cast<uint32_t>(length);
  return 0;
}
