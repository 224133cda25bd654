// Sound channels and the command codes: exact samples at every wrap of the reader, fades on the test's clock,
// pauses, the tree mute, levels, and what each code does in each state.
#include <gtest/gtest.h>

#include "tests/sound/sound_fixture.h"

namespace {

constexpr uint32_t kMs = plat::kSoundDeviceRate / 1000;  // frames per millisecond

TEST_F(SoundTest, RampPlaysExactlyWithItsLoopAndEndPoints) {
  struct Case {
    const char* what;
    int32_t start, loop, end;  // ms; end -1 = the whole sound
    uint32_t playCount;
    std::vector<std::pair<int64_t, int64_t>> passes;  // frame ranges; a negative start is lead silence
  };
  const uint32_t n = 30000;  // 625 ms
  const Case cases[] = {
      {"play count 2", 0, 0, -1, 2, {{0, n}, {0, n}}},
      {"loop and end points", 50, 100, 400, 3, {{50 * kMs, 400 * kMs}, {100 * kMs, 400 * kMs}, {100 * kMs, 400 * kMs}}},
      {"a negative start", -30, 0, -1, 1, {{-30 * int64_t{kMs}, n}}},
      {"end 0", 0, 0, 0, 0, {}},
      {"a loop past the end goes back to 0", 0, 500, 200, 2, {{0, 200 * kMs}, {0, 200 * kMs}}},
  };
  WriteRampWave("ramp.wav", n);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectNode* node = NewSound(std::string("S0/") + c.what);
    QueueSoundCommand(node, kSoundCmdOpen, 0, "ramp.wav");
    QueueSoundCommand(node, kSoundCmdSetStartPos, static_cast<uint32_t>(c.start));
    QueueSoundCommand(node, kSoundCmdSetLoopPos, static_cast<uint32_t>(c.loop));
    if (c.end >= 0) QueueSoundCommand(node, kSoundCmdSetEndPos, static_cast<uint32_t>(c.end));
    QueueSoundCommand(node, kSoundCmdSetPlayCount, c.playCount);
    QueueSoundCommand(node, kSoundCmdPlay, 0);
    RunSoundTick();
    clock_.Advance(1);
    RunSoundTick();
    ASSERT_EQ(Rec(node).state, kChannelPlaying);
    std::vector<int16_t> want;
    for (auto [from, to] : c.passes)
      from < 0 ? AppendRamp(want, 0, static_cast<uint32_t>(to), static_cast<uint32_t>(-from))
               : AppendRamp(want, static_cast<uint32_t>(from), static_cast<uint32_t>(to));
    AppendRamp(want, 0, 0, 48000);  // then silence
    std::vector<int16_t> got = Pull(static_cast<uint32_t>(want.size() / 2));
    EXPECT_EQ(FirstDifference(got, want), -1);
    Run(node, kSoundCmdStop);
  }
}

// The reader never hangs on an end moved below it: it goes back to the loop point and plays up to the new end.
TEST_F(SoundTest, AnEndMovedBelowTheReaderLoopsUpToIt) {
  WriteRampWave("ramp.wav", 48000);
  ObjectNode* node = NewSound("S0/a");
  OpenAndPlay(node, "ramp.wav");
  Pull(30 * 480);  // the reader is far past 100 ms now
  Run(node, kSoundCmdSetEndPos, 100);
  std::vector<int16_t> got = Pull(48000 * 2);
  // From some point on the output is the first 100 ms again and again.
  std::vector<int16_t> loop;
  AppendRamp(loop, 0, 100 * kMs);
  std::vector<int16_t> tail(got.end() - static_cast<ptrdiff_t>(loop.size()) * 4, got.end());
  size_t at = 0;
  while (at < tail.size() && !(tail[at] == loop[0] && tail[at + 1] == loop[1])) at += 2;
  ASSERT_LT(at, tail.size() - loop.size());
  EXPECT_EQ(FirstDifference(std::vector<int16_t>(tail.begin() + static_cast<ptrdiff_t>(at),
                                                 tail.begin() + static_cast<ptrdiff_t>(at + loop.size())),
                            loop),
            -1);
}

