/*
 * Writes small MPEG-1 or MPEG-2 test movies with FFmpeg, optionally with an MP2 stereo tone, and
 * reads a movie's sound back as 48 kHz stereo 16-bit samples. Each frame k is either a moving
 * pattern or a flat TestMovieColour(k), which TestMovieFrameOf maps back to k from a decoded
 * pixel. Writer owns the muxer and the encoder contexts and frees them on every return from
 * WriteTestMovie. Its Encode pushes one frame and drains the resulting packets into the muxer.
 */
#include "tests/support/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// The streams vs and as belong to out and go with it in the destructor.
struct Writer {
  AVFormatContext* out = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* vs = nullptr;
  AVStream* as = nullptr;
  AVPacket* packet = av_packet_alloc();
  std::string error;

  ~Writer() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (out) {
      // pb is set only once avio_open succeeds; it is closed before the format context is freed.
      if (out->pb) avio_closep(&out->pb);
      avformat_free_context(out);
    }
    av_packet_free(&packet);
  }

  // Overwrites any earlier message and returns false, so callers can write `return
  // done(w.Fail(...))`.
  bool Fail(const std::string& what) {
    error = what;
    return false;
  }

  // Sends one frame (null: flush) and writes every packet that comes out.
  bool Encode(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame) {
    if (avcodec_send_frame(ctx, frame) < 0) return Fail("send frame");
    for (;;) {
      const int r = avcodec_receive_packet(ctx, packet);
      // EAGAIN means the encoder wants more input; EOF means a flush is complete. Either way every
      // ready packet has been written.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Fail("receive packet");
      // Packets carry the encoder's time base, while the muxer expects the stream's, which writing
      // the header may have changed.
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(out, packet) < 0) return Fail("write packet");
    }
  }
};

void FillPicture(AVFrame* f, int k, bool pattern) {
  if (pattern) {
    // The luma is an XOR pattern shifted by k, so each frame differs. The chroma planes are half
    // size in both directions, as 4:2:0 lays them out.
    for (int y = 0; y < f->height; ++y)
      for (int x = 0; x < f->width; ++x)
        f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>((x + 3 * k) ^ (y + k));
    for (int y = 0; y < f->height / 2; ++y)
      for (int x = 0; x < f->width / 2; ++x) {
        f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(128 + 60 * std::sin((x + k) * 0.05));
        f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(128 + 60 * std::cos((y - k) * 0.04));
      }
    return;
  }
  const uint32_t c = TestMovieColour(k);
  const double r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  // Studio-range BT.601, as the decoder's scaler reads it back.
  const auto yv = static_cast<uint8_t>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
  const auto u = static_cast<uint8_t>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
  const auto v = static_cast<uint8_t>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) f->data[0][y * f->linesize[0] + x] = yv;
  for (int y = 0; y < f->height / 2; ++y)
    for (int x = 0; x < f->width / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = u;
      f->data[2][y * f->linesize[2] + x] = v;
    }
}

}  // namespace

uint32_t TestMovieColour(int k) {
  // For k = 5: red 1*70+20 = 90, green 1*150+50 = 200, blue 0*80+30 = 30, giving 0x5AC81E. The 4 x
  // 2 x 3 choices give 24 distinct colours, which repeat from k = 24.
  const uint32_t r = (k & 3) * 70 + 20, g = ((k >> 2) & 1) * 150 + 50, b = ((k >> 3) % 3) * 80 + 30;
  return (r << 16) | (g << 8) | b;
}

int TestMovieFrameOf(uint32_t argb) {
  // The channel values lie at least 70 apart, so a tolerance of 30 per channel matches at most one
  // k. The alpha byte is never compared. The result is -1 when no colour is near.
  for (int k = 0; k < 24; ++k) {
    const uint32_t c = TestMovieColour(k);
    bool near = true;
    for (int shift = 0; shift < 24; shift += 8)
      near = near && std::abs(static_cast<int>((argb >> shift) & 0xFF) - static_cast<int>((c >> shift) & 0xFF)) <= 30;
    if (near) return k;
  }
  return -1;
}

