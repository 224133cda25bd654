#include "sound/sound_thread.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "core/errors.h"
#include "core/frame_state.h"
#include "core/runtime_state.h"
#include "core/window_record.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/end_signals.h"
#include "platform/sync.h"
#include "plugins/movie_player.h"
#include "script/engine_config.h"
#include "sound/reset_for_tests.h"
#include "sound/sound_channel.h"
#include "sound/sound_ring.h"
#include "sound/sound_state.h"

uint32_t g_SoundStartLimitMs = 30000;
const StartValues kStart(SoundStartValues(), g_SoundStartLimitMs);

namespace {

std::thread g_soundThread;
std::atomic<bool> g_soundOpening{false};  // the thread is inside the device open

const char* OpenErrorText(int32_t error, uint8_t mode) {
  switch (error) {
    case plat::kSoundErrAllocated:
      return "サウンドリソースが使用中でした。他の音楽プレーヤー等、起動、常駐しているソフトがあれば終了させてください"
             "。";
    case plat::kSoundErrNoDriver:
      return mode == 2 ? "利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要"
                         "があります。"
                       : "サウンド機能が無効になっています。アプリケーション終了までサウンドは出力されません。";
    case plat::kSoundErrOutOfMemory: return "メモリ不足です。";
    case plat::kSoundErrInvalidParam: return "無効なパラメータです。";
    case plat::kSoundErrNoAggregation: return "このオブジェクトは集合体をサポートしません。";
    default: return nullptr;
  }
}

// Wakes the start-up's wait for the sound thread's first state.
WakeFlag g_soundStateSet;
// How often the start-up's wait looks at the abort flag.
constexpr int64_t kAbortLookMs = 100;

void SetThreadState(uint8_t state) {
  {
    ScopedLock lock(g_MainLock);
    g_SoundThreadState.store(state, std::memory_order_release);
  }
  g_soundStateSet.Set();
}

void RunSoundLoop() {
  while (!AbortRequested()) {
    bool pending, audible;
    {
      ScopedLock lock(g_MainLock);
      pending = g_SoundRing && g_SoundRing->read != g_SoundRing->write;
      ObjectNode* root = SoundRoot();
      audible = root && AnyAudibleSound(root->mFirstChild);
    }
    // A queued command wakes the wait at once. With nothing to hear, a tick only follows the window's activity for
    // the mute, which every tick applies before its commands anyway: a still game then wakes this thread once a
    // second.
    WaitForSoundWork(pending ? 3 : (audible ? 20 : 1000));
    RunSoundTick();
  }
}

// The thread ends with the program: the device is not held for a period of its output.
void ReleaseSoundOutput() {
  ScopedLock lock(g_MainLock);
  SetMovieSoundOutput(nullptr);
  if (g_SoundDevice) g_SoundDevice->LeaveToProgramEnd();
  g_SoundDevice.reset();
}

void SoundThreadMain() {
  SetThreadFloatMode();
  OpenSoundOutput();
  g_soundOpening.store(false);
  SetThreadState(0);
  RunSoundLoop();
  StopAllSounds();
  ReleaseSoundOutput();
  SetThreadState(1);
}

// The tree pause rule: held, or inactive while sound must not run in the background, mutes the whole tree.
void ApplyTreePause(ObjectNode* first) {
  bool held = g_InactivePause.load() != 0;
  bool active = !g_Windows[0] || g_Windows[0]->mActive != 0;
  bool muted = g_SoundMuted.load() != 0;
  // A script may change the switch meanwhile: one look decides the tick.
  const bool runInactive = g_RunWhenInactive.load() != 0;
  bool mute = held || (!runInactive && !active);
  if (mute) {
    if (!muted || (held && !runInactive)) {
      g_SoundMuted.store(1);
      SetSoundTreePause(first, 1);
    }
  } else if (muted) {
    g_SoundMuted.store(0);
    SetSoundTreePause(first, 0);
  }
}

}  // namespace

void OpenSoundOutput() {
  if (!g_SoundMode) return;
  int32_t error = 0;
  std::unique_ptr<plat::SoundDevice> device = plat::GetBackend().OpenSoundDevice(error);
  g_SoundCreateTried.store(1);
  uint8_t mode = g_SoundMode;
  if (device) {
    ScopedLock lock(g_MainLock);
    g_SoundDevice = std::move(device);
    SetMovieSoundOutput(&g_SoundDevice->mixer());
    g_SoundMode = 1;
    return;
  }
  g_SoundMode = 0;
  // The program runs on without sound; an open given up on the way out needs no message.
  if (AbortRequested()) return;
  if (const char* text = OpenErrorText(error, mode)) ShowMessageBox("サウンド初期化エラー", text);
}

