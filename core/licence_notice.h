// The open-source notice that "/info" shows: every library qvrun links or loads by name, each with its licence.
#pragma once

// The libraries the movie module loads when a game first plays a movie (with the major version it was built
// against), in the order they are loaded. The loader takes its names from this list.
inline constexpr const char* kMovieLibraries[] = {"libavutil", "libswresample", "libswscale", "libavcodec",
                                                  "libavformat"};

// The notice's whole text: every library the program is linked with and the ones above, one line per licence.
const char* LicenceNotice();