bool WriteTestMovie(const std::string& path, const TestMovieSpec& spec, std::string* error) {
  av_log_set_level(
      AV_LOG_FATAL);  // the encoders' and muxers' notes (clipped coefficients, buffer underflows) are no news
  Writer w;
  // Copies the message only on failure, and only when the caller gave somewhere to put it.
  auto done = [&](bool ok) {
    if (!ok && error) *error = w.error;
    return ok;
  };
  if (avformat_alloc_output_context2(&w.out, nullptr, spec.container.c_str(), path.c_str()) < 0 || !w.out)
    return done(w.Fail("no muxer " + spec.container));
  const AVCodec* vc = avcodec_find_encoder(spec.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO);
  if (!vc) return done(w.Fail("no video encoder"));
  w.video = avcodec_alloc_context3(vc);
  w.video->width = spec.width;
  w.video->height = spec.height;
  w.video->time_base = AVRational{1, spec.fps};
  w.video->framerate = AVRational{spec.fps, 1};
  w.video->pix_fmt = AV_PIX_FMT_YUV420P;
  // With B-frames the encoder holds pictures back, so the final flush is what emits the last ones.
  w.video->gop_size = 12;
  w.video->max_b_frames = 2;
  w.video->bit_rate = spec.bitRate;
  // Some containers want the codec headers in the stream's parameters rather than inline.
  if (w.out->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(w.video, vc, nullptr) < 0) return done(w.Fail("open video encoder"));
  w.vs = avformat_new_stream(w.out, nullptr);
  w.vs->time_base = w.video->time_base;
  avcodec_parameters_from_context(w.vs->codecpar, w.video);
  if (spec.sound) {
    const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!ac) return done(w.Fail("no sound encoder"));
    w.audio = avcodec_alloc_context3(ac);
    w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
    // Fixed at 48 kHz stereo S16, matching the tone loop below and the format DecodeTestMovieSound
    // converts to.
    w.audio->sample_rate = 48000;
    w.audio->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    w.audio->bit_rate = 192000;
    w.audio->time_base = AVRational{1, 48000};
    if (avcodec_open2(w.audio, ac, nullptr) < 0) return done(w.Fail("open sound encoder"));
    w.as = avformat_new_stream(w.out, nullptr);
    w.as->time_base = w.audio->time_base;
    avcodec_parameters_from_context(w.as->codecpar, w.audio);
  }
  // The file is opened only after both streams exist, since the header describes them.
  if (avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return done(w.Fail("open " + path));
  if (avformat_write_header(w.out, nullptr) < 0) return done(w.Fail("write header"));

  AVFrame* picture = av_frame_alloc();
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = spec.width;
  picture->height = spec.height;
  av_frame_get_buffer(picture, 0);
  AVFrame* sound = av_frame_alloc();
  int64_t soundAt = 0;
  // The sound's total length in samples: 25 frames at 25 fps give 48000.
  const int64_t soundEnd = int64_t{spec.frames} * 48000 / spec.fps;
  bool ok = true;
  for (int k = 0; ok && k < spec.frames; ++k) {
    // The encoder may still hold the previous picture's buffer, so a shared buffer is replaced
    // before it is overwritten.
    av_frame_make_writable(picture);
    FillPicture(picture, k, spec.pattern);
    // The pts counts frames, since the video time base is 1/fps.
    picture->pts = k;
    ok = w.Encode(w.video, w.vs, picture);
    // Sound up to the end of this picture.
    const int64_t until = int64_t{k + 1} * 48000 / spec.fps;
    while (ok && w.audio && soundAt < until && soundAt < soundEnd) {
      // Each sound frame gets a fresh buffer, because the encoder may keep the last one.
      av_frame_unref(sound);
      sound->format = AV_SAMPLE_FMT_S16;
      sound->sample_rate = 48000;
      sound->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
      sound->nb_samples = w.audio->frame_size;
      av_frame_get_buffer(sound, 0);
      auto* s = reinterpret_cast<int16_t*>(sound->data[0]);
      for (int i = 0; i < sound->nb_samples; ++i) {
        // A 440 Hz tone at amplitude 8000, stored interleaved as packed S16 (left, then right).
        // The right channel is the negation of the left. The phase uses the absolute sample index,
        // so the tone runs on across frames.
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (soundAt + i) / 48000.0));
        s[2 * i] = v;
        s[2 * i + 1] = static_cast<int16_t>(-v);
      }
      sound->pts = soundAt;
      soundAt += sound->nb_samples;
      ok = w.Encode(w.audio, w.as, sound);
    }
  }
  av_frame_free(&picture);
  av_frame_free(&sound);
  // A null frame flushes the encoder, video first and then sound; the trailer is written only if
  // every step succeeded.
  if (ok) ok = w.Encode(w.video, w.vs, nullptr);
  if (ok && w.audio) ok = w.Encode(w.audio, w.as, nullptr);
  if (ok && av_write_trailer(w.out) < 0) ok = w.Fail("write trailer");
  return done(ok);
}

std::vector<int16_t> DecodeTestMovieSound(const std::string& path) {
  std::vector<int16_t> out;
  AVFormatContext* in = nullptr;
  // Any failure to open or decode leaves the result empty, or holding what was decoded so far.
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) != 0) return out;
  const AVCodec* codec = nullptr;
  // Stream info must be read before the best audio stream can be chosen; failure yields -1 and no
  // decoding.
  const int stream =
      avformat_find_stream_info(in, nullptr) >= 0 ? av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0) : -1;
  AVCodecContext* ctx = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // The resampler converts the stream's layout, format and rate to interleaved 48 kHz stereo S16.
  if (ctx && avcodec_parameters_to_context(ctx, in->streams[stream]->codecpar) >= 0 &&
      avcodec_open2(ctx, codec, nullptr) >= 0 &&
      swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate,
                          0, nullptr) >= 0 &&
      swr_init(swr) >= 0) {
    AVPacket* p = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto drain = [&] {
      while (avcodec_receive_frame(ctx, f) >= 0) {
        // room is the most output this input can produce. The buffer holds two values per sample,
        // and got * 2 of them are kept.
        const int room = swr_get_out_samples(swr, f->nb_samples);
        std::vector<int16_t> buf(static_cast<size_t>(room) * 2);
        uint8_t* o[1] = {reinterpret_cast<uint8_t*>(buf.data())};
        const int got = swr_convert(swr, o, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (got > 0) out.insert(out.end(), buf.begin(), buf.begin() + got * 2);
      }
    };
    while (av_read_frame(in, p) >= 0) {
      // Packets from other streams are dropped; a packet the decoder refuses is skipped without
      // draining.
      if (p->stream_index == stream && avcodec_send_packet(ctx, p) >= 0) drain();
      av_packet_unref(p);
    }
    // A null packet flushes the decoder, and the drain collects its remaining frames.
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_packet_free(&p);
    av_frame_free(&f);
  }
  swr_free(&swr);
  avcodec_free_context(&ctx);
  avformat_close_input(&in);
  return out;
}
