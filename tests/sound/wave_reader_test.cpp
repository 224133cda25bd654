// The WAV reader: good files of every plain PCM shape, the converter's formats, and damaged headers.
#include "sound/wave_reader.h"

#include <gtest/gtest.h>

#include "platform/sdl/sdl_sound.h"
#include "tools/qvmake/wave_writer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Under AddressSanitizer the leak checker's interface is included, so the thread test below can
// run a leak check; in other builds the flag is 0 and that check is left out.
#define QV_HAS_LSAN 1
#else
#define QV_HAS_LSAN 0
#endif

namespace {

// Only channels, rate and bits are set; every other field of the WaveSpec keeps its default.
WaveSpec Spec(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveSpec s;
  s.channels = channels;
  s.rate = rate;
  s.bits = bits;
  return s;
}

TEST(WaveReader, PlainPcmIsUsedInPlace) {
  struct Case {
    const char* what;
    WaveSpec spec;
    std::vector<uint8_t> data;
    // The PCM byte count the reader must report, in whole frames only: 402 bytes of 16-bit stereo
    // are 100 frames of 4 bytes, so 400.
    uint32_t wantBytes;
  };
  WaveSpec fmt18 = Spec(2, 44100, 16);
  // A fmt chunk declared as 18 bytes must still be read as plain PCM.
  fmt18.fmtSize = 18;
  WaveSpec odd = Spec(1, 8000, 8);
  odd.chunksBefore = {{"LIST", {1, 2, 3}}};  // an odd size, padded
  WaveSpec partial = Spec(2, 48000, 16);
  const Case cases[] = {
      {"8-bit mono", Spec(1, 11025, 8), Ramp8Mono(300), 300},
      {"16-bit stereo", Spec(2, 48000, 16), Ramp16Stereo(100), 400},
      {"18-byte fmt", fmt18, Ramp16Stereo(10), 40},
      {"odd chunk first", odd, Ramp8Mono(33), 33},
      {"a partial frame at the end is dropped", partial, std::vector<uint8_t>(402, 1), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = WriteWave(c.spec, c.data);
    WaveInfo info;
    ASSERT_EQ(ParseWave(file.data(), static_cast<uint32_t>(file.size()), info), 0);
    EXPECT_FALSE(info.needsConversion);
    EXPECT_EQ(info.pcmBytes, c.wantBytes);
    EXPECT_EQ(info.format.channels, c.spec.channels);
    EXPECT_EQ(info.format.samplesPerSec, c.spec.rate);
    EXPECT_EQ(info.format.bitsPerSample, c.spec.bits);
    ASSERT_NE(info.pcm, nullptr);
    // The samples are the file's own bytes, compared with the first wantBytes of the data written.
    EXPECT_EQ(std::vector<uint8_t>(info.pcm, info.pcm + info.pcmBytes),
              std::vector<uint8_t>(c.data.begin(), c.data.begin() + c.wantBytes));
  }
}

TEST(WaveReader, DamagedFilesGetTheirErrors) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int error;
  };
  std::vector<uint8_t> good = WriteWave(Spec(2, 48000, 16), Ramp16Stereo(8));
  // Copies the good file and overwrites its bytes from offset at; the offsets used below are
  // header fields, as each case's name says.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    for (size_t i = 0; i < bytes.size(); ++i) f[at + i] = bytes[i];
    return f;
  };
  WaveSpec truncated = Spec(2, 48000, 16);
  // The data chunk's declared size is set 4 off from the samples written, so the parser must
  // report missing data.
  truncated.dataSizeDelta = 4;
  std::vector<uint8_t> alignZero = with(32, {0, 0});
  std::vector<uint8_t> fmt14 = good;
  fmt14[16] = 14;  // "fmt " claims 14 bytes
  WaveSpec inconsistent = Spec(2, 48000, 16);
  // 16-bit stereo needs 2 channels times 2 bytes, a block align of 4; a block align of 2
  // contradicts the channels.
  inconsistent.blockAlign = 2;
  std::vector<uint8_t> noData(good.begin(), good.begin() + 36);
  // The file is cut to its first 36 bytes, and the RIFF size becomes 36 minus the 8 bytes of the
  // RIFF id and size, so 28: the cut is consistent and only the data chunk is missing.
  noData[4] = 28;
  const Case cases[] = {
      {"empty", {}, kWaveErrNoRiff},
      {"not RIFF", with(0, {'R', 'I', 'F', 'X'}), kWaveErrNoRiff},
      {"not WAVE", with(8, {'A', 'V', 'I', ' '}), kWaveErrNotWave},
      {"truncated data", WriteWave(truncated, Ramp16Stereo(8)), kWaveErrNoData},
      {"block align 0", alignZero, kWaveErrFormat},
      {"rate 0", with(24, {0, 0, 0, 0}), kWaveErrFormat},
      {"channels 0", with(22, {0, 0}), kWaveErrFormat},
      {"fmt of 14 bytes", fmt14, kWaveErrFormat},
      {"block align against the channels", WriteWave(inconsistent, Ramp16Stereo(8)), kWaveErrFormat},
      {"no data chunk", noData, kWaveErrNoData},
      {"data before fmt", with(12, {'d', 'a', 't', 'a'}), kWaveErrFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaveInfo info;
    EXPECT_EQ(ParseWave(c.file.data(), static_cast<uint32_t>(c.file.size()), info), c.error);
  }
}

