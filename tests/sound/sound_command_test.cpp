// The sound commands through assembled scripts on the real scheduler, with the sound driven by the test: what the
// device plays, and what the commands store and refuse.
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/plugin_table.h"
#include "plugins/providers.h"
#include "tests/sound/encoders.h"
#include "tests/sound/sound_fixture.h"

namespace {

const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

class SoundCommandTest : public SoundTest {
 protected:
  // Runs `body` in SYSTEM's first frame, then one sound tick; the code reported (0 for none).
  uint32_t Script(const std::string& globals, const std::string& body) {
    EXPECT_EQ(Start(globals + "\nSYSTEM_START:\n" + body + kIdle), 0);
    Frame();
    RunSoundTick();
    return LastCode();
  }
  ObjectNode* Sound(const std::string& path) { return FindObjectNode(SoundRoot(), path, 0); }
  void TearDown() override {
    SoundTest::TearDown();  // the channels end their decoder states before the modules go
    FreePluginDlls();
  }
  // Lets a fade with no time end.
  void FinishFade() {
    clock_.Advance(1);
    RunSoundTick();
  }
};

// The file's samples exactly, twice, then silence.
TEST_F(SoundCommandTest, AScriptPlaysAWaveExactlyTwiceThenSilence) {
  const uint32_t n = 36000;
  WriteRampWave("ramp.wav", n);
  ASSERT_EQ(Script("", "sound path=\"bgm\", file=\"ramp\", loops=2, play=1"), 0u) << g_ErrorReportText;
  ObjectNode* node = Sound("S0/bgm");
  ASSERT_NE(node, nullptr);
  FinishFade();
  ASSERT_EQ(Rec(node).state, kChannelPlaying);
  EXPECT_STREQ(Rec(node).name, "ramp.wav");
  std::vector<int16_t> want;
  AppendRamp(want, 0, n);
  AppendRamp(want, 0, n);
  AppendRamp(want, 0, 0, 9600);
  std::vector<int16_t> got = Pull(static_cast<uint32_t>(want.size() / 2));
  EXPECT_EQ(FirstDifference(got, want), -1);
  // The loop limit of 2 closed the channel after the second pass.
  EXPECT_EQ(Rec(node).state, kChannelIdle);
}

// Ogg Vorbis and Opus files named without their extension play what their libraries decode.
TEST_F(SoundCommandTest, AScriptPlaysOggAndOpusAsTheirLibrariesDecodeThem) {
  const std::vector<int16_t> pcm = TestSignal(24000, 2);
  dir_.Write("v.ogg", EncodeVorbis(pcm, 2, 48000));
  dir_.Write("o.opus", EncodeOpus(pcm, 2));
  ASSERT_EQ(LoadPluginDlls(), 0);
  ASSERT_EQ(Script("", "sound path=\"v\", file=\"v\", play=1\nsound path=\"o\", file=\"o\", play=1, pan=512"), 0u)
      << g_ErrorReportText;
  FinishFade();
  EXPECT_EQ(Rec(Sound("S0/v")).streamKind, kStreamOgg);
  EXPECT_EQ(Rec(Sound("S0/o")).streamKind, kStreamOpus);
  std::vector<int16_t> got = Pull(20000);
  // Opus is panned fully right and Vorbis plays in the middle: the left side is Vorbis alone.
  std::vector<int16_t> vorbis = DecodeVorbisRanges(dir_.Read("v.ogg"), {{0, 20000}});
  ASSERT_EQ(vorbis.size(), got.size());
  for (size_t i = 0; i < got.size(); i += 2) ASSERT_EQ(got[i], vorbis[i]) << i / 2;
  Run(Sound("S0/v"), kSoundCmdStop);
  Run(Sound("S0/o"), kSoundCmdSetPan, 256);
  std::vector<int16_t> opus = DecodeOpusRanges(dir_.Read("o.opus"), {{0, 24000}});
  opus.erase(opus.begin(), opus.begin() + 2 * 20000);
  got = Pull(4000);
  EXPECT_EQ(FirstDifference(got, opus), -1);
}

TEST_F(SoundCommandTest, HalfVolumeFullLeft) {
  WriteRampWave("ramp.wav", 24000);
  ASSERT_EQ(Script("", "sound path=\"se\", file=\"ramp\", volume=128, pan=0, play=1"), 0u) << g_ErrorReportText;
  FinishFade();
  std::vector<int16_t> got = Pull(20000);
  const double gain = std::pow(10.0, -1204 / 2000.0);
  for (uint32_t i = 0; i < 20000; ++i) {
    ASSERT_NEAR(got[2 * i], RampSample(i, 0) * gain, 1.0) << i;
    ASSERT_EQ(got[2 * i + 1], 0) << i;
  }
}

// A file loaded onto a playing sound stops it first; the new file plays from its start.
TEST_F(SoundCommandTest, AFileLoadedOntoAPlayingSoundReplacesIt) {
  WriteRampWave("a.wav", 48000);
  WaveSpec s;
  dir_.Write("b.wav", WriteWave(s, Ramp16Stereo(48000, 1000)));
  ASSERT_EQ(Start("SYSTEM_START:\nsound path=\"x\", file=\"a\", play=1\nwait frames=1\n"
                  "sound path=\"x\", file=\"b\", play=1" +
                  std::string(kIdle)),
            0);
  Frame();
  RunSoundTick();
  FinishFade();
  ObjectNode* node = Sound("S0/x");
  EXPECT_STREQ(Rec(node).name, "a.wav");
  Pull(9600);
  Frame();
  EXPECT_EQ(LastCode(), 0u) << g_ErrorReportText;
  RunSoundTick();
  FinishFade();
  EXPECT_STREQ(Rec(node).name, "b.wav");
  std::vector<int16_t> got = Pull(100);
  std::vector<int16_t> want;
  AppendRamp(want, 1000, 1100);
  EXPECT_EQ(FirstDifference(got, want), -1);
}

// A script that pauses a sound, stops it and resumes it, over and over, with frames of different lengths: the stop
// given while paused ends the sound at the resume, and nothing of it is heard.
TEST_F(SoundCommandTest, PauseStopResumeInALoop) {
  WriteRampWave("ramp.wav", 48000);
  ASSERT_EQ(Start("SYSTEM_START:\nsound path=\"a\", file=\"ramp\", play=1\nwait frames=1\n"
                  "loop\n"
                  "  sound path=\"a\", pause=1\n  wait frames=1\n"
                  "  sound path=\"a\", play=0\n  wait frames=1\n"
                  "  sound path=\"a\", pause=0\n  wait frames=1\n"
                  "  sound path=\"a\", play=1\n  wait frames=1\n"
                  "endloop\n"),
            0);
  Frame();
  RunSoundTick();
  ObjectNode* node = Sound("S0/a");
  ASSERT_NE(node, nullptr);
  for (uint32_t frame = 0; frame < 200; ++frame) {
    SCOPED_TRACE(frame);
    clock_.Advance(1 + frame * 7 % 23);
    Frame();
    ASSERT_EQ(LastCode(), 0u) << g_ErrorReportText;
    RunSoundTick();
    std::vector<int16_t> got(2 * 48);
    ASSERT_TRUE(backend_->PullSound(got.data(), 48));
    const int8_t state = Rec(node).state;
    switch (frame % 4) {
      case 0:  // paused
      case 1:  // stopped while paused: held until the resume
        ASSERT_EQ(state, frame % 4 == 0 ? kChannelPlaying : kChannelFadingOut);
        ASSERT_EQ(Rec(node).buffer, 0);
        ASSERT_EQ(got, std::vector<int16_t>(got.size(), 0));
        break;
      case 2:  // resumed: the stop ends it
        ASSERT_EQ(state, kChannelIdle);
        ASSERT_EQ(Rec(node).buffer, 0);
        ASSERT_EQ(got, std::vector<int16_t>(got.size(), 0));
        break;
      default:  // played again
        ASSERT_EQ(state, kChannelPlaying);
        ASSERT_NE(Rec(node).buffer, 0);
    }
  }
}

TEST_F(SoundCommandTest, AnUnmatchedNameAppliesNothing) {
  ASSERT_EQ(Script("", "sound path=\"x\", file=\"nothing\", volume=5, pan=3, play=1"), 0u);
  ObjectNode* node = Sound("S0/x");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Rec(node).volume, 256);
  EXPECT_EQ(Rec(node).state, kChannelIdle);
  EXPECT_EQ(g_SoundRing->read, g_SoundRing->write);
}

