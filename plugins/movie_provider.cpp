// qvmov.dll: movies played with Debian's FFmpeg libraries. One movie at a time: its worker demuxes, decodes and
// scales the pictures (bilinear) to the movie's screen rectangle into a short queue; the UI thread shows the newest
// due frame. The first sound stream, resampled to the mixer's 16-bit stereo, is written ahead into a ring buffer
// of the mixer, and the frames the ring has played are the clock.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/pixel_alloc.h"
#include "core/runtime_state.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/sound_mixer.h"
#include "platform/sync.h"
#include "platform/text_convert.h"
#include "plugins/ffmpeg_api.h"
#include "plugins/movie_player.h"
#include "plugins/providers.h"

namespace {

constexpr int kNotOpened = -1;    // no file, or no picture the libraries decode
constexpr int kSetUpFailed = -2;  // decoder, scaler or worker
constexpr size_t kMaxName = 260;
constexpr size_t kQueueFrames = 3;
constexpr uint32_t kRingFrames = plat::kSoundDeviceRate * 2;  // two seconds of sound ahead at most
constexpr uint32_t kRingBytes = kRingFrames * 4;
constexpr uint32_t kAheadFrames = plat::kSoundDeviceRate / 4;  // what "caught up" asks of the sound
constexpr int64_t kMaxTimeJumpMs = 10000;  // a picture this far ahead of its time is a jump in the timestamps

struct Frame {
  int64_t startMs = 0, endMs = 0;
  int32_t width = 0, height = 0;
  uint8_t* pixels = nullptr;  // B, G, R, A, pitch width * 4
};

// The loaded entries. Every call below comes after a movie was opened, which loads them or fails.
const FfmpegApi& Ff() { return *LoadFfmpeg(); }

struct FfmpegDeleter {
  void operator()(AVFormatContext* p) const { Ff().avformat_close_input(&p); }
  void operator()(AVCodecContext* p) const { Ff().avcodec_free_context(&p); }
  void operator()(AVPacket* p) const { Ff().av_packet_free(&p); }
  void operator()(AVFrame* p) const { Ff().av_frame_free(&p); }
  void operator()(SwrContext* p) const { Ff().swr_free(&p); }
  void operator()(SwsContext* p) const { Ff().sws_freeContext(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FfmpegDeleter>;

int32_t LevelToHundredthsDb(int32_t level) {
  if (level <= 0) return plat::kSoundSilence;
  if (level >= 256) return 0;
  const double db = 2000.0 * std::log10(level / 256.0);
  return std::max(plat::kSoundSilence, static_cast<int32_t>(std::lround(db)));
}

class Movie {
 public:
  ~Movie() {
    Stop();
    std::lock_guard<std::mutex> lk(mutex_);
    ReleaseSoundLocked();
    for (Frame& f : queue_) FreeZeroed(f.pixels);
    FreeZeroed(current_.pixels);
    for (uint8_t* p : pool_) FreeZeroed(p);
    if (LoadFfmpeg()) Ff().av_channel_layout_uninit(&resampledLayout_);
  }

  int Open(const std::string& diskPath, plat::WindowHandle hwnd, plat::ScreenRect rect, int32_t level,
           plat::SoundMixer* mixer) {
    if (!LoadFfmpeg()) return kSetUpFailed;
    // Damaged movies are the engine's to report; the libraries' own notes would only fill the terminal.
    Ff().av_log_set_level(AV_LOG_FATAL);
    AVFormatContext* raw = nullptr;
    if (Ff().avformat_open_input(&raw, diskPath.c_str(), nullptr, nullptr) != 0) return kNotOpened;
    format_.reset(raw);
    if (Ff().avformat_find_stream_info(raw, nullptr) < 0) return kNotOpened;
    const AVCodec* vcodec = nullptr;
    videoStream_ = Ff().av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &vcodec, 0);
    if (videoStream_ < 0 || !vcodec) return kNotOpened;
    const AVStream* vs = raw->streams[videoStream_];
    if (vs->codecpar->width < 1 || vs->codecpar->height < 1) return kNotOpened;
    video_.reset(Ff().avcodec_alloc_context3(vcodec));
    if (!video_ || Ff().avcodec_parameters_to_context(video_.get(), vs->codecpar) < 0 ||
        Ff().avcodec_open2(video_.get(), vcodec, nullptr) < 0)
      return kSetUpFailed;
    videoBase_ = vs->time_base;
    const AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    // A damaged container may claim a rate of one picture in years: the last picture would never end the movie.
    frameMs_ =
        rate.num > 0 && rate.den > 0 ? std::clamp<int64_t>(1000 * int64_t{rate.den} / rate.num, 1, kMaxTimeJumpMs) : 40;
    startUs_ = raw->start_time != AV_NOPTS_VALUE ? raw->start_time : 0;
    packet_.reset(Ff().av_packet_alloc());
    frame_.reset(Ff().av_frame_alloc());
    if (!packet_ || !frame_) return kSetUpFailed;
    if (!FirstPictureDecodes(vcodec, vs)) return kNotOpened;
    if (mixer) OpenSound(*mixer);
    rect_ = rect;
    hwnd_ = hwnd;
    level_ = std::clamp(level, 0, 256);
    if (soundId_) mixer_->SetVolume(soundId_, LevelToHundredthsDb(level_));
    startTick_ = plat::TimeGetTime();
    if (soundId_) mixer_->Play(soundId_);
    playing_ = true;
    worker_ = std::thread([this] { Work(); });
    return 0;
  }

  // Stops the worker and the sound; the frame shown last stays where it is.
  void Stop() {
    stop_ = true;
    wake_.Set();
    if (worker_.joinable()) worker_.join();
    std::lock_guard<std::mutex> lk(mutex_);
    playing_ = false;
    if (soundId_) mixer_->Stop(soundId_);
  }

  bool Ended() const { return ended_.load(); }

  void Move(plat::ScreenRect rect) {
    std::lock_guard<std::mutex> lk(mutex_);
    rect_ = rect;
  }

  void SetLevel(int32_t level) {
    std::lock_guard<std::mutex> lk(mutex_);
    level_ = std::clamp(level, 0, 256);
    if (soundId_) mixer_->SetVolume(soundId_, LevelToHundredthsDb(level_));
  }

  void SetSoundOutput(plat::SoundMixer* mixer) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (mixer == mixer_ || !soundId_) return;
    // The device goes away: the movie goes on silent from where its sound was.
    const int64_t now = ClockLocked();
    ReleaseSoundLocked();
    startTick_ = plat::TimeGetTime() - static_cast<uint32_t>(now);
  }

  void ShowDue(MovieStats& stats) {
    {
      std::lock_guard<std::mutex> lk(mutex_);
      if (!playing_) return;
      const int64_t now = ClockLocked();
      bool took = false;
      while (!queue_.empty() && queue_.front().startMs <= now) {
        if (took) ++stats.dropped;
        Recycle(current_.pixels, current_.width, current_.height);
        current_ = queue_.front();
        queue_.pop_front();
        took = true;
      }
      if (took) {
        ++stats.shown;
        stats.shownPtsMs = current_.startMs;
        PresentLocked();
      }
    }
    wake_.Set();
  }

  void Repaint() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (playing_) PresentLocked();
  }

