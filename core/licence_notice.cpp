#include "core/licence_notice.h"

#include <string>

namespace {

// One line of the notice: libraries under one licence, each by its file name up to ".so" ("libSDL2-2.0"), as the
// dynamic linker names it, separated by ", "; then the licence and the notice it asks for.
struct NoticedLibrary {
  const char* names;
  const char* licence;
};

// Libraries under one licence share a line: the notice fits the report buffer (1,023 bytes) and one box, also on a
// small screen.
constexpr NoticedLibrary kLibraries[] = {
    {"libSDL2-2.0", "zlib licence (Sam Lantinga)."},
    {"libz", "zlib licence (Jean-loup Gailly and Mark Adler)."},
    {"libX11, libXext, libepoxy, libfontconfig", "MIT licence (The Open Group; Intel; Keith Packard)."},
    {"libsystemd", "LGPL 2.1+ licence (the systemd authors)."},
    {"libfreetype",
     "FreeType licence. Portions of this software are copyright The FreeType Project (www.freetype.org). All "
     "rights reserved."},
    {"libxxhash, libspng", "BSD 2-clause licence (Yann Collet; Randy)."},
    {"libsnappy, libwebp, libjxl, libjxl_threads, libvorbisfile, libopusfile",
     "BSD 3-clause licence (Google; the JPEG XL authors; Xiph.Org Foundation)."},
    {"libjpeg", "IJG and BSD licences. This software is based in part on the work of the Independent JPEG Group."},
    {"libavutil, libswresample, libswscale, libavcodec, libavformat",
     "FFmpeg, for movies: LGPL 2.1+ licence (GPL 2+ as Debian builds it)."},
};

std::string BuildNotice() {
  std::string text =
      "■ライセンスについて\n"
      "\n"
      "●Ogg Vorbis / Opus\n"
      "Ogg Vorbis and Opus are trademarks of the Xiph.Org Foundation (libogg, libvorbis, libvorbisfile).\n"
      "\n"
      "●Libraries\n";
  for (const NoticedLibrary& l : kLibraries) text += std::string(l.names) + ": " + l.licence + "\n";
  return text;
}

}  // namespace

const char* LicenceNotice() {
  static const std::string notice = BuildNotice();
  return notice.c_str();
}
