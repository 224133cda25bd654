#include "core/licence_notice.h"

#include <string>

namespace {

// Short lines: the notice is shown whole in one box, also on a small screen.
constexpr NoticedLibrary kLibraries[] = {
    {"libSDL2-2.0", "zlib licence (SDL2, Copyright Sam Lantinga)."},
    {"libX11, libXext", "MIT/X11 licence (Copyright The Open Group)."},
    {"libepoxy", "MIT licence (Copyright Intel Corporation and others)."},
    {"libsystemd", "LGPL 2.1 or later (Copyright the systemd authors)."},
    {"libfontconfig", "MIT licence (Copyright Keith Packard and others)."},
    {"libfreetype",
     "FreeType licence. Portions of this software are copyright The FreeType Project "
     "(www.freetype.org). All rights reserved."},
    {"libz", "zlib licence (Copyright Jean-loup Gailly and Mark Adler)."},
    {"libxxhash, libspng", "BSD 2-clause licence (Yann Collet; Randy)."},
    {"libsnappy, libwebp", "BSD 3-clause licence (Copyright Google Inc.)."},
    {"libjxl, libjxl_threads", "BSD 3-clause licence (the JPEG XL authors)."},
    {"libvorbisfile, libopusfile", "BSD 3-clause licence (Xiph.Org Foundation)."},
    {"libjpeg",
     "IJG and BSD 3-clause licences (libjpeg-turbo). This software is based in part on the work of the "
     "Independent JPEG Group."},
    {"libavutil, libswresample, libswscale, libavcodec, libavformat",
     "FFmpeg, for movies; LGPL 2.1 or later (GPL 2 or later in Debian's build)."},
};

std::string BuildNotice() {
  std::string text =
      "■ライセンスについて\n"
      "\n"
      "●Ogg Vorbis / Opus\n"
      "Ogg Vorbis and Opus are trademarks of the Xiph.Org Foundation (libogg, libvorbis, libvorbisfile, libopus, "
      "libopusfile).\n"
      "\n"
      "●Libraries\n";
  for (const NoticedLibrary& l : kLibraries) text += std::string(l.names) + ": " + l.licence + "\n";
  return text;
}

}  // namespace

std::span<const NoticedLibrary> NoticedLibraries() { return kLibraries; }

const char* LicenceNotice() {
  static const std::string notice = BuildNotice();
  return notice.c_str();
}