TEST_F(SoundTest, LoopLimitClosesTheChannelAndZeroKeepsItOpen) {
  WriteRampWave("ramp.wav", 9600);  // 200 ms
  for (int32_t limit : {0, 3}) {
    SCOPED_TRACE(limit);
    ObjectNode* node = NewSound("S0/l" + std::to_string(limit));
    QueueSoundCommand(node, kSoundCmdOpen, 0, "ramp.wav");
    QueueSoundCommand(node, kSoundCmdSetPlayCount, 3);
    RunSoundTick();
    Rec(node).loopLimit = limit;
    Run(node, kSoundCmdPlay, 0);
    clock_.Advance(1);
    RunSoundTick();
    std::vector<int16_t> got = Pull(9600 * 3 + 4800 * 2);
    std::vector<int16_t> want;
    for (int i = 0; i < 3; ++i) AppendRamp(want, 0, 9600);
    EXPECT_EQ(
        FirstDifference(std::vector<int16_t>(got.begin(), got.begin() + static_cast<ptrdiff_t>(want.size())), want),
        -1);
    if (limit == 0) {
      EXPECT_EQ(Rec(node).state, kChannelPlaying);
      EXPECT_GE(Rec(node).loopsDone, 3);
    } else {
      EXPECT_EQ(Rec(node).state, kChannelIdle);
      EXPECT_EQ(Rec(node).buffer, 0);
      EXPECT_EQ(Rec(node).fileData, nullptr);
    }
    Run(node, kSoundCmdStop);
  }
}

TEST_F(SoundTest, CodesByState) {
  WriteRampWave("ramp.wav", 48000);
  ObjectNode* node = NewSound("S0/a");
  // Position codes on a sound never opened do nothing.
  for (uint8_t code : {kSoundCmdSetStartPos, kSoundCmdSetLoopPos, kSoundCmdSetEndPos, kSoundCmdSetPlayCount,
                       kSoundCmdSetPan, kSoundCmdSetSpeed, kSoundCmdFadeOut, kSoundCmdStop})
    Run(node, code, 77);
  SoundRecord& r = Rec(node);
  EXPECT_EQ(r.startMs, 0);
  EXPECT_EQ(r.loopMs, 0);
  EXPECT_EQ(r.endMs, 0);
  EXPECT_EQ(r.playCount, 0);
  EXPECT_EQ(r.pan, 256);
  EXPECT_EQ(r.speed, 256);
  EXPECT_EQ(r.state, kChannelIdle);

  // An open on a playing sound closes it; a second open loads it anew.
  OpenAndPlay(node, "ramp.wav");
  ASSERT_EQ(r.state, kChannelPlaying);
  Run(node, kSoundCmdOpen, 0, "ramp.wav");
  EXPECT_EQ(r.state, kChannelIdle);
  EXPECT_EQ(SoundMixer()->BufferCount(), 0u);
  Run(node, kSoundCmdOpen, 0, "ramp.wav");
  EXPECT_EQ(r.state, kChannelOpened);
  EXPECT_EQ(r.lengthMs, 1000);
  EXPECT_EQ(r.endMs, 1000);

  // A play on a fading-out sound stops it at once.
  Run(node, kSoundCmdPlay, 0);
  clock_.Advance(1);
  RunSoundTick();
  Run(node, kSoundCmdFadeOut, 1000);
  EXPECT_EQ(r.state, kChannelFadingOut);
  Run(node, kSoundCmdPlay, 0);
  EXPECT_EQ(r.state, kChannelIdle);
  EXPECT_EQ(r.buffer, 0);

  // A file that does not load leaves the channel idle with nothing allocated.
  dir_.Write("bad.wav", std::vector<uint8_t>{'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V', 'E'});
  for (const char* file : {"bad.wav", "missing.wav"}) {
    Run(node, kSoundCmdOpen, 0, file);
    EXPECT_EQ(r.state, kChannelIdle);
    EXPECT_EQ(r.fileData, nullptr);
    EXPECT_EQ(r.staging, nullptr);
    Run(node, kSoundCmdPlay, 0);
    EXPECT_EQ(r.state, kChannelIdle);
  }
  EXPECT_EQ(SoundMixer()->BufferCount(), 0u);
}

TEST_F(SoundTest, PausingASoundLeavesItsSiblingsAndAGroupPausesItsSubtree) {
  WriteRampWave("ramp.wav", 48000);
  ObjectNode* group = NewSound("S0/g", kStreamNone, true);
  ObjectNode* a = NewSound("S0/g/a");
  ObjectNode* b = NewSound("S0/g/b");
  ObjectNode* c = NewSound("S0/c");
  for (ObjectNode* n : {a, b, c}) OpenAndPlay(n, "ramp.wav");
  Run(a, kSoundCmdPause, 1);
  EXPECT_EQ(Rec(a).buffer, 0);
  EXPECT_NE(Rec(b).buffer, 0);
  EXPECT_NE(Rec(c).buffer, 0);
  Run(a, kSoundCmdPause, 0);
  EXPECT_NE(Rec(a).buffer, 0);
  Run(group, kSoundCmdPause, 1);
  EXPECT_EQ(Rec(a).buffer, 0);
  EXPECT_EQ(Rec(b).buffer, 0);
  EXPECT_NE(Rec(c).buffer, 0);
  // A sound does not come back while its group is paused.
  Run(a, kSoundCmdPause, 0);
  EXPECT_EQ(Rec(a).buffer, 0);
  Run(group, kSoundCmdPause, 0);
  EXPECT_NE(Rec(a).buffer, 0);
  EXPECT_NE(Rec(b).buffer, 0);
}

