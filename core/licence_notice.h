// The open-source notice that "/info" shows: every library qvrun links or loads by name, each with its licence.
#pragma once

#include <span>

// One line of the notice: libraries under one licence, each by its file name up to ".so" ("libSDL2-2.0"), as the
// dynamic linker names it, separated by ", "; then the licence and the notice it asks for.
struct NoticedLibrary {
  const char* names;
  const char* licence;
};

// The libraries the movie module loads when a game first plays a movie (with the major version it was built
// against), in the order they are loaded. The loader takes its names from this list.
inline constexpr const char* kMovieLibraries[] = {"libavutil", "libswresample", "libswscale", "libavcodec",
                                                  "libavformat"};

// The libraries the notice names: the ones the program is linked with and the ones above.
std::span<const NoticedLibrary> NoticedLibraries();

// The notice's whole text.
const char* LicenceNotice();
