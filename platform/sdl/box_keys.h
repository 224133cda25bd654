// The keys of the drawn message box as each event system names them: X11 keysyms (the box drawn in the game's own
// process) and SDL keycodes (the box in a process of its own). Each system has one small table of the keys the box
// answers to; what a key of a table then is to the box (Shift turning Tab back, a letter only without Ctrl, Alt or
// the system key) is decided here once for both.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>

#include "platform/message_box_session.h"

namespace plat {

// Keys `first` to `last` of an event system's codes and what they are to the box; a letter row's letters run from
// 'A' at `first`.
struct BoxKeyRow {
  int64_t first, last;
  MessageBoxSession::Key key;
  bool shiftGoesBack = false;  // with Shift held, the previous button instead (Tab)
};

// The tables themselves (the X11 one is empty in a build without X11).
std::span<const BoxKeyRow> X11BoxKeys();
std::span<const BoxKeyRow> SdlBoxKeys();

// What a key (an X11 keysym with the event's modifier state, or an SDL keycode with SDL's modifiers) is to the box;
// false for a key it does not answer to. `letter` is the letter of kLetter, else 0.
bool X11BoxKey(uint64_t keysym, unsigned state, MessageBoxSession::Key& key, char& letter);
bool SdlBoxKey(SDL_Keycode keycode, uint16_t mod, MessageBoxSession::Key& key, char& letter);

}  // namespace plat