  // See WaitMovieCaughtUp.
  bool CaughtUp() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (!playing_) return true;
    const int64_t now = ClockLocked();
    const bool pictures =
        picturesDone_ || std::any_of(queue_.begin(), queue_.end(), [&](const Frame& f) { return f.endMs > now; });
    const bool sound = !soundId_ || soundDone_ || soundWritten_ >= played_ + kAheadFrames;
    // Once all is over, the end itself must have been seen.
    const bool over = picturesDone_ && queue_.empty() && now >= lastEndMs_ && (!soundId_ || played_ >= soundWritten_);
    return pictures && sound && (!over || ended_);
  }

  uint32_t dropped() const { return dropped_.load(); }

 private:
  void OpenSound(plat::SoundMixer& mixer) {
    const AVCodec* acodec = nullptr;
    soundStream_ = Ff().av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &acodec, 0);
    if (soundStream_ < 0 || !acodec) return;
    const AVStream* as = format_->streams[soundStream_];
    Owned<AVCodecContext> ctx(Ff().avcodec_alloc_context3(acodec));
    if (!ctx || Ff().avcodec_parameters_to_context(ctx.get(), as->codecpar) < 0 ||
        Ff().avcodec_open2(ctx.get(), acodec, nullptr) < 0)
      return;
    if (!SetUpResampler(ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate)) return;
    const int32_t id = mixer.CreateBuffer(plat::SoundFormat{2, plat::kSoundDeviceRate, 16}, kRingBytes);
    if (!id) {
      resampler_.reset();
      return;
    }
    sound_ = std::move(ctx);
    soundBase_ = as->time_base;
    mixer_ = &mixer;
    soundId_ = id;
  }

  // A resampler from sound of this layout, format and rate to the mixer's; false (the one before kept) when the
  // libraries refuse it.
  bool SetUpResampler(const AVChannelLayout& layout, int format, int rate) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    if (Ff().swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, plat::kSoundDeviceRate,
                                 const_cast<AVChannelLayout*>(&layout), static_cast<AVSampleFormat>(format), rate, 0,
                                 nullptr) < 0 ||
        Ff().swr_init(swr) < 0) {
      Ff().swr_free(&swr);
      return false;
    }
    AVChannelLayout copy{};
    if (Ff().av_channel_layout_copy(&copy, &layout) < 0) {
      Ff().swr_free(&swr);
      return false;
    }
    resampler_.reset(swr);
    Ff().av_channel_layout_uninit(&resampledLayout_);
    resampledLayout_ = copy;
    resampledFormat_ = format;
    resampledRate_ = rate;
    return true;
  }

  // A stream the probe took for pictures may hold none: a second decoder must get a picture out of the packets
  // before the movie counts as playable. The packets read meanwhile are kept for the worker.
  bool FirstPictureDecodes(const AVCodec* codec, const AVStream* vs) {
    Owned<AVCodecContext> probe(Ff().avcodec_alloc_context3(codec));
    if (!probe || Ff().avcodec_parameters_to_context(probe.get(), vs->codecpar) < 0 ||
        Ff().avcodec_open2(probe.get(), codec, nullptr) < 0)
      return false;
    constexpr size_t kMaxPackets = 1024;
    bool flushed = false;
    while (prefetched_.size() < kMaxPackets) {
      if (!flushed) {
        Owned<AVPacket> p(Ff().av_packet_alloc());
        if (!p) return false;
        if (Ff().av_read_frame(format_.get(), p.get()) < 0) {
          flushed = true;
          Ff().avcodec_send_packet(probe.get(), nullptr);
        } else {
          if (p->stream_index == videoStream_) Ff().avcodec_send_packet(probe.get(), p.get());
          prefetched_.push_back(std::move(p));
        }
      }
      const int r = Ff().avcodec_receive_frame(probe.get(), frame_.get());
      if (r >= 0) {
        Ff().av_frame_unref(frame_.get());
        return true;
      }
      if (flushed) return false;
    }
    return false;
  }

  // A stream time in ms from the movie's start; times that do not fit (damaged files) count as the start.
  int64_t MsSinceStart(int64_t timestamp, AVRational base) const {
    const int64_t ms = Ff().av_rescale_q(timestamp, base, AVRational{1, 1000});
    int64_t since = 0;
    if (ms == INT64_MIN || __builtin_sub_overflow(ms, startUs_ / 1000, &since)) return 0;
    return since;
  }

  // The next packet: those read by the probe first, then the file's.
  int ReadPacket() {
    if (prefetched_.empty()) return Ff().av_read_frame(format_.get(), packet_.get());
    Ff().av_packet_move_ref(packet_.get(), prefetched_.front().get());
    prefetched_.pop_front();
    return 0;
  }

  void ReleaseSoundLocked() {
    if (soundId_ && mixer_) mixer_->ReleaseBuffer(soundId_);
    soundId_ = 0;
    mixer_ = nullptr;
  }

  // Milliseconds since the start: the sound played so far, else the millisecond clock.
  int64_t ClockLocked() {
    if (!soundId_) return static_cast<uint32_t>(plat::TimeGetTime() - startTick_);
    uint32_t cursor = 0;
    if (mixer_->GetPlayCursor(soundId_, cursor)) {
      const uint32_t moved = (cursor + kRingBytes - lastCursor_) % kRingBytes / 4;
      if (moved) {
        // What has been played is silence from now on, so a ring the worker has not refilled stays quiet.
        static const std::vector<uint8_t> zeros(kRingBytes);
        const uint32_t bytes = moved * 4;
        mixer_->WriteBuffer(soundId_, lastCursor_, zeros.data(), bytes);
        lastCursor_ = cursor;
        played_ += moved;
      }
    }
    return played_ * 1000 / plat::kSoundDeviceRate;
  }

  // Shows `current_` at the movie's rectangle, cut to the client area. A frame scaled before the rectangle changed
  // size is stretched to it until the new size arrives.
  void PresentLocked() {
    if (!current_.pixels || !hwnd_ || rect_.width < 1 || rect_.height < 1) return;
    int cw = 0, ch = 0;
    if (!plat::GetClientSize(hwnd_, cw, ch)) return;
    const int x0 = std::max(rect_.x, 0), y0 = std::max(rect_.y, 0);
    const int x1 = std::min(rect_.x + rect_.width, cw), y1 = std::min(rect_.y + rect_.height, ch);
    if (x1 <= x0 || y1 <= y0) return;
    auto src = [](int at, int from, int to) { return static_cast<int>(int64_t{at} * to / from); };
    plat::PresentBlit b;
    b.pixels = current_.pixels;
    b.width = current_.width;
    b.height = current_.height;
    b.pitch = current_.width * 4;
    b.srcX = src(x0 - rect_.x, rect_.width, current_.width);
    b.srcY = src(y0 - rect_.y, rect_.height, current_.height);
    b.srcWidth = std::max(1, src(x1 - rect_.x, rect_.width, current_.width) - b.srcX);
    b.srcHeight = std::max(1, src(y1 - rect_.y, rect_.height, current_.height) - b.srcY);
    b.dstX = x0;
    b.dstY = y0;
    b.dstWidth = x1 - x0;
    b.dstHeight = y1 - y0;
    plat::GetBackend().PresentPixels(hwnd_, b);
  }

  uint8_t* TakeBuffer(int32_t w, int32_t h) {
    if (w != poolWidth_ || h != poolHeight_) {
      for (uint8_t* p : pool_) FreeZeroed(p);
      pool_.clear();
      poolWidth_ = w;
      poolHeight_ = h;
    }
    if (!pool_.empty()) {
      uint8_t* p = pool_.back();
      pool_.pop_back();
      return p;
    }
    return static_cast<uint8_t*>(AllocUncleared(static_cast<size_t>(w) * h * 4));
  }
  void Recycle(uint8_t* p, int32_t w, int32_t h) {
    if (!p) return;
    if (w == poolWidth_ && h == poolHeight_ && pool_.size() < kQueueFrames + 2)
      pool_.push_back(p);
    else
      FreeZeroed(p);
  }

  // Waits for the UI thread or a stop; false once stopping.
  // Queued frames whose time is over before the screen took them (the clock ran ahead of the screen) give way to
  // the frames now due: the screen would only skip them, and a queue full of them would keep the due frame out.
  void DropFramesOverLocked() {
    const int64_t now = ClockLocked();
    while (!queue_.empty() && queue_.front().endMs <= now) {
      Recycle(queue_.front().pixels, queue_.front().width, queue_.front().height);
      queue_.pop_front();
      ++dropped_;
    }
  }

  bool Pause() {
    if (stop_) return false;
    wake_.Wait(20);
    {
      // The ring plays on while the UI thread shows no frames (a menu, a message box, the game paused in the
      // background): its cursor is read here too, so that no lap goes by unseen and is counted short.
      std::lock_guard<std::mutex> lk(mutex_);
      if (soundId_) ClockLocked();
    }
    return !stop_ && !AbortRequested();
  }

  // Whether the sound wants more packets read: it is not yet written far enough ahead of what is heard.
  bool SoundWantsMore() {
    std::lock_guard<std::mutex> lk(mutex_);
    return soundId_ && !soundDone_ && soundWritten_ < played_ + 2 * kAheadFrames;
  }
  bool PictureRoom() {
    std::lock_guard<std::mutex> lk(mutex_);
    DropFramesOverLocked();
    return queue_.size() < kQueueFrames;
  }

  void Work() {
    SetThreadFloatMode();
    // Picture packets wait here while the picture queue is full, so reading goes on for the sound.
    std::deque<Owned<AVPacket>> waiting;
    constexpr size_t kMaxWaiting = 512;
    bool going = true, read = true;
    while (going && !stop_ && !AbortRequested()) {
      if (!waiting.empty() && PictureRoom()) {
        going = Decode(video_.get(), waiting.front().get(), true);
        waiting.pop_front();
        continue;
      }
      if (read && waiting.size() < kMaxWaiting && (waiting.empty() || SoundWantsMore())) {
        if (ReadPacket() < 0) {
          read = false;  // the end, or a stream that cannot go on
          if (sound_) going = Decode(sound_.get(), nullptr, false) && FinishSound();
          std::lock_guard<std::mutex> lk(mutex_);
          soundDone_ = true;
          continue;
        }
        if (packet_->stream_index == videoStream_) {
          waiting.emplace_back(Ff().av_packet_clone(packet_.get()));
          if (!waiting.back()) waiting.pop_back();
        } else if (sound_ && packet_->stream_index == soundStream_) {
          going = Decode(sound_.get(), packet_.get(), false);
        }
        Ff().av_packet_unref(packet_.get());
        continue;
      }
      if (!read && waiting.empty()) break;
      going = Pause();
    }
    if (going && !stop_) going = Decode(video_.get(), nullptr, true);
    {
      std::lock_guard<std::mutex> lk(mutex_);
      picturesDone_ = soundDone_ = true;
    }
    if (!going || stop_) return;
    // The movie ends once its last frame and its sound are over.
    for (;;) {
      {
        std::lock_guard<std::mutex> lk(mutex_);
        const int64_t now = ClockLocked();
        const bool soundOver = !soundId_ || played_ >= soundWritten_;
        if (queue_.empty() && now >= lastEndMs_ && soundOver) break;
      }
      if (!Pause()) return;
    }
    ended_ = true;
    if (hwnd_) plat::PostMessage(hwnd_, kMovieEndMessage);
  }

  // Sends a packet (null: drain) and handles every frame that comes out; false once stopping. A packet the
  // decoder refuses is skipped.
  bool Decode(AVCodecContext* ctx, const AVPacket* packet, bool video) {
    if (Ff().avcodec_send_packet(ctx, packet) < 0 && packet) return true;
    for (;;) {
      const int r = Ff().avcodec_receive_frame(ctx, frame_.get());
      if (r < 0) return true;
      const bool going = video ? TakePicture(*frame_) : TakeSound(*frame_);
      Ff().av_frame_unref(frame_.get());
      if (!going) return false;
    }
  }

  bool TakePicture(const AVFrame& f) {
    int64_t start = nextStartMs_;
    if (f.best_effort_timestamp != AV_NOPTS_VALUE) start = MsSinceStart(f.best_effort_timestamp, videoBase_);
    {
      // A file's pictures come near their time. One whose time lies far ahead of both the clock and the previous
      // picture is a jump in the timestamps (a damaged file, a discontinuity): it follows on instead, or the movie
      // would wait that long for it and not end.
      std::lock_guard<std::mutex> lk(mutex_);
      const int64_t on = std::max(nextStartMs_, ClockLocked());
      if (start > on + kMaxTimeJumpMs) start = on;
    }
    start = std::max<int64_t>(start, 0);
    const int64_t end = start + frameMs_;
    nextStartMs_ = end;
    lastEndMs_ = std::max<int64_t>(lastEndMs_, end);
    int32_t w = 0, h = 0;
    {
      std::unique_lock<std::mutex> lk(mutex_);
      for (;;) {
        // A frame whose time is over is dropped before it costs a scale.
        if (end <= ClockLocked()) {
          ++dropped_;
          return true;
        }
        DropFramesOverLocked();
        if (queue_.size() < kQueueFrames) break;
        lk.unlock();
        const bool going = Pause();
        lk.lock();
        if (!going) return false;
      }
      w = rect_.width;
      h = rect_.height;
    }
    if (w < 1 || h < 1 || w > 8192 || h > 8192) return true;  // nothing to show at this size
    scaler_.reset(Ff().sws_getCachedContext(scaler_.release(), f.width, f.height, static_cast<AVPixelFormat>(f.format),
                                            w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_) return true;
    uint8_t* pixels = nullptr;
    {
      std::lock_guard<std::mutex> lk(mutex_);
      pixels = TakeBuffer(w, h);
    }
    if (!pixels) return true;
    uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
    int pitches[4] = {w * 4, 0, 0, 0};
    Ff().sws_scale(scaler_.get(), f.data, f.linesize, 0, f.height, planes, pitches);
    std::lock_guard<std::mutex> lk(mutex_);
    queue_.push_back(Frame{start, end, w, h, pixels});
    return true;
  }

  bool TakeSound(const AVFrame& f) {
    if (!resampler_ || f.nb_samples < 1) return true;
    // The resampler reads its input as it was set up, but a decoder may change the layout, format or rate from one
    // frame to the next (each MPEG audio frame says its own channel mode): it is set up again for such a frame, or
    // the frame is left out when the libraries refuse the new input.
    if ((f.format != resampledFormat_ || f.sample_rate != resampledRate_ ||
         Ff().av_channel_layout_compare(&f.ch_layout, &resampledLayout_) != 0) &&
        !SetUpResampler(f.ch_layout, f.format, f.sample_rate))
      return true;
    const int got = Resample(const_cast<const uint8_t**>(f.extended_data), f.nb_samples);
    if (got <= 0) return true;
    return WriteSound(static_cast<uint32_t>(got), f.best_effort_timestamp);
  }

  // Resamples `count` input frames (none and null: what the resampler still holds) into the scratch block; the
  // frames made.
  int Resample(const uint8_t** in, int count) {
    const int room = Ff().swr_get_out_samples(resampler_.get(), count);
    if (room <= 0) return 0;
    soundScratch_.resize(static_cast<size_t>(room) * 4);
    uint8_t* out[1] = {soundScratch_.data()};
    return Ff().swr_convert(resampler_.get(), out, room, in, count);
  }

  // The end of the sound: what the resampler still holds plays too, then the sound falls from its last sample to
  // silence in a few milliseconds. A file's sound often stops mid-wave (its codec cuts it at a frame's end), and
  // a step from there to silence is a click.
  bool FinishSound() {
    if (resampler_) {
      const int got = Resample(nullptr, 0);
      if (got > 0 && !WriteSound(static_cast<uint32_t>(got), AV_NOPTS_VALUE)) return false;
    }
    if (lastFrame_[0] == 0 && lastFrame_[1] == 0) return true;
    constexpr uint32_t kFall = plat::kSoundDeviceRate / 200;  // 5 ms
    soundScratch_.resize(size_t{kFall} * 4);
    auto* out = reinterpret_cast<int16_t*>(soundScratch_.data());
    for (uint32_t k = 1; k <= kFall; ++k)
      for (int c = 0; c < 2; ++c)
        out[2 * (k - 1) + c] =
            static_cast<int16_t>(lastFrame_[c] * static_cast<int32_t>(kFall - k) / static_cast<int32_t>(kFall));
    return WriteSound(kFall, AV_NOPTS_VALUE);
  }

  // Writes `frames` of the scratch block into the ring where the sound stands; false once stopping.
  bool WriteSound(uint32_t frames, int64_t timestamp) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (!soundId_) return true;
    uint32_t offset = 0;
    if (!soundStarted_) {
      // The sound begins where its first frame's time puts it. A file's sound comes with the pictures of its time,
      // so it is never far ahead of the clock; one whose time says otherwise (damaged timestamps) starts as far
      // ahead as the ring holds, rather than holding up the worker, and every picture with it, until the clock
      // gets there.
      soundStarted_ = true;
      const int64_t ms = timestamp != AV_NOPTS_VALUE ? MsSinceStart(timestamp, soundBase_) : 0;
      if (ms > 0) {
        ClockLocked();
        constexpr uint64_t kFits = kRingFrames - plat::kSoundDeviceRate / 10;
        const uint64_t lead = frames < kFits ? kFits - frames : 0;
        const uint64_t at =
            static_cast<uint64_t>(std::min<int64_t>(ms, int64_t{1} << 40)) * plat::kSoundDeviceRate / 1000;
        soundWritten_ = std::min(at, played_ + lead);
      }
    }
    for (;;) {
      if (!soundId_) return true;
      ClockLocked();
      // What the ring has already played is too late to be heard.
      if (soundWritten_ < played_) {
        const uint64_t behind = std::min<uint64_t>(played_ - soundWritten_, frames);
        offset += static_cast<uint32_t>(behind);
        frames -= static_cast<uint32_t>(behind);
        soundWritten_ += behind;
        if (!frames) {
          lastFrame_[0] = lastFrame_[1] = 0;  // the ring went on in silence
          return true;
        }
      }
      if (soundWritten_ + frames <= played_ + kRingFrames - plat::kSoundDeviceRate / 10) break;
      lk.unlock();
      const bool going = Pause();
      lk.lock();
      if (!going) return false;
    }
    const uint8_t* data = soundScratch_.data() + size_t{offset} * 4;
    mixer_->WriteBuffer(soundId_, static_cast<uint32_t>(soundWritten_ % kRingFrames) * 4, data, frames * 4);
    soundWritten_ += frames;
    const auto* last = reinterpret_cast<const int16_t*>(data) + 2 * (size_t{frames} - 1);
    lastFrame_[0] = last[0];
    lastFrame_[1] = last[1];
    return true;
  }

  // Fixed while the worker runs.
  Owned<AVFormatContext> format_;
  Owned<AVCodecContext> video_, sound_;
  Owned<AVPacket> packet_;
  std::deque<Owned<AVPacket>> prefetched_;
  Owned<AVFrame> frame_;
  Owned<SwsContext> scaler_;
  Owned<SwrContext> resampler_;
  AVChannelLayout resampledLayout_{};  // the resampler's input
  int resampledFormat_ = -1, resampledRate_ = 0;
  int videoStream_ = -1, soundStream_ = -1;
  AVRational videoBase_{1, 1}, soundBase_{1, 1};
  int64_t frameMs_ = 40, startUs_ = 0;
  plat::WindowHandle hwnd_ = 0;
  std::thread worker_;
  Event wake_{false, false};
  std::atomic<bool> stop_{false}, ended_{false};
  std::atomic<uint32_t> dropped_{0};
  // The worker's own.
  int64_t nextStartMs_ = 0;
  std::atomic<int64_t> lastEndMs_{0};
  std::vector<uint8_t> soundScratch_;
  bool soundStarted_ = false;
  int16_t lastFrame_[2] = {0, 0};  // the last frame written into the ring

  // Shared, under mutex_.
  std::mutex mutex_;
  bool playing_ = false, picturesDone_ = false, soundDone_ = false;
  plat::ScreenRect rect_;
  int32_t level_ = 256;
  uint32_t startTick_ = 0;
  std::deque<Frame> queue_;
  Frame current_;
  std::vector<uint8_t*> pool_;
  int32_t poolWidth_ = 0, poolHeight_ = 0;
  plat::SoundMixer* mixer_ = nullptr;
  int32_t soundId_ = 0;
  uint32_t lastCursor_ = 0;
  uint64_t played_ = 0, soundWritten_ = 0;  // frames of the ring
};

