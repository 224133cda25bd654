#include "core/licence_notice.h"

#include <string>

namespace {

constexpr char kFfmpeg[] =
    "FFmpeg, for movies (LGPL 2.1 or later; GPL 2 or later as Debian builds it; "
    "Copyright the FFmpeg developers, https://ffmpeg.org).";

constexpr NoticedLibrary kLibraries[] = {
    {"libSDL2-2.0", "SDL2, windows, input and sound (zlib licence; Copyright Sam Lantinga)."},
    {"libX11", "Xlib, the X Window System's client library (MIT/X11 licence; Copyright The Open Group and others)."},
    {"libXext", "the X11 extensions library, window shapes (MIT/X11 licence; Copyright The Open Group and others)."},
    {"libepoxy", "libepoxy, OpenGL and EGL functions (MIT licence; Copyright Intel Corporation and others)."},
    {"libsystemd",
     "libsystemd, the tray icon on the session bus (LGPL 2.1 or later; Copyright the systemd "
     "authors)."},
    {"libxxhash", "xxHash (BSD 2-clause licence; Copyright Yann Collet)."},
    {"libfontconfig", "fontconfig, the installed fonts (MIT licence; Copyright Keith Packard and others)."},
    {"libfreetype",
     "FreeType, text drawing (FreeType licence; portions of this software are copyright The "
     "FreeType Project, www.freetype.org. All rights reserved)."},
    {"libz", "zlib (zlib licence; Copyright Jean-loup Gailly and Mark Adler)."},
    {"libsnappy", "Snappy (BSD 3-clause licence; Copyright Google Inc.)."},
    {"libjxl", "libjxl, JPEG XL pictures (BSD 3-clause licence; Copyright the JPEG XL Project Authors)."},
    {"libjxl_threads", "libjxl's threads (BSD 3-clause licence; Copyright the JPEG XL Project Authors)."},
    {"libvorbisfile",
     "libvorbisfile with libvorbis and libogg, Ogg Vorbis sound (BSD 3-clause licence; Copyright "
     "Xiph.Org Foundation)."},
    {"libopusfile",
     "libopusfile with libopus and libogg, Opus sound (BSD 3-clause licence; Copyright Xiph.Org "
     "Foundation and others)."},
    {"libspng", "libspng, PNG pictures (BSD 2-clause licence; Copyright Randy)."},
    {"libjpeg",
     "libjpeg-turbo, JPEG pictures (IJG and BSD 3-clause licences; this software is based in part on "
     "the work of the Independent JPEG Group)."},
    {"libwebp", "libwebp, WebP pictures (BSD 3-clause licence; Copyright Google Inc.)."},
    {"libavutil", kFfmpeg},
    {"libswresample", kFfmpeg},
    {"libswscale", kFfmpeg},
    {"libavcodec", kFfmpeg},
    {"libavformat", kFfmpeg},
};

std::string BuildNotice() {
  std::string text =
      "■ライセンスについて\n"
      "\n"
      "●Ogg Vorbis / Opus\n"
      "Ogg Vorbis and Opus are trademarks of the Xiph.Org Foundation. Sound is decoded with libogg, libvorbis, "
      "libvorbisfile and libopusfile.\n"
      "\n"
      "●Libraries\n";
  for (const NoticedLibrary& l : kLibraries) text += std::string(l.name) + ": " + l.licence + "\n";
  return text;
}

}  // namespace

std::span<const NoticedLibrary> NoticedLibraries() { return kLibraries; }

const char* LicenceNotice() {
  static const std::string notice = BuildNotice();
  return notice.c_str();
}
