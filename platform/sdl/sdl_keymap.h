// The keyboard as the engine reads it: SDL scancodes (the USB usage numbers SDL uses) mapped to the virtual-key
// codes the engine tracks. Kept free of SDL's headers so that the table can be tested without a display.
#pragma once

#include <cstdint>

namespace plat {

// The virtual-key code of a scancode (0 for keys the engine has no code for). With Num Lock off the keypad keys
// give the navigation codes, as they do on the system the games were made for.
uint8_t VirtualKeyOfScancode(int scancode, bool numLock);

struct KeyboardExtras {
  bool capsLock = false, numLock = false, scrollLock = false;  // toggled on
  bool left = false, right = false, middle = false;            // mouse buttons down
};

// Fills the 256-byte key state (bit 7 = down, bit 0 = toggled on for Caps, Num and Scroll Lock) from SDL's
// keyboard state (one byte per scancode), the lock states and the mouse buttons. The side-neutral Shift, Ctrl and
// Alt codes are down when either side is.
void BuildVirtualKeyState(const uint8_t* scancodeState, int scancodeCount, const KeyboardExtras& extras,
                          uint8_t out[256]);

}  // namespace plat
