// The movie module's side that the engine drives besides its entries. Its entries (ordinal 3 opens a file and
// starts a worker that demuxes, decodes and scales frames; 4 stops; 2 closes and joins; 5 answers 1 once ended; 6
// moves; 7 sets the level) are in the provider table. The UI thread shows the frames: each pass of the main loop
// shows the newest frame that is due and drops the older ones; a presentation of the window paints the current
// frame over it again. Sound goes through the mixer that the sound thread lends and is the clock; without it the
// millisecond clock times the frames. At the end the worker posts WM_APP + 1 to the movie's window.
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace plat {
class SoundMixer;
}

// The notification the worker posts when the movie has ended.
constexpr uint32_t kMovieEndMessage = 0x8000 + 1;  // WM_APP + 1

// UI thread, every pass of the main loop: shows the newest due frame (older due frames are dropped) and carries
// out a pending black fill. Wakes the worker.
void ShowDueMovieFrame();
// Whether a movie is open (playing, or showing its last frame); any thread.
bool MovieOpen();
// UI thread: paints the current frame again, after the window was presented over it, while a movie plays.
void RepaintMovieFrame();
// Paints the window's whole client area black: at once on the UI thread, else at the next ShowDueMovieFrame.
void FillMovieWindowBlack(plat::WindowHandle hwnd);
// The mixer movie sound plays through (null: none; a playing movie goes on silent, timed by the millisecond
// clock). The sound thread sets it when its device opens and clears it before the device closes.
void SetMovieSoundOutput(plat::SoundMixer* mixer);

// Tests and benchmarks.
struct MovieStats {
  uint32_t shown = 0;       // frames presented (a repaint does not count)
  uint32_t dropped = 0;     // decoded frames never shown
  int64_t shownPtsMs = -1;  // the time of the frame shown last
};
MovieStats GetMovieStats();
// Waits until the worker has what the clock needs: a frame that is not yet over (or the end of the pictures) and
// its sound written ahead (or all of it). False when the time ran out or nothing plays.
bool WaitMovieCaughtUp(uint32_t timeoutMs);