TEST_F(SoundCommandTest, AGroupWithAFileIsAFatalError) {
  WriteRampWave("ramp.wav", 4800);
  for (const char* body : {"sound path=\"g/\", file=\"ramp\"", "sound path=\"g/\"\nsound path=\"g/\", file=\"ramp\""}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(Script("", body), 101292u);
    EXPECT_TRUE(AbortRequested());
    ResetSoundForTests();
    Restart();
    ASSERT_EQ(InitSoundCommandRing(), 0);
    OpenSoundOutput();
  }
}

TEST_F(SoundCommandTest, InfoOrderAndMissingSounds) {
  WriteRampWave("ramp.wav", 48000);
  ASSERT_EQ(Script("global int a(6) = -1\nglobal str s = \"-\"\nglobal float f = -1",
                   "sound path=\"bgm\", file=\"ramp\", volume=77, play=1\nwait frames=1\n"
                   "soundinfo path=\"bgm\", volume, playing, var=a(0)\n"         // 3 comes before 5
                   "soundinfo path=\"bgm\", length, channels, rate, var=a(1)\n"  // the last given stands
                   "soundinfo path=\"bgm\", name, var=s\n"
                   "soundinfo path=\"gone\", volume, var=a(2)\n"
                   "soundinfo path=\"gone\", name, var=s\n"
                   "soundinfo path=\"gone\", volume, var=f\n"
                   "soundinfo path=\"bgm\", bits, var=a(3)\n"
                   "soundinfo path=\"bgm\", wavconv, var=a(4)\n"
                   "soundinfo path=\"bgm\", length, var=a(5)"),
            0u)
      << g_ErrorReportText;
  FinishFade();
  Frame();
  EXPECT_EQ(LastCode(), 0u) << g_ErrorReportText;
  EXPECT_EQ(Int("a", 0), 1);
  EXPECT_EQ(Int("a", 1), 48000);
  EXPECT_EQ(Int("a", 2), 0);
  EXPECT_EQ(Int("a", 3), 16);
  EXPECT_EQ(Int("a", 4), 0);
  EXPECT_EQ(Int("a", 5), 1000);
  EXPECT_EQ(Text("s"), "");  // the missing sound's name came last
  EXPECT_EQ(Float("f"), 0.0);
}