// Deactivation suspends every playing channel; reactivation resumes each from where it stood, end point kept.
TEST_F(SoundTest, DeactivationSuspendsAndReactivationResumesWhereItStood) {
  WriteRampWave("ramp.wav", 48000);
  ObjectNode* node = NewSound("S0/a");
  QueueSoundCommand(node, kSoundCmdOpen, 0, "ramp.wav");
  QueueSoundCommand(node, kSoundCmdSetEndPos, 900);
  QueueSoundCommand(node, kSoundCmdPlay, 0);
  RunSoundTick();
  clock_.Advance(1);
  RunSoundTick();
  g_RunWhenInactive = 0;
  g_Windows[0]->mActive = 1;
  std::vector<int16_t> got = Pull(7 * 4800);
  g_Windows[0]->mActive = 0;
  RunSoundTick();
  EXPECT_EQ(g_SoundMuted.load(), 1);
  EXPECT_EQ(Rec(node).buffer, 0);
  EXPECT_EQ(SoundMixer()->BufferCount(), 0u);
  g_Windows[0]->mActive = 1;
  RunSoundTick();
  EXPECT_EQ(g_SoundMuted.load(), 0);
  EXPECT_EQ(Rec(node).endMs, 900);
  std::vector<int16_t> rest = Pull(48000);
  got.insert(got.end(), rest.begin(), rest.end());
  std::vector<int16_t> want;
  AppendRamp(want, 0, 900 * kMs);
  AppendRamp(want, 0, 48000 + 7 * 4800 - 900 * kMs);  // the loop from 0 (play count 0: for ever)
  EXPECT_EQ(FirstDifference(got, want), -1);
}

TEST_F(SoundTest, FadesFollowTheClock) {
  WriteRampWave("ramp.wav", 48000);
  ObjectNode* node = NewSound("S0/a");
  SoundRecord& r = Rec(node);
  Run(node, kSoundCmdOpen, 0, "ramp.wav");
  Run(node, kSoundCmdPlay, 1024);  // 1/4 of a volume step per ms
  EXPECT_EQ(r.state, kChannelFadingIn);
  clock_.Advance(512);
  RunSoundTick();
  EXPECT_EQ(r.volume, 128);
  // A paused fade goes on where it stopped.
  Run(node, kSoundCmdPause, 1);
  clock_.Advance(5000);
  RunSoundTick();
  Run(node, kSoundCmdPause, 0);
  EXPECT_EQ(r.volume, 128);
  clock_.Advance(256);
  RunSoundTick();
  EXPECT_EQ(r.volume, 192);
  clock_.Advance(256);
  RunSoundTick();
  EXPECT_EQ(r.volume, 256);
  EXPECT_EQ(r.state, kChannelPlaying);
  // A fade out to the end closes the channel and restores the volumes.
  Run(node, kSoundCmdFadeOut, 512);
  clock_.Advance(256);
  RunSoundTick();
  EXPECT_EQ(r.volume, 128);
  clock_.Advance(256);
  RunSoundTick();
  EXPECT_EQ(r.state, kChannelIdle);
  EXPECT_EQ(r.volume, 256);
  EXPECT_EQ(r.buffer, 0);
  // A 1 ms fade after a 10 s stall ends at its target, not past it.
  Run(node, kSoundCmdPlay, 0);  // state 0 with its name: loads again, at its volume at once
  ASSERT_EQ(r.state, kChannelPlaying);
  Run(node, kSoundCmdFadeOut, 0);
  Run(node, kSoundCmdSetFadeVolume, 200);
  Run(node, kSoundCmdStop);
  Run(node, kSoundCmdOpen, 0, "ramp.wav");
  Run(node, kSoundCmdSetVolume, 200);
  Run(node, kSoundCmdPlay, 1);
  clock_.Advance(10000);
  RunSoundTick();
  EXPECT_EQ(r.volume, 200);
  EXPECT_EQ(r.state, kChannelPlaying);
}