// IMA ADPCM goes through the platform's converter into 16-bit PCM.
TEST(WaveReader, ImaAdpcmIsConvertedTo16BitPcm) {
  // The converter is a global shared by every test in the process; this test sets it here and
  // clears it before it ends.
  plat::g_WaveToPcm = plat::SdlWaveToPcm;
  WaveSpec s;
  s.formatTag = 0x11;
  s.channels = 1;
  s.rate = 8000;
  s.bits = 4;
  s.blockAlign = 256;
  s.fmtSize = 20;
  s.fmtExtra = {0xF9, 0x01};  // 505 samples per block
  std::vector<uint8_t> data(512, 0);
  std::vector<uint8_t> file = WriteWave(s, data);
  WaveInfo info;
  ASSERT_EQ(ParseWave(file.data(), static_cast<uint32_t>(file.size()), info), 0);
  EXPECT_TRUE(info.needsConversion);
  std::vector<uint8_t> pcm;
  SoundWaveFormat f;
  ASSERT_EQ(ConvertWave(file.data(), static_cast<uint32_t>(file.size()), pcm, f), 0);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.samplesPerSec, 8000u);
  // 512 data bytes in blocks of 256 are 2 blocks of 505 samples, each sample 2 bytes as 16-bit
  // mono: 2020 bytes.
  EXPECT_EQ(pcm.size(), 2u * 505 * 2);
  // A converted file without samples is a conversion error, not an empty sound.
  std::vector<uint8_t> empty = WriteWave(s, {});
  EXPECT_EQ(ConvertWave(empty.data(), static_cast<uint32_t>(empty.size()), pcm, f), kWaveErrConvert);
  // Without a converter the sound stays silent with the conversion error.
  plat::g_WaveToPcm = nullptr;
  EXPECT_EQ(ConvertWave(file.data(), static_cast<uint32_t>(file.size()), pcm, f), kWaveErrConvert);
}

// A damaged file that the converter refuses, on a thread of ours that then ends (as the sound thread does): the
// converter's error leaves nothing behind for the thread.
TEST(WaveReader, RefusedConversionOnAThreadLeavesNothingBehind) {
  plat::g_WaveToPcm = plat::SdlWaveToPcm;
  WaveSpec s;
  s.formatTag = 0x11;
  s.channels = 1;
  s.rate = 8000;
  s.bits = 4;
  s.blockAlign = 3;  // shorter than a block's header
  s.fmtSize = 20;
  s.fmtExtra = {0xF9, 0x01};
  const std::vector<uint8_t> damaged = WriteWave(s, std::vector<uint8_t>(512, 0));
  int result = 0;
  // The conversion runs on its own thread, which is joined before result is read, so that thread
  // has ended when the leak check runs.
  std::thread([&] {
    std::vector<uint8_t> pcm;
    SoundWaveFormat f;
    result = ConvertWave(damaged.data(), static_cast<uint32_t>(damaged.size()), pcm, f);
  }).join();
  EXPECT_EQ(result, kWaveErrConvert);
  plat::g_WaveToPcm = nullptr;
#if QV_HAS_LSAN
  // A recoverable leak check reports leaks without ending the process and returns nonzero when it
  // finds any.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the ended thread left memory behind";
#endif
}

}  // namespace
