// Movie files for the tests and benchmarks, made with libavcodec's own encoders: an MPEG-1 program stream with
// MP2 sound, an MPEG-2 "vob" stream, ... Frame k is a flat colour of its own (or a moving pattern), the sound a
// sine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestMovieSpec {
  std::string container = "mpeg";  // the muxer: "mpeg" (MPEG-1 program stream), "vob" (MPEG-2 program stream)
  bool mpeg2 = false;              // MPEG-2 pictures, else MPEG-1
  int width = 64, height = 48;
  int frames = 24;
  int fps = 24;
  bool sound = true;     // MP2, 48,000 Hz stereo, a 440 Hz sine
  bool pattern = false;  // a moving pattern instead of flat colours (benchmarks)
  int bitRate = 1000000;
};

// Writes the movie; false with the reason in `error`.
bool WriteTestMovie(const std::string& path, const TestMovieSpec& spec, std::string* error = nullptr);

// The flat colour of frame k as 0xRRGGBB (24 distinct colours, each at least 70 apart from the others in some
// channel, so encoding cannot mix them up).
uint32_t TestMovieColour(int k);
// The frame whose colour an 0xAARRGGBB pixel shows, or -1 when it is none of them.
int TestMovieFrameOf(uint32_t argb);

// The sound of a movie file as the libraries decode it, resampled to 16-bit stereo at 48,000 Hz (interleaved);
// empty when it has none.
std::vector<int16_t> DecodeTestMovieSound(const std::string& path);
