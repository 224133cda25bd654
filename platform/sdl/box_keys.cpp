#include "platform/sdl/box_keys.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/X.h>
#include <X11/keysym.h>
#endif

namespace plat {

namespace {

using Key = MessageBoxSession::Key;

// Both tables list the same keys in the same order: a key the box learns goes into each.
#if defined(SDL_VIDEO_DRIVER_X11)
constexpr BoxKeyRow kX11[] = {
    {XK_Return, XK_Return, Key::kEnter},
    {XK_KP_Enter, XK_KP_Enter, Key::kEnter},
    {XK_space, XK_space, Key::kEnter},
    {XK_Escape, XK_Escape, Key::kEscape},
    {XK_Tab, XK_Tab, Key::kNext, true},
    {XK_ISO_Left_Tab, XK_ISO_Left_Tab, Key::kPrevious},  // Shift+Tab on keyboards that give it a key of its own
    {XK_Left, XK_Left, Key::kPrevious},
    {XK_Up, XK_Up, Key::kPrevious},
    {XK_Right, XK_Right, Key::kNext},
    {XK_Down, XK_Down, Key::kNext},
    {XK_a, XK_z, Key::kLetter},
};
#endif

constexpr BoxKeyRow kSdl[] = {
    {SDLK_RETURN, SDLK_RETURN, Key::kEnter},
    {SDLK_KP_ENTER, SDLK_KP_ENTER, Key::kEnter},
    {SDLK_SPACE, SDLK_SPACE, Key::kEnter},
    {SDLK_ESCAPE, SDLK_ESCAPE, Key::kEscape},
    {SDLK_TAB, SDLK_TAB, Key::kNext, true},
    // SDL reads X11's own Shift+Tab key as Tab, with Shift held.
    {SDLK_LEFT, SDLK_LEFT, Key::kPrevious},
    {SDLK_UP, SDLK_UP, Key::kPrevious},
    {SDLK_RIGHT, SDLK_RIGHT, Key::kNext},
    {SDLK_DOWN, SDLK_DOWN, Key::kNext},
    {SDLK_a, SDLK_z, Key::kLetter},
};

// A letter with Ctrl, Alt or the system key is a shortcut of another program's, never a button's access key.
bool KeyOf(std::span<const BoxKeyRow> table, int64_t code, bool shift, bool command, Key& key, char& letter) {
  letter = 0;
  for (const BoxKeyRow& row : table) {
    if (code < row.first || code > row.last) continue;
    if (row.key == Key::kLetter) {
      if (command) return false;
      letter = static_cast<char>('A' + (code - row.first));
    }
    key = row.shiftGoesBack && shift ? Key::kPrevious : row.key;
    return true;
  }
  return false;
}

}  // namespace

std::span<const BoxKeyRow> X11BoxKeys() {
#if defined(SDL_VIDEO_DRIVER_X11)
  return kX11;
#else
  return {};
#endif
}

std::span<const BoxKeyRow> SdlBoxKeys() { return kSdl; }

bool X11BoxKey(uint64_t keysym, unsigned state, Key& key, char& letter) {
#if defined(SDL_VIDEO_DRIVER_X11)
  return KeyOf(kX11, static_cast<int64_t>(keysym), state & ShiftMask, state & (ControlMask | Mod1Mask | Mod4Mask),
               key, letter);
#else
  (void)keysym, (void)state, (void)key;
  letter = 0;
  return false;
#endif
}

bool SdlBoxKey(SDL_Keycode keycode, uint16_t mod, Key& key, char& letter) {
  return KeyOf(kSdl, keycode, mod & KMOD_SHIFT, mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI), key, letter);
}

}  // namespace plat
