/*
 * Checks that the message box reads keys the same way from X11 keysyms and from SDL keycodes. One
 * shared case table gives each key in both event systems, with its modifier state, whether the box
 * answers it, and the key and letter it must yield. The first test feeds every case to both
 * translators and compares their results. The second walks each translator's range table and
 * requires the first and last code of every row to appear among the answering cases, so a row
 * added to only one table fails. All of it builds only where the X11 video driver is defined.
 */
#include "platform/sdl/box_keys.h"

#include <gtest/gtest.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/X.h>
#include <X11/keysym.h>
#endif

#include <string>
#include <vector>

namespace {

using Key = plat::MessageBoxSession::Key;

#if defined(SDL_VIDEO_DRIVER_X11)
// One key as each event system reads it, and what the box makes of it. `answers` false: the box ignores it.
struct Case {
  const char* name;
  // Stored unsigned, but widened to int64_t when it is matched against range table rows.
  uint64_t keysym;
  unsigned x11State;
  SDL_Keycode keycode;
  uint16_t sdlMod;
  // When false, key and letter are never compared; kEnter and 0 only fill the slots.
  bool answers;
  Key key;
  // Set only for kLetter cases: the uppercase letter both translators must report, even for an
  // unshifted lowercase key ('a' gives 'A').
  char letter;
};

const std::vector<Case>& Cases() {
  // A function-local static, built on first call and shared by both tests.
  static const std::vector<Case> cases = {
      {"Return", XK_Return, 0, SDLK_RETURN, 0, true, Key::kEnter, 0},
      {"keypad Enter", XK_KP_Enter, 0, SDLK_KP_ENTER, 0, true, Key::kEnter, 0},
      {"Space", XK_space, 0, SDLK_SPACE, 0, true, Key::kEnter, 0},
      {"Ctrl+Return", XK_Return, ControlMask, SDLK_RETURN, KMOD_LCTRL, true, Key::kEnter, 0},
      {"Escape", XK_Escape, 0, SDLK_ESCAPE, 0, true, Key::kEscape, 0},
      {"Tab", XK_Tab, 0, SDLK_TAB, 0, true, Key::kNext, 0},
      {"Shift+Tab", XK_Tab, ShiftMask, SDLK_TAB, KMOD_RSHIFT, true, Key::kPrevious, 0},
      {"the left-tab key", XK_ISO_Left_Tab, ShiftMask, SDLK_TAB, KMOD_LSHIFT, true, Key::kPrevious, 0},
      {"Left", XK_Left, 0, SDLK_LEFT, 0, true, Key::kPrevious, 0},
      {"Up", XK_Up, 0, SDLK_UP, 0, true, Key::kPrevious, 0},
      {"Right", XK_Right, 0, SDLK_RIGHT, 0, true, Key::kNext, 0},
      {"Shift+Right", XK_Right, ShiftMask, SDLK_RIGHT, KMOD_LSHIFT, true, Key::kNext, 0},
      {"Down", XK_Down, 0, SDLK_DOWN, 0, true, Key::kNext, 0},
      {"a", XK_a, 0, SDLK_a, 0, true, Key::kLetter, 'A'},
      {"Shift+n", XK_n, ShiftMask, SDLK_n, KMOD_LSHIFT, true, Key::kLetter, 'N'},
      {"z", XK_z, 0, SDLK_z, 0, true, Key::kLetter, 'Z'},
      {"Ctrl+y", XK_y, ControlMask, SDLK_y, KMOD_LCTRL, false, Key::kEnter, 0},
      {"Alt+n", XK_n, Mod1Mask, SDLK_n, KMOD_RALT, false, Key::kEnter, 0},
      {"Super+n", XK_n, Mod4Mask, SDLK_n, KMOD_LGUI, false, Key::kEnter, 0},
      {"a digit", XK_1, 0, SDLK_1, 0, false, Key::kEnter, 0},
      {"F1", XK_F1, 0, SDLK_F1, 0, false, Key::kEnter, 0},
      {"Home", XK_Home, 0, SDLK_HOME, 0, false, Key::kEnter, 0},
  };
  return cases;
}

// The same key means the same to the box whichever event system read it.
TEST(BoxKeys, EachKeyMeansTheSameInBothEventSystems) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Key x11Key = Key::kEnter, sdlKey = Key::kEnter;
    // The letters start as '?', which no case expects, so a translator that answers without
    // writing its letter fails the comparison.
    char x11Letter = '?', sdlLetter = '?';
    ASSERT_EQ(plat::X11BoxKey(c.keysym, c.x11State, x11Key, x11Letter), c.answers);
    ASSERT_EQ(plat::SdlBoxKey(c.keycode, c.sdlMod, sdlKey, sdlLetter), c.answers);
    // For an ignored key only the false return is checked; what the outputs hold after a refusal
    // is left unchecked.
    if (!c.answers) continue;
    EXPECT_EQ(x11Key, c.key);
    EXPECT_EQ(sdlKey, c.key);
    EXPECT_EQ(x11Letter, c.letter);
    EXPECT_EQ(sdlLetter, c.letter);
  }
}

// A key put into one table and not the other shows here: every row of each table is one of the keys above, which
// are tried in both.
TEST(BoxKeys, EveryRowOfEachTableIsAKeyOfBoth) {
  // Returns, as strings for a readable failure message, the row-end codes of one table that no
  // answering case uses.
  const auto covered = [](std::span<const plat::BoxKeyRow> table, bool x11) {
    std::vector<std::string> missing;
    for (const plat::BoxKeyRow& row : table)
      for (int64_t code : {row.first, row.last}) {
        bool found = false;
        for (const Case& c : Cases())
          found = found || (c.answers && (x11 ? static_cast<int64_t>(c.keysym) : c.keycode) == code);
        if (!found) missing.push_back(std::to_string(code));
      }
    return missing;
  };
  EXPECT_EQ(covered(plat::X11BoxKeys(), true), std::vector<std::string>{}) << "X11 keysyms no case tries";
  EXPECT_EQ(covered(plat::SdlBoxKeys(), false), std::vector<std::string>{}) << "SDL keycodes no case tries";
}
#endif

}  // namespace
