// The movie commands: slot 70 plays, stops and places a movie of the movie module, slot 71 closes it and blanks the
// main window, slot 72 reads the movie state back and tells the MPEG version of a movie file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "script/command_table.h"

struct MovieRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

extern std::string g_MovieName;  // Shift-JIS, lower-cased, '\'-separated; empty when no movie is set
extern MovieRect g_MovieState;   // in window 0's logical coordinates
extern int32_t g_MovieLevel;     // the movie's volume, 0 (silent) .. 256 (full)
extern uint8_t g_MoviePlaying;   // 1 while a movie plays
extern int32_t g_MovieActive;    // 1 from a successful play until the movie is closed

// The movie module's notifications to window 0 (UI thread): WM_APP + 1 asks the module and, when the movie has
// ended, stops and closes it; the multimedia notification with success ends the playing.
void OnMovieEndNotification();
void OnMultimediaNotification(uint64_t wParam);
// Shutdown: the module's close (its worker joined) and stop.
void StopMovies();
// Where a rectangle of window 0's logical coordinates lands on the screen: the view's offset plus the position
// scaled to the view, the size scaled by whole units.
MovieRect MovieScreenRect(const MovieRect& logical);

std::span<const CommandTableRow> MovieCommandRows();