int StartSound() {
  if (InitSoundCommandRing() != 0) {
    ReportError(kErrOutOfMemory, true);
    return -1;
  }
  g_SoundThreadState.store(255);
  g_SoundCreateTried.store(0);
  if (g_soundThread.joinable()) JoinSoundThread();
  bool started = false;
  g_soundOpening.store(true);
  try {
    g_soundThread = std::thread(SoundThreadMain);
    started = true;
  } catch (...) {
  }
  if (!started) {
    g_soundOpening.store(false);
    ShowMessageBox(nullptr, "[エラー]\n\nSoundスレッドが作成できませんでした。");
    return -1;
  }
  // Real time, not the game's clock: the watchdog guards a real thread, whatever clock a test installs.
  const uint64_t start = plat::PerfCounter();
  for (;;) {
    uint8_t state;
    bool tried;
    {
      ScopedLock lock(g_MainLock);
      state = g_SoundThreadState.load();
      tried = g_SoundCreateTried.load() != 0;
    }
    // The run is ending (an end signal, a fatal error): a sound server that does not answer must not hold it, and
    // the rest of the start-up is not wanted either. The shutdown deals with the thread.
    if (AbortRequested()) return -1;
    // Any state but "not started" ends the wait: a thread that ended at once must not hang start-up.
    if (state != 255) {
      if (state == 0 && g_SoundMode) PlaySoundSelfTest();
      return 0;
    }
    const uint64_t passedMs = (plat::PerfCounter() - start) / 1000000;
    if (!tried && passedMs >= g_SoundStartLimitMs) {
      ShowMessageBox("", "DirectSoundの初期化でフリーズを検出しました。\r\n強制的に終了します。");
      SetThreadState(1);
      return -1;
    }
    // The state's change wakes the wait; the abort flag, which nothing here is told of, is looked at every tenth of
    // a second. Until the open has returned, the wait ends by the freeze limit at the latest.
    const int64_t untilLimit = tried ? kAbortLookMs : static_cast<int64_t>(g_SoundStartLimitMs - passedMs);
    g_soundStateSet.WaitFor(std::min<int64_t>(untilLimit, kAbortLookMs));
  }
}

void JoinSoundThread() {
  if (!g_soundThread.joinable()) return;
  // The abort flag is set: an open that answers it comes back soon. One that never returns cannot be joined, and is
  // left to the process's end.
  WakeSoundThread();  // out of a long idle wait
  // After an end signal the run's end has a bound of its own, which ends the process when the open never returns; a
  // thread left running would only race with the rest of the shutdown until then.
  if (plat::EndSignalReceived()) {
    g_soundThread.join();
    return;
  }
  const uint64_t start = plat::PerfCounter();
  while (g_soundOpening.load() && (plat::PerfCounter() - start) / 1000000 < 2000)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (g_soundOpening.load()) {
    g_soundThread.detach();
    return;
  }
  g_soundThread.join();
}

void RunSoundTick() {
  ObjectNode* root = SoundRoot();
  if (!root) return;
  ScopedLock lock(g_MainLock);
  ApplyTreePause(root->mFirstChild);
  PumpSoundCommands();
  UpdateSoundFades(root->mFirstChild);
  TrackSoundPositions(root->mFirstChild);
  RefillSoundStreams(root->mFirstChild);
}

void StopAllSounds() {
  ScopedLock lock(g_MainLock);
  if (SoundRoot()) CloseSoundTree(SoundRoot()->mFirstChild);
}

void PlaySoundSelfTest() {
  ObjectNode* node;
  {
    ScopedLock lock(g_MainLock);
    ObjectNode* root = SoundRoot();
    if (!root) return;
    node = CreateObjectNode(root, "ROOT", 0, kSelfTestKey);
    if (!node) return;
    SoundRecord* r = NewSoundRecord(node);
    if (!r) return;
    r->name[0] = ' ';
    r->streamKind = kStreamPcm;
  }
  QueueSoundCommand(node, kSoundCmdSetVolume, 2);
  QueueSoundCommand(node, kSoundCmdOpen, 0, " ");
  QueueSoundCommand(node, kSoundCmdPlay, 0);
}

void ResetSoundForTests() {
  {
    ScopedLock lock(g_MainLock);
    if (ObjectNode* root = SoundRoot()) {
      auto freeAll = [](auto& self, ObjectNode* n) -> void {
        for (; n; n = n->mNext) {
          FreeSoundRecord(SoundOf(n));
          n->mPayload = nullptr;
          if (n->mFirstChild) self(self, n->mFirstChild);
        }
      };
      freeAll(freeAll, root->mFirstChild);
    }
    SetMovieSoundOutput(nullptr);
    g_SoundDevice.reset();
  }
  FreeSoundCommandRing();
  g_SoundMuted.store(0);
  g_SoundCreateTried.store(0);
  g_SoundThreadState.store(255);
}
