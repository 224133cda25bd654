/*
 * Test helpers: stop the sound thread and movies, reset the sound state, and restore the start
 * values registered for sound.
 */
#include "sound/reset_for_tests.h"

#include "sound/commands/movie_commands.h"
#include "sound/sound_thread.h"

std::vector<const StartValues*>& SoundStartValues() {
  static std::vector<const StartValues*> lists;
  return lists;
}

void StopSoundForTests() {
  JoinSoundThread();
  StopMovies();
  ResetSoundForTests();
}

void ResetSoundStateForTests() { RestoreStartValues(SoundStartValues()); }
