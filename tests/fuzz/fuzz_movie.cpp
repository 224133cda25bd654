// Fuzz entry: a movie file through the movie module (qvmov.dll on FFmpeg). The input is written to the game folder
// and opened as the movie command opens it, with a sound mixer lent; a movie that opens is played on a test clock,
// its sound pulled from the mixer and its due frames taken, for a few seconds of its time, then closed. Opening
// either fails with the module's code or plays; nothing crashes, and the worker stops when the movie is closed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/runtime_state.h"
#include "platform/clock.h"
#include "platform/sound_mixer.h"
#include "platform/text_convert.h"
#include "plugins/movie_player.h"
#include "plugins/plugin_table.h"
#include "tests/support/headless_engine.h"
#include "tests/support/movie_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// The game folder goes at exit; the engine and the module stay to the end (Setup is never destroyed).
const TempDir& GameFolder() {
  static TempDir folder;
  return folder;
}

struct Setup {
  const TempDir& dir = GameFolder();
  HeadlessEngine engine;
  plat::FakeClock clock{5000};
  plat::SoundMixer mixer;
  Setup() {
    clock.Install();
    engine.Locate(dir.path());
    g_WritableFolder = g_ProgramFolder;
    if (LoadPluginDlls() != 0 || !g_Plugins.qvmov.play) std::abort();
    SetMovieSoundOutput(&mixer);
  }
};

Setup& S() {
  static Setup* s = new Setup();  // kept to the end: the module's movie is closed after every input
  return *s;
}

std::vector<uint8_t> Movie(const TestMovieSpec& spec) {
  TempDir dir;
  if (!WriteTestMovie(dir / "m.mpg", spec)) return {};
  return dir.Read("m.mpg");
}

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  // Short, small movies: MPEG-1 with sound, MPEG-2 in a "vob" stream without it.
  TestMovieSpec mpeg1;
  mpeg1.width = 32;
  mpeg1.height = 16;
  mpeg1.frames = 6;
  TestMovieSpec vob = mpeg1;
  vob.container = "vob";
  vob.mpeg2 = true;
  vob.sound = false;
  vob.frames = 4;
  std::vector<std::vector<uint8_t>> seeds;
  for (const TestMovieSpec& spec : {mpeg1, vob}) {
    std::vector<uint8_t> bytes = Movie(spec);
    if (!bytes.empty()) seeds.push_back(std::move(bytes));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = S();
  s.dir.Write("m.mpg", std::vector<uint8_t>(data, data + size));
  const std::u16string name = plat::SjisToUtf16("m.mpg", 521);
  const int r = g_Plugins.qvmov.play(0, name.c_str(), 0, 0, 48, 32, 256, 1);
  if (r != 0) {
    if (r != -1 && r != -2) std::abort();
    if (MovieOpen()) std::abort();
    return 0;
  }
  std::vector<int16_t> buf(4800 * 2);
  for (int step = 0; step < 30 && !g_Plugins.qvmov.ended(); ++step) {
    s.clock.Advance(100);
    WaitMovieCaughtUp(500);
    s.mixer.Mix(buf.data(), 4800);
    ShowDueMovieFrame();
  }
  g_Plugins.qvmov.close();
  if (MovieOpen()) std::abort();
  return 0;
}