// The one movie, and the module's state around it.
struct Module {
  std::mutex mutex;
  std::unique_ptr<Movie> movie;
  plat::SoundMixer* mixer = nullptr;
  MovieStats stats;
  plat::WindowHandle blackPending = 0;
};
Module& M() {
  static Module m;
  return m;
}

void FillBlackNow(plat::WindowHandle hwnd) {
  static const uint8_t kBlack[4] = {0, 0, 0, 0};
  int cw = 0, ch = 0;
  if (!hwnd || !plat::GetClientSize(hwnd, cw, ch) || cw < 1 || ch < 1) return;
  plat::PresentBlit b;
  b.pixels = kBlack;
  b.width = b.height = b.srcWidth = b.srcHeight = 1;
  b.pitch = 4;
  b.dstWidth = cw;
  b.dstHeight = ch;
  b.eraseFirst = true;
  plat::GetBackend().PresentPixels(hwnd, b);
}

// The entries. Ordinal 1 is fetched and never called.
void MovieUnused() {}

int MovieClose() {
  std::unique_ptr<Movie> gone;
  {
    std::lock_guard<std::mutex> lk(M().mutex);
    gone = std::move(M().movie);
  }
  gone.reset();  // joins the worker outside the module lock, which the UI thread takes
  return 0;
}