// The levels are those of the frame heard: 100 ms into the device's last block of 12,345 frames.
TEST_F(SoundCommandTest, InfoLevelsOfTheFrameHeard) {
  WriteRampWave("ramp.wav", 48000);
  ASSERT_EQ(Start("global int l = -9\nglobal int r = -9\nSYSTEM_START:\nsound path=\"bgm\", file=\"ramp\", play=1\n"
                  "wait frames=1\nsoundinfo path=\"bgm\", levell, var=l\nsoundinfo path=\"bgm\", levelr, var=r" +
                  std::string(kIdle)),
            0);
  Frame();
  RunSoundTick();
  FinishFade();
  Pull(12345, 12345);
  clock_.Advance(100);
  Frame();
  EXPECT_EQ(Int("l"), std::abs(RampSample(4800, 0)));
  EXPECT_EQ(Int("r"), std::abs(RampSample(4800, 1)));
}

// A sound deleted while its entries are still queued is forgotten by the ring before it is freed.
TEST_F(SoundCommandTest, DeletingASoundWithQueuedEntries) {
  WriteRampWave("ramp.wav", 4800);
  ASSERT_EQ(Start("SYSTEM_START:\nsound path=\"g/\"\nsound path=\"g/a\", file=\"ramp\", play=1, volume=9, pan=3\n"
                  "sound path=\"b\", file=\"ramp\", play=1\ndelsound path=\"g/\"\ndelsound path=\"nothing\"" +
                  std::string(kIdle)),
            0);
  Frame();
  EXPECT_EQ(LastCode(), 0u) << g_ErrorReportText;
  RunSoundTick();
  EXPECT_EQ(FindObjectNode(SoundRoot(), "S0/g/a", 0), nullptr);
  EXPECT_EQ(FindObjectNode(SoundRoot(), "S0/g", 1), nullptr);
  ASSERT_NE(Sound("S0/b"), nullptr);
  EXPECT_EQ(Rec(Sound("S0/b")).state, kChannelPlaying);  // no fade-in: at its volume at once
  EXPECT_EQ(SoundMixer()->BufferCount(), 1u);
}

}  // namespace
