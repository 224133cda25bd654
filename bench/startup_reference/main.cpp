// The start-up benchmark's reference: a trivial SDL program that writes when its main begins and when it has shown
// its first frame in a window of the sample game's size (through the window surface, as qvrun presents).
#include <SDL.h>
#include <time.h>

#include <cstdio>
#include <cstring>

namespace {
long long Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}
}  // namespace

int main(int argc, char** argv) {
  std::fprintf(stderr, "reference: main at %lld ns\n", Now());
  if (argc > 1 && std::strcmp(argv[1], "--main-only") == 0) return 0;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  SDL_Surface* s = w ? SDL_GetWindowSurface(w) : nullptr;
  if (!s) return 1;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 40, 20, 90));
  SDL_UpdateWindowSurface(w);
  std::fprintf(stderr, "reference: window at %lld ns\n", Now());
  SDL_Event e;
  for (;;) SDL_WaitEvent(&e);  // the benchmark ends it
}
