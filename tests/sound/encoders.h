// Ogg Vorbis and Opus files made by the reference encoders, and the libraries' own decode of a range of them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Interleaved 16-bit frames of `channels` at `rate`, encoded.
std::vector<uint8_t> EncodeVorbis(const std::vector<int16_t>& pcm, int channels, int rate);
std::vector<uint8_t> EncodeOpus(const std::vector<int16_t>& pcm, int channels);
// The library's decode of ranges of frames [first, second), each reached by a seek in one open file (Opus mixed
// down to stereo by the library; Vorbis with its own channels).
using FrameRange = std::pair<int64_t, int64_t>;
std::vector<int16_t> DecodeVorbisRanges(const std::vector<uint8_t>& file, const std::vector<FrameRange>& ranges);
std::vector<int16_t> DecodeOpusRanges(const std::vector<uint8_t>& file, const std::vector<FrameRange>& ranges);
// A test signal: two sines and a little noise, distinct on each channel.
std::vector<int16_t> TestSignal(uint32_t frames, int channels);
