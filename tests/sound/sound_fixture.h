// A headless engine as far as the script system, with the sound subsystem driven by the test: the device opened on
// the test's thread, no sound thread, and a tick whenever the test asks for one. The test pulls what the device
// would play.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame_state.h"
#include "script/engine_config.h"
#include "sound/sound_channel.h"
#include "sound/sound_ring.h"
#include "sound/sound_state.h"
#include "sound/sound_thread.h"
#include "tests/script/script_fixture.h"
#include "tools/qvmake/wave_writer.h"

class SoundTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    g_SoundMode = 1;
    g_Windows[0]->mActive = 1;  // an inactive window would hold every sound paused
    ASSERT_EQ(InitSoundCommandRing(), 0);
    OpenSoundOutput();
    ASSERT_NE(SoundMixer(), nullptr);
  }
  void TearDown() override {
    ResetSoundForTests();
    g_SoundMode = 0;
    ScriptTest::TearDown();
  }

  // A sound object of a kind, made as the sound command makes it.
  ObjectNode* NewSound(const std::string& path, uint8_t kind = kStreamPcm, bool group = false) {
    ObjectNode* node = CreateObjectNode(SoundRoot(), path, group ? 1 : 0, 0);
    EXPECT_NE(node, nullptr);
    SoundRecord* r = node ? NewSoundRecord(node) : nullptr;
    if (r) r->streamKind = kind;
    return node;
  }
  // Queues and runs one command at once.
  void Run(ObjectNode* node, uint8_t code, uint32_t parameter = 0, const char* name = nullptr) {
    ASSERT_GE(QueueSoundCommand(node, code, parameter, name), 0);
    RunSoundTick();
  }
  // Opens a file on the node and plays it with no fade, then lets the fade end (state 3 at full volume).
  void OpenAndPlay(ObjectNode* node, const char* file) {
    QueueSoundCommand(node, kSoundCmdOpen, 0, file);
    QueueSoundCommand(node, kSoundCmdPlay, 0);
    RunSoundTick();
    clock_.Advance(1);
    RunSoundTick();
  }
  // Pulls `frames` stereo frames in blocks of at most 100 ms, a sound tick after each block.
  std::vector<int16_t> Pull(uint32_t frames, uint32_t block = 4800) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    for (uint32_t done = 0; done < frames;) {
      uint32_t n = std::min(block, frames - done);
      EXPECT_TRUE(backend_->PullSound(out.data() + 2 * done, n));
      done += n;
      RunSoundTick();
    }
    return out;
  }
  static SoundRecord& Rec(ObjectNode* node) { return *SoundOf(node); }
  void WriteRampWave(const std::string& name, uint32_t frames, uint32_t rate = plat::kSoundDeviceRate) {
    WaveSpec s;
    s.rate = rate;
    dir_.Write(name, WriteWave(s, Ramp16Stereo(frames)));
  }
};

// The frames a 16-bit stereo ramp gives, as the reader plays them: `lead` silent frames, then [from, to) of the
// ramp.
inline void AppendRamp(std::vector<int16_t>& want, uint32_t from, uint32_t to, uint32_t lead = 0) {
  for (uint32_t i = 0; i < lead; ++i) want.insert(want.end(), {0, 0});
  for (uint32_t i = from; i < to; ++i) want.insert(want.end(), {RampSample(i, 0), RampSample(i, 1)});
}

// The first frame where two streams differ, or -1.
inline int64_t FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<int64_t>(i / 2);
  return a.size() == b.size() ? -1 : static_cast<int64_t>(n / 2);
}
