#include "plugins/ffmpeg_api.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

// The major versions we were built against: another major has another ABI.
void* OpenLibrary(const char* stem, int major) {
  const std::string name = std::string(stem) + ".so." + std::to_string(major);
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "qvrun: %s cannot be loaded: %s\n", name.c_str(), dlerror());
  return handle;
}

// The libraries stay loaded for the run: FFmpeg's libraries are not made to be unloaded.
FfmpegApi* Load() {
  static FfmpegApi api;
  void* const libraries[] = {
      OpenLibrary("libavutil", LIBAVUTIL_VERSION_MAJOR), OpenLibrary("libswresample", LIBSWRESAMPLE_VERSION_MAJOR),
      OpenLibrary("libswscale", LIBSWSCALE_VERSION_MAJOR), OpenLibrary("libavcodec", LIBAVCODEC_VERSION_MAJOR),
      OpenLibrary("libavformat", LIBAVFORMAT_VERSION_MAJOR)};
  for (void* l : libraries)
    if (!l) return nullptr;
  bool complete = true;
  auto find = [&](auto& entry, const char* name) {
    for (void* l : libraries) {
      if (void* p = dlsym(l, name)) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(p);
        return;
      }
    }
    std::fprintf(stderr, "qvrun: the FFmpeg entry %s is missing\n", name);
    complete = false;
  };
#define QV_FFMPEG_FIND(name) find(api.name, #name);
  QV_FFMPEG_ENTRIES(QV_FFMPEG_FIND)
#undef QV_FFMPEG_FIND
  return complete ? &api : nullptr;
}

}  // namespace

const FfmpegApi* LoadFfmpeg() {
  static FfmpegApi* const api = Load();
  return api;
}
