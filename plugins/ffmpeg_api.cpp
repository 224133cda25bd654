#include "plugins/ffmpeg_api.h"

#include <dlfcn.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "core/licence_notice.h"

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
  // The names come from the licence notice's list, so a library loaded here is never left out of it.
  constexpr int kMajors[] = {LIBAVUTIL_VERSION_MAJOR, LIBSWRESAMPLE_VERSION_MAJOR, LIBSWSCALE_VERSION_MAJOR,
                             LIBAVCODEC_VERSION_MAJOR, LIBAVFORMAT_VERSION_MAJOR};
  static_assert(std::size(kMajors) == std::size(kMovieLibraries));
  void* libraries[std::size(kMovieLibraries)];
  for (size_t i = 0; i < std::size(kMovieLibraries); ++i)
    if (!(libraries[i] = OpenLibrary(kMovieLibraries[i], kMajors[i]))) return nullptr;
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
