/*
 * Keeps one table, built once before main, that maps each SDL scancode to the engine's virtual-key
 * code; range loops fill the letters, digits, function keys and keypad digits, then the kKeys rows
 * fill the rest. VirtualKeyOfScancode checks the scancode's range, gives the navigation codes for
 * keypad keys when Num Lock is off, and otherwise reads the table. BuildVirtualKeyState runs every
 * held scancode through it into a 256-byte state, then adds the side-neutral modifier codes, the
 * mouse buttons and the lock toggles.
 */
#include "platform/sdl/sdl_keymap.h"

#include <SDL.h>

#include <array>
#include <cstring>

namespace plat {
namespace {

// Rows are applied after the range loops, so a row would win over a range entry for the same
// scancode.
struct Row {
  SDL_Scancode scancode;
  uint8_t vk;
};

// Keys whose code does not follow from a range below.
const Row kKeys[] = {
    {SDL_SCANCODE_0, '0'},
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_NONUSHASH, 220},
    {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_GRAVE, 192},
    {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_NONUSBACKSLASH, 226},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_INTERNATIONAL1, 226},  // the "ro" key of Japanese keyboards
    {SDL_SCANCODE_INTERNATIONAL3, 220},  // the yen key
    {SDL_SCANCODE_INTERNATIONAL4, 28},   // henkan
    {SDL_SCANCODE_INTERNATIONAL5, 29},   // muhenkan
    {SDL_SCANCODE_LCTRL, 162},
    {SDL_SCANCODE_LSHIFT, 160},
    {SDL_SCANCODE_LALT, 164},
    {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RCTRL, 163},
    {SDL_SCANCODE_RSHIFT, 161},
    {SDL_SCANCODE_RALT, 165},
    {SDL_SCANCODE_RGUI, 92},
};

// Keypad digits and the decimal key with Num Lock off: Insert, End, Down, Page Down, Left, Clear, Right, Home, Up,
// Page Up, Delete.
const uint8_t kKeypadNavigation[11] = {45, 35, 40, 34, 37, 12, 39, 36, 38, 33, 46};

// Scancodes named by no range or row stay 0, which callers read as "no code". SDL numbers the 0
// key after 9 and keypad 0 after keypad 9, so both come from rows rather than these loops.
const std::array<uint8_t, SDL_NUM_SCANCODES> kTable = [] {
  std::array<uint8_t, SDL_NUM_SCANCODES> t{};
  for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = static_cast<uint8_t>('A' + i);
  for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_1 + i] = static_cast<uint8_t>('1' + i);
  // F1..F12 give 112..123 and F13..F24 continue at 124..135.
  for (int i = 0; i < 12; ++i) t[SDL_SCANCODE_F1 + i] = static_cast<uint8_t>(112 + i);
  for (int i = 0; i < 12; ++i) t[SDL_SCANCODE_F13 + i] = static_cast<uint8_t>(124 + i);
  for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_KP_1 + i] = static_cast<uint8_t>(97 + i);
  for (const Row& r : kKeys) t[r.scancode] = r.vk;
  return t;
}();

// Keypad index 0..10 (digits 0-9, then the decimal key) of a scancode, or -1.
int KeypadIndex(SDL_Scancode s) {
  // Index 0 is keypad 0, so kKeypadNavigation stays in digit order: keypad 7 gives 1 + 6 = 7,
  // whose entry is 36 (Home).
  if (s == SDL_SCANCODE_KP_0) return 0;
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return 1 + (s - SDL_SCANCODE_KP_1);
  if (s == SDL_SCANCODE_KP_PERIOD) return 10;
  return -1;
}

}  // namespace

uint8_t VirtualKeyOfScancode(int scancode, bool numLock) {
  // Out-of-range scancodes give 0 instead of reading past kTable.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  // Only the eleven keypad keys depend on Num Lock; with it on, keypad 7 falls through to the
  // table's 97 + 6 = 103.
  if (!numLock) {
    int k = KeypadIndex(static_cast<SDL_Scancode>(scancode));
    if (k >= 0) return kKeypadNavigation[k];
  }
  return kTable[scancode];
}

void BuildVirtualKeyState(const uint8_t* scancodeState, int scancodeCount, const KeyboardExtras& extras,
                          uint8_t out[256]) {
  // The whole state is cleared first, so keys not held end up 0.
  std::memset(out, 0, 256);
  // A state array longer than SDL_NUM_SCANCODES is read only as far as the table goes.
  int n = scancodeCount < SDL_NUM_SCANCODES ? scancodeCount : SDL_NUM_SCANCODES;
  for (int s = 0; s < n; ++s) {
    if (!scancodeState[s]) continue;
    uint8_t vk = VirtualKeyOfScancode(s, extras.numLock);
    // Scancodes with no code are skipped, so out[0] is never set by a key.
    if (vk) out[vk] = 0x80;
  }
  // Runs after the loop, so the side-neutral code sees both sides, e.g. right Shift alone (161)
  // still sets 16.
  auto either = [&](int generic, int left, int right) {
    if ((out[left] | out[right]) & 0x80) out[generic] = 0x80;
  };
  either(16, 160, 161);
  either(17, 162, 163);
  either(18, 164, 165);
  if (extras.left) out[1] = 0x80;
  if (extras.right) out[2] = 0x80;
  if (extras.middle) out[4] = 0x80;
  // The toggle bit is OR'd, so a held and toggled Caps Lock reads 0x81.
  if (extras.capsLock) out[20] |= 1;
  if (extras.numLock) out[144] |= 1;
  if (extras.scrollLock) out[145] |= 1;
}

}  // namespace plat
