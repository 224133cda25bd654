// Ogg Vorbis and Opus sounds through their decoder modules: seeks and loops against the libraries' own decode, and
// silence for a withdrawn module or a damaged file.
#include <gtest/gtest.h>

#include "plugins/plugin_table.h"
#include "plugins/providers.h"
#include "tests/sound/encoders.h"
#include "tests/sound/sound_fixture.h"

namespace {

constexpr int64_t kMs = 48;

class SoundDecoderTest : public SoundTest {
 protected:
  // The base TearDown runs first, so the channels end their decoder states before the modules are
  // freed and the providers reset.
  void TearDown() override {
    SoundTest::TearDown();
    FreePluginDlls();
    ResetPluginProvidersForTests();
  }
};

// Each case opens with start 100, loop 200, end 700 and two plays. Two passes follow, 100 to 700
// ms (600 ms) and 200 to 700 ms (500 ms). That is 1100 × 48 = 52,800 frames, or 105,600 samples,
// then silence.
TEST_F(SoundDecoderTest, SeekAndLoopMatchTheLibrariesDecode) {
  struct Case {
    const char* file;
    uint8_t kind;
    int channels;
  };
  const std::vector<int16_t> stereo = TestSignal(48000, 2);
  const std::vector<int16_t> surround = TestSignal(48000, 6);
  dir_.Write("v.ogg", EncodeVorbis(stereo, 2, 48000));
  // Five channels: the encoder library leaks its setup for six.
  dir_.Write("v5.ogg", EncodeVorbis(TestSignal(48000, 5), 5, 48000));
  dir_.Write("o.opus", EncodeOpus(stereo, 2));
  dir_.Write("o6.opus", EncodeOpus(surround, 6));
  ASSERT_EQ(LoadPluginDlls(), 0);
  const Case cases[] = {
      {"v.ogg", kStreamOgg, 2},
      {"v5.ogg", kStreamOgg, 5},
      {"o.opus", kStreamOpus, 2},
      {"o6.opus", kStreamOpus, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each file gets its own node, named after it, so no case sees another's state.
    ObjectNode* node = NewSound(std::string("S0/") + c.file, c.kind);
    QueueSoundCommand(node, kSoundCmdOpen, 0, c.file);
    QueueSoundCommand(node, kSoundCmdSetStartPos, 100);
    QueueSoundCommand(node, kSoundCmdSetLoopPos, 200);
    QueueSoundCommand(node, kSoundCmdSetEndPos, 700);
    QueueSoundCommand(node, kSoundCmdSetPlayCount, 2);
    QueueSoundCommand(node, kSoundCmdPlay, 0);
    // The first tick runs the queued commands; the clock step and the second tick let the fade
    // end, so the channel is playing at full volume.
    RunSoundTick();
    clock_.Advance(1);
    RunSoundTick();
    ASSERT_EQ(Rec(node).state, kChannelPlaying);
    // The channel's output is stereo whatever the file holds, five and six channels included.
    EXPECT_EQ(Rec(node).format.channels, 2);
    EXPECT_EQ(Rec(node).lengthMs, 1000);
    const std::vector<uint8_t> file = dir_.Read(c.file);
    std::vector<int16_t> want;
    // A Vorbis file of five channels is mixed down by the module itself; the library mixes Opus down.
    if (c.channels == 2 || c.kind == kStreamOpus) {
      const std::vector<FrameRange> passes = {{100 * kMs, 700 * kMs}, {200 * kMs, 700 * kMs}};
      want = c.kind == kStreamOgg ? DecodeVorbisRanges(file, passes) : DecodeOpusRanges(file, passes);
      ASSERT_EQ(want.size(), (600 + 500) * kMs * 2);
    } else {
      want.assign((600 + 500) * kMs * 2, 0);
    }
    // 100 ms of trailing silence shows that the play count of 2 closed the channel instead of
    // looping again.
    want.insert(want.end(), 4800 * 2, 0);
    std::vector<int16_t> got = Pull(static_cast<uint32_t>(want.size() / 2));
    if (c.channels == 2 || c.kind == kStreamOpus) {
      EXPECT_EQ(FirstDifference(got, want), -1);
    } else {
      // Mixed down: sound where the passes are, silence after them.
      int64_t loud = 0;
      for (size_t i = 0; i < (600 + 500) * kMs * 2; ++i) loud += got[i] != 0;
      // More than half the samples of the passes are nonzero, so the downmix did not come out
      // silent.
      EXPECT_GT(loud, (600 + 500) * kMs);
      for (size_t i = (600 + 500) * kMs * 2; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
    }
    Run(node, kSoundCmdStop);
    // A stop releases the decoder state at once.
    EXPECT_EQ(Rec(node).decoder, nullptr);
  }
}

TEST_F(SoundDecoderTest, AWithdrawnModuleOrADamagedFileStaysSilent) {
  const std::vector<int16_t> stereo = TestSignal(9600, 2);
  dir_.Write("v.ogg", EncodeVorbis(stereo, 2, 48000));
  std::vector<uint8_t> damaged = EncodeOpus(stereo, 2);
  // Every third byte has its bits flipped, so the file no longer decodes.
  for (size_t i = 0; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
  dir_.Write("bad.opus", damaged);
  // Only the four signature bytes, with nothing after them.
  dir_.Write("short.ogg", std::vector<uint8_t>{'O', 'g', 'g', 'S'});
  // With the Vorbis module withdrawn, even the valid v.ogg has no decoder.
  WithdrawPluginModule("QVOGG.DLL");
  ASSERT_EQ(LoadPluginDlls(), 0);
  struct Case {
    const char* file;
    uint8_t kind;
  };
  for (const Case& c : {Case{"v.ogg", kStreamOgg}, Case{"bad.opus", kStreamOpus}, Case{"short.ogg", kStreamOgg}}) {
    SCOPED_TRACE(c.file);
    ObjectNode* node = NewSound(std::string("S0/") + c.file, c.kind);
    OpenAndPlay(node, c.file);
    EXPECT_EQ(Rec(node).state, kChannelIdle);
    EXPECT_EQ(Rec(node).fileData, nullptr);
    EXPECT_EQ(Rec(node).decoder, nullptr);
    std::vector<int16_t> got = Pull(4800);
    for (int16_t s : got) ASSERT_EQ(s, 0);
  }
  // None of the three failed opens left a buffer in the mixer.
  EXPECT_EQ(SoundMixer()->BufferCount(), 0u);
}

}  // namespace
