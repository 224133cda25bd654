// Writes the sample game's opening movie: three seconds of a moving pattern at 640 x 480 with a tone.
#include <cstdio>
#include <string>

#include "tests/support/movie_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_movie OUTPUT.mpg\n");
    return 2;
  }
  TestMovieSpec spec;
  spec.width = 640;
  spec.height = 480;
  spec.frames = 72;
  spec.pattern = true;
  spec.bitRate = 4000000;
  std::string error;
  if (!WriteTestMovie(argv[1], spec, &error)) {
    std::fprintf(stderr, "demo_movie: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