TEST_F(SoundTest, LevelsAndVolumeTable) {
  EXPECT_EQ(VolumeToHundredthsDb(128), -1204);
  EXPECT_EQ(VolumeToHundredthsDb(0), -10000);
  EXPECT_EQ(VolumeToHundredthsDb(256), 0);
  EXPECT_EQ(PanToHundredthsDb(0), -10000);
  EXPECT_EQ(PanToHundredthsDb(512), 10000);
  EXPECT_EQ(PanToHundredthsDb(600), 0);
  EXPECT_EQ(PanToHundredthsDb(256), 0);
  EXPECT_EQ(SpeedToFrequency(44100, 512), 66150u);
  EXPECT_EQ(SpeedToFrequency(44100, 0), 22050u);

  WriteRampWave("ramp.wav", 48000);
  ObjectNode* node = NewSound("S0/a");
  OpenAndPlay(node, "ramp.wav");
  EXPECT_EQ(ReadSoundLevel(Rec(node), 0), std::abs(RampSample(0, 0)));  // nothing taken yet
  // The level is that of the frame heard: the device plays its last block over the time that follows it.
  uint32_t pulled = 0;
  for (uint32_t frames : {1234u, 4800u, 20000u}) {
    Pull(frames);
    pulled += frames;
    const uint32_t block = frames % 4800 ? frames % 4800 : 4800;
    const uint32_t at = clock_.now();
    for (uint32_t ms : {0u, 10u, 25u, 200u}) {
      SCOPED_TRACE(testing::Message() << frames << " frames, " << ms << " ms after");
      clock_.Set(at + ms);
      const uint32_t frame = pulled - block + std::min(ms * plat::kSoundDeviceRate / 1000, block);
      EXPECT_EQ(ReadSoundLevel(Rec(node), 0), std::min(std::abs(RampSample(frame, 0)), 32767));
      EXPECT_EQ(ReadSoundLevel(Rec(node), 1), std::min(std::abs(RampSample(frame, 1)), 32767));
    }
  }
  Run(node, kSoundCmdStop);
  EXPECT_EQ(ReadSoundLevel(Rec(node), 0), -1);
}

TEST_F(SoundTest, AFullRingRefusesWith110200AndTheGameGoesOn) {
  ObjectNode* node = NewSound("S0/a");
  for (int i = 0; i < kSoundRingSize - 1; ++i) ASSERT_GE(QueueSoundCommand(node, kSoundCmdCheck, 0), 0);
  uint32_t reports = g_ReportCount.load();
  EXPECT_EQ(QueueSoundCommand(node, kSoundCmdCheck, 0), -1);
  EXPECT_EQ(g_ReportCount.load(), reports + 1);
  EXPECT_FALSE(AbortRequested());
  EXPECT_FALSE(WaitSoundCommand(-1));
  RunSoundTick();
  EXPECT_GE(QueueSoundCommand(node, kSoundCmdCheck, 0), 0);
}

// The sound thread may tick late only while nothing can be heard: the start-up test's looping silence does not
// count, any other channel that plays does, in a group or not, until it stops.
TEST_F(SoundTest, OnlyTheStartUpTestsSilenceCountsAsNothingToHear) {
  EXPECT_FALSE(AnyAudibleSound(SoundRoot()->mFirstChild));
  ObjectNode* test = CreateObjectNode(SoundRoot(), "ROOT", 0, kSelfTestKey);
  ASSERT_NE(test, nullptr);
  ASSERT_NE(NewSoundRecord(test), nullptr);
  Rec(test).streamKind = kStreamPcm;
  OpenAndPlay(test, " ");
  ASSERT_GE(Rec(test).state, kChannelFadingIn);
  EXPECT_FALSE(AnyAudibleSound(SoundRoot()->mFirstChild));
  // Nor for the device, which may rest: also once a mute has suspended and resumed it.
  EXPECT_FALSE(SoundMixer()->AnyAudible());
  g_RunWhenInactive = 0;
  g_Windows[0]->mActive = 0;
  RunSoundTick();
  ASSERT_EQ(Rec(test).buffer, 0);
  g_Windows[0]->mActive = 1;
  RunSoundTick();
  ASSERT_NE(Rec(test).buffer, 0);
  EXPECT_FALSE(SoundMixer()->AnyAudible());

  WriteRampWave("ramp.wav", 48000);
  ObjectNode* grouped = NewSound("S0/a");
  OpenAndPlay(grouped, "ramp.wav");
  EXPECT_TRUE(AnyAudibleSound(SoundRoot()->mFirstChild));
  Run(grouped, kSoundCmdStop);
  EXPECT_FALSE(AnyAudibleSound(SoundRoot()->mFirstChild));

  ObjectNode* plain = NewSound("b");
  OpenAndPlay(plain, "ramp.wav");
  EXPECT_TRUE(AnyAudibleSound(SoundRoot()->mFirstChild));
}

}  // namespace