int MoviePlay(plat::WindowHandle hwnd, const char16_t* name, int32_t x, int32_t y, int32_t width, int32_t height,
              int32_t level, int32_t /*option*/) {
  MovieClose();
  const std::optional<std::string> sjis = plat::Utf16ToSjis(name);
  if (!sjis || sjis->empty() || sjis->size() > kMaxName) return kNotOpened;
  const std::optional<std::string> disk = plat::ToDiskPath(g_WritableFolder + *sjis);
  if (!disk) return kNotOpened;
  auto movie = std::make_unique<Movie>();
  plat::SoundMixer* mixer = nullptr;
  {
    std::lock_guard<std::mutex> lk(M().mutex);
    mixer = M().mixer;
    M().stats = MovieStats{};
  }
  const int r = movie->Open(*disk, hwnd, plat::ScreenRect{x, y, width, height}, level, mixer);
  if (r != 0) return r;
  std::lock_guard<std::mutex> lk(M().mutex);
  M().movie = std::move(movie);
  return 0;
}

int MovieStop() {
  std::lock_guard<std::mutex> lk(M().mutex);
  if (M().movie) M().movie->Stop();
  return 0;
}

// With no movie open nothing is left to play: that counts as ended.
int MovieEnded() {
  std::lock_guard<std::mutex> lk(M().mutex);
  return !M().movie || M().movie->Ended() ? 1 : 0;
}

