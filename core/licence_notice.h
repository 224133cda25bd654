// The open-source notice that "/info" shows: every library qvrun links or loads by name, each with its licence.
#pragma once

#include <span>

struct NoticedLibrary {
  const char* name;     // the library's file name up to ".so" ("libSDL2-2.0"), as the dynamic linker names it
  const char* licence;  // what it is, its licence and the notice its licence asks for
};

// The libraries the movie module loads when a game first plays a movie (with the major version it was built
// against), in the order they are loaded. The loader takes its names from this list.
inline constexpr const char* kMovieLibraries[] = {"libavutil", "libswresample", "libswscale", "libavcodec",
                                                  "libavformat"};

// The libraries the notice names: the ones the program is linked with and the ones above.
std::span<const NoticedLibrary> NoticedLibraries();

// The notice's whole text.
const char* LicenceNotice();
