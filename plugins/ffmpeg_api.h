// The FFmpeg entries the movie module calls, loaded at its first movie rather than at start-up: the libraries and
// the hundred-odd libraries they pull in cost every start about 25 ms of dynamic linking, and most runs play no movie.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#define QV_FFMPEG_ENTRIES(X)       \
  X(av_channel_layout_compare)     \
  X(av_channel_layout_copy)        \
  X(av_channel_layout_uninit)      \
  X(av_find_best_stream)           \
  X(av_frame_alloc)                \
  X(av_frame_free)                 \
  X(av_frame_unref)                \
  X(av_log_set_level)              \
  X(av_packet_alloc)               \
  X(av_packet_clone)               \
  X(av_packet_free)                \
  X(av_packet_move_ref)            \
  X(av_packet_unref)               \
  X(av_read_frame)                 \
  X(av_rescale_q)                  \
  X(avcodec_alloc_context3)        \
  X(avcodec_free_context)          \
  X(avcodec_open2)                 \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame)         \
  X(avcodec_send_packet)           \
  X(avformat_close_input)          \
  X(avformat_find_stream_info)     \
  X(avformat_open_input)           \
  X(swr_alloc_set_opts2)           \
  X(swr_convert)                   \
  X(swr_free)                      \
  X(swr_get_out_samples)           \
  X(swr_init)                      \
  X(sws_freeContext)               \
  X(sws_getCachedContext)          \
  X(sws_scale)

struct FfmpegApi {
#define QV_FFMPEG_FIELD(name) decltype(&::name) name = nullptr;
  QV_FFMPEG_ENTRIES(QV_FFMPEG_FIELD)
#undef QV_FFMPEG_FIELD
};

// The entries, loaded once (thread-safe); null when a library or an entry is missing, for the whole run.
const FfmpegApi* LoadFfmpeg();
