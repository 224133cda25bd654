/*
 * Builds Ogg Vorbis and Opus files in memory from interleaved 16-bit samples, and decodes chosen
 * frame ranges back with each format's decoding library. The Vorbis path feeds 1024-frame blocks
 * through analysis, the bitrate manager and an Ogg stream, appending every finished page to the
 * output; the Opus path appends whatever the encoder's write callback hands it. Decoding reads the
 * bytes through the Memory cursor (Vorbis) or opusfile's memory opener (Opus). For each range it
 * seeks to the start and appends samples until the range is filled or the stream ends.
 */
#include "tests/sound/encoders.h"

#include <opus/opusenc.h>
#include <opusfile.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>

namespace {

// A page on disk is its header bytes followed by its body bytes, so appending both in order
// extends a valid stream.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Read cursor over a borrowed byte vector for vorbisfile's callbacks; `at` is the next byte to
// hand out.
struct Memory {
  const std::vector<uint8_t>* file;
  size_t at = 0;
};

// Copies no more than remains and returns whole items: size 1, count 4096 with 100 bytes left
// copies 100 and returns 100. Size 0 returns 0.
size_t Read(void* out, size_t size, size_t count, void* src) {
  auto* m = static_cast<Memory*>(src);
  size_t n = std::min(count * size, m->file->size() - m->at);
  std::memcpy(out, m->file->data() + m->at, n);
  m->at += n;
  return size ? n / size : 0;
}
// Always reports success; SEEK_END counts from the vector's size.
int Seek(void* src, ogg_int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(src);
  int64_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? static_cast<int64_t>(m->at)
                                      : static_cast<int64_t>(m->file->size());
  m->at = static_cast<size_t>(base + offset);
  return 0;
}
long Tell(void* src) { return static_cast<long>(static_cast<Memory*>(src)->at); }

}  // namespace

std::vector<int16_t> TestSignal(uint32_t frames, int channels) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  // A fixed seed makes every call yield the same samples.
  uint32_t noise = 12345;
  for (uint32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1103515245u + 12345u;
      // |v| stays under 9000 + 6000 + 300 = 15300, so the int16 cast cannot wrap.
      double v = 9000 * std::sin(i * (0.031 + 0.01 * c)) + 6000 * std::sin(i * 0.0047 * (c + 1)) +
                 static_cast<double>((noise >> 16) % 600) - 300;
      pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(v);
    }
  return pcm;
}

std::vector<uint8_t> EncodeVorbis(const std::vector<int16_t>& pcm, int channels, int rate) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, channels, rate, 0.5f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  ogg_packet header, comments, codebooks;
  // The three header packets are flushed onto pages of their own before any audio page.
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);
  // Moves every block the analysis has ready through the bitrate manager into packets, appending
  // each page that fills.
  auto drain = [&] {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) AppendPage(out, page);
      }
    }
  };
  size_t frames = pcm.size() / channels;
  for (size_t at = 0; at < frames; at += 1024) {
    int n = static_cast<int>(std::min<size_t>(1024, frames - at));
    float** buffer = vorbis_analysis_buffer(&vd, n);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) buffer[c][i] = pcm[(at + i) * channels + c] / 32768.0f;
    vorbis_analysis_wrote(&vd, n);
    drain();
  }
  // Writing 0 frames marks the end of input, so the last blocks come out in the final drain; the
  // flush after it emits the partial last page.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::vector<uint8_t> EncodeOpus(const std::vector<int16_t>& pcm, int channels) {
  std::vector<uint8_t> out;
  // The write callback appends each chunk to `out` and returns 0 for success; the close callback
  // does nothing.
  OpusEncCallbacks callbacks{[](void* user, const unsigned char* data, opus_int32 length) {
                               auto* o = static_cast<std::vector<uint8_t>*>(user);
                               o->insert(o->end(), data, data + length);
                               return 0;
                             },
                             [](void*) { return 0; }};
  OggOpusComments* comments = ope_comments_create();
  int error = 0;
  // Mapping family 1 carries the surround layouts; family 0 is mono and stereo only.
  OggOpusEnc* enc =
      ope_encoder_create_callbacks(&callbacks, &out, comments, 48000, channels, channels > 2 ? 1 : 0, &error);
  // If the encoder cannot be created the result stays empty; the write takes frames per channel.
  if (enc) {
    ope_encoder_write(enc, pcm.data(), static_cast<int>(pcm.size() / channels));
    ope_encoder_drain(enc);
    ope_encoder_destroy(enc);
  }
  ope_comments_destroy(comments);
  return out;
}

std::vector<int16_t> DecodeVorbisRanges(const std::vector<uint8_t>& file, const std::vector<FrameRange>& ranges) {
  std::vector<int16_t> out;
  Memory m{&file};
  OggVorbis_File vf;
  // No close callback, since the vector is only borrowed; if the open fails the result is empty.
  if (ov_open_callbacks(&m, &vf, nullptr, 0, ov_callbacks{Read, Seek, nullptr, Tell}) != 0) return out;
  int channels = ov_info(&vf, -1)->channels;
  std::vector<char> buffer(16384);
  for (auto [from, to] : ranges) {
    ov_pcm_seek(&vf, from);
    // `want` counts samples: range (100, 300) in stereo adds 400.
    size_t want = out.size() + static_cast<size_t>((to - from) * channels);
    while (out.size() < want) {
      int section;
      // Asks for little-endian, 16-bit, signed output; `got` is bytes, halved into samples.
      long got = ov_read(&vf, buffer.data(), static_cast<int>(buffer.size()), 0, 2, 1, &section);
      if (got <= 0) break;
      // Caps the copy at what the range still needs, dropping anything decoded past `to`.
      size_t take = std::min<size_t>(static_cast<size_t>(got) / 2, want - out.size());
      size_t at = out.size();
      out.resize(at + take);
      std::memcpy(out.data() + at, buffer.data(), take * 2);
    }
  }
  ov_clear(&vf);
  return out;
}

std::vector<int16_t> DecodeOpusRanges(const std::vector<uint8_t>& file, const std::vector<FrameRange>& ranges) {
  std::vector<int16_t> out;
  int error = 0;
  OggOpusFile* of = op_open_memory(file.data(), file.size(), &error);
  if (!of) return out;
  // Any count other than one is read mixed down to stereo.
  bool mono = op_channel_count(of, -1) == 1;
  int channels = mono ? 1 : 2;
  std::vector<opus_int16> buffer(11520);
  for (auto [from, to] : ranges) {
    op_pcm_seek(of, from);
    size_t want = out.size() + static_cast<size_t>((to - from) * channels);
    while (out.size() < want) {
      int got = mono ? op_read(of, buffer.data(), static_cast<int>(buffer.size()), nullptr)
                     : op_read_stereo(of, buffer.data(), static_cast<int>(buffer.size()));
      if (got <= 0) break;
      // op_read returns frames per channel, so multiplying by channels gives samples.
      size_t take = std::min<size_t>(static_cast<size_t>(got) * channels, want - out.size());
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(take));
    }
  }
  op_free(of);
  return out;
}
