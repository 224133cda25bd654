// A 1280 x 720 MPEG-2 stream of 240 frames played by the movie module (demux, decode, scale to 1920 x 1080, hand
// each frame to the UI thread as it falls due) against bare libavcodec decoding plus the same sws_scale.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_interleave.h"
#include "core/runtime_state.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/text_convert.h"
#include "plugins/movie_player.h"
#include "plugins/plugin_table.h"
#include "tests/support/movie_writer.h"

namespace {

// At 24 frames a second, 240 frames are 10 seconds of stream time.
constexpr int kFrames = 240;
// Both the module and the bare path scale every decoded frame to this size.
constexpr int kOutW = 1920, kOutH = 1080;

struct Fixture {
  std::string folder, path;
  bool ok = false;
  Fixture() {
    // The folder name carries the process id, so runs at the same time do not write over each
    // other's movie.
    folder = (std::filesystem::temp_directory_path() / ("qv_bench_movie_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    path = folder + "/movie.vob";
    TestMovieSpec spec;
    spec.container = "vob";
    spec.mpeg2 = true;
    spec.width = 1280;
    spec.height = 720;
    spec.frames = kFrames;
    spec.sound = false;
    spec.pattern = true;
    spec.bitRate = 8000000;
    std::string error;
    ok = WriteTestMovie(path, spec, &error);
    if (!ok) std::fprintf(stderr, "movie writer: %s\n", error.c_str());
    // The game folder is the temporary folder, so the module finds the movie by its bare name,
    // movie.vob.
    plat::SetGameFolder(folder + "/", "c:\\bench\\");
    g_WritableFolder.clear();
  }
  // The temporary folder and the movie go away when the static fixture is destroyed at exit.
  ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& F() {
  // The movie is written once, on first use, and reused by every iteration.
  static Fixture f;
  return f;
}

// The module under a fake clock stepped to each frame's time: every frame is due once and none is late.
bool PlayThroughModule(plat::FakeClock& clock) {
  const std::u16string name = plat::SjisToUtf16("movie.vob", 64);
  clock.Set(100000);
  if (g_Plugins.qvmov.play(0, name.c_str(), 0, 0, kOutW, kOutH, 256, 1) != 0) return false;
  for (int i = 0; i < kFrames; ++i) {
    // Frame i's time is i * 1000 / 24 after the start, plus 1 so the clock lies just past it; for
    // i = 1 the clock reads 100042.
    clock.Set(100000 + static_cast<uint32_t>(i * 1000 / 24 + 1));
    // If decoding has not caught up within the wait, the loop stops early, and the shown count
    // then fails the check below.
    if (!WaitMovieCaughtUp(10000)) break;
    ShowDueMovieFrame();
  }
  const MovieStats s = GetMovieStats();
  g_Plugins.qvmov.close();
  // Success needs all 240 frames shown and none dropped.
  return s.shown == kFrames && s.dropped == 0;
}

bool BareDecodeAndScale() {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, F().path.c_str(), nullptr, nullptr) != 0) return false;
  avformat_find_stream_info(in, nullptr);
  const AVCodec* codec = nullptr;
  // av_find_best_stream also fills in the decoder for that stream.
  const int stream = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, in->streams[stream]->codecpar);
  avcodec_open2(ctx, codec, nullptr);
  SwsContext* sws = nullptr;
  std::vector<uint8_t> out(static_cast<size_t>(kOutW) * kOutH * 4);
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  int frames = 0;
  // Takes every frame the decoder has ready; sws_getCachedContext builds the scaler on the first
  // frame and reuses it while the frame size and format stay the same.
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, f) >= 0) {
      sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), kOutW, kOutH,
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
      int pitches[4] = {kOutW * 4, 0, 0, 0};
      sws_scale(sws, f->data, f->linesize, 0, f->height, planes, pitches);
      ++frames;
    }
  };
  while (av_read_frame(in, p) >= 0) {
    // Only packets of the video stream reach the decoder; a packet it refuses is dropped without
    // draining.
    if (p->stream_index == stream && avcodec_send_packet(ctx, p) >= 0) drain();
    av_packet_unref(p);
  }
  // A null packet puts the decoder into draining mode, so the frames it still holds come out in
  // the last drain.
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_packet_free(&p);
  av_frame_free(&f);
  sws_freeContext(sws);
  avcodec_free_context(&ctx);
  avformat_close_input(&in);
  return frames == kFrames;
}

void BM_MoviePlay(benchmark::State& state) {
  if (!F().ok) {
    state.SkipWithError("no movie");
    return;
  }
  plat::FakeClock clock;
  // The fake clock is installed before the plugins load and removed only after they are freed.
  clock.Install();
  LoadPluginDlls();
  bench::Interleave(
      state, [&] { return PlayThroughModule(clock); }, BareDecodeAndScale);
  FreePluginDlls();
  clock.Uninstall();
  // Frames per second from median milliseconds: 2000 ms for 240 frames gives 120.
  state.counters["engine_fps"] = kFrames / (state.counters["engine_ms"] / 1000.0);
  state.counters["ref_fps"] = kFrames / (state.counters["ref_ms"] / 1000.0);
}
// Nine fixed iterations, because each one plays or decodes the whole movie.
BENCHMARK(BM_MoviePlay)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
