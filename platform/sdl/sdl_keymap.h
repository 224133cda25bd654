// The keyboard as the engine reads it: SDL scancodes mapped to the virtual-key codes it tracks.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace plat {

// The virtual-key code of a scancode (0 for keys the engine has no code for). With Num Lock off the keypad keys
// give the navigation codes, as they do on the system the games were made for.
uint8_t VirtualKeyOfScancode(SDL_Scancode scancode, bool numLock);

// Fills the 256-byte key state (bit 7 = down, bit 0 = toggled on for Caps, Num and Scroll Lock) from SDL's
// keyboard state, the modifier state and the mouse buttons. The side-neutral Shift, Ctrl and Alt codes are down
// when either side is.
void BuildVirtualKeyState(const uint8_t* sdlKeys, int sdlKeyCount, SDL_Keymod mods, uint32_t mouseButtons,
                          uint8_t out[256]);

}  // namespace plat