int MovieMove(int32_t x, int32_t y, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lk(M().mutex);
  if (M().movie) M().movie->Move(plat::ScreenRect{x, y, width, height});
  return 0;
}

int MovieLevel(int32_t level) {
  std::lock_guard<std::mutex> lk(M().mutex);
  if (M().movie) M().movie->SetLevel(level);
  return 0;
}

template <typename Fn>
PluginProc Proc(Fn fn) {
  return reinterpret_cast<PluginProc>(fn);
}

const ProviderExport kQvmovExports[] = {
    {1, nullptr, Proc(&MovieUnused)}, {2, nullptr, Proc(&MovieClose)}, {3, nullptr, Proc(&MoviePlay)},
    {4, nullptr, Proc(&MovieStop)},   {5, nullptr, Proc(&MovieEnded)}, {6, nullptr, Proc(&MovieMove)},
    {7, nullptr, Proc(&MovieLevel)},
};

}  // namespace

const ProviderModule kQvmovProvider = {"qvmov.dll", kQvmovExports, sizeof kQvmovExports / sizeof kQvmovExports[0]};

void ShowDueMovieFrame() {
  std::lock_guard<std::mutex> lk(M().mutex);
  if (M().blackPending) {
    FillBlackNow(M().blackPending);
    M().blackPending = 0;
  }
  if (M().movie) M().movie->ShowDue(M().stats);
}

bool MovieOpen() {
  std::lock_guard<std::mutex> lk(M().mutex);
  return M().movie != nullptr;
}

void RepaintMovieFrame() {
  std::lock_guard<std::mutex> lk(M().mutex);
  if (M().movie) M().movie->Repaint();
}

void FillMovieWindowBlack(plat::WindowHandle hwnd) {
  std::lock_guard<std::mutex> lk(M().mutex);
  if (plat::OnUiThread()) {
    FillBlackNow(hwnd);
    M().blackPending = 0;
  } else {
    M().blackPending = hwnd;
  }
}

void SetMovieSoundOutput(plat::SoundMixer* mixer) {
  std::lock_guard<std::mutex> lk(M().mutex);
  M().mixer = mixer;
  if (M().movie) M().movie->SetSoundOutput(mixer);
}

MovieStats GetMovieStats() {
  std::lock_guard<std::mutex> lk(M().mutex);
  MovieStats s = M().stats;
  if (M().movie) s.dropped += M().movie->dropped();
  return s;
}

bool WaitMovieCaughtUp(uint32_t timeoutMs) {
  const uint64_t deadline = plat::PerfCounter() + uint64_t{timeoutMs} * 1000000;
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(M().mutex);
      if (!M().movie) return false;
      if (M().movie->CaughtUp()) return true;
    }
    if (plat::PerfCounter() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}
