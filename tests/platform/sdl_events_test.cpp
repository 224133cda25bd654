/*
 * Hand-built SDL events are fed through SdlEventTranslator with test hosts standing in for
 * SdlEventHost, and two outputs are checked. The first is the press latch read by
 * MergePressesSinceSample: a press shows down in exactly one sample even when it was released
 * before, while repeats, lone releases, side buttons and presses made while unfocused do not
 * count, and ForgetPresses clears it. The second is the messages posted to a headless window,
 * whose Shift, Ctrl and button flags are read back in posting order.
 */
#include "platform/sdl/sdl_events.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/headless/headless.h"

namespace {

// A host without windows: the translation posts nothing, only the presses it notes are looked at.
class NoWindows : public plat::SdlEventHost {
 public:
  // HandleOf gives 0 for every window id, so translated events reach no window and only the
  // latched presses can be observed.
  plat::WindowHandle HandleOf(uint32_t) override { return 0; }
  SDL_Window* WindowOf(plat::WindowHandle) override { return nullptr; }
  plat::WindowHandle FirstWindow() override { return 0; }
  void OpenJoystick(int) override {}
  void CloseJoystick(SDL_JoystickID) override {}
  int ClientTop(plat::WindowHandle) override { return 0; }
  // Returning false leaves every event to the translator, none to a menu.
  bool TakeMenuEvent(plat::WindowHandle, const SDL_Event&) override { return false; }
};

// Both the top-level type and the union member's type are set, so either field reads the same
// kind; every other field stays zero from the value-initialisation.
SDL_Event Button(uint32_t type, uint8_t button) {
  SDL_Event e{};
  e.type = type;
  e.button.type = type;
  e.button.button = button;
  return e;
}

SDL_Event Focus(uint8_t event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.type = SDL_WINDOWEVENT;
  e.window.event = event;
  return e;
}

// A repeat flag of 1 marks an auto-repeat, which the presses test expects to latch nothing.
SDL_Event Key(uint32_t type, SDL_Scancode code, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.keysym.scancode = code;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

// The virtual keys down after merging the presses into an all-released state.
std::vector<int> Sample(plat::SdlEventTranslator& t) {
  // keys starts all released, so any 0x80 bit found afterwards came from the merge: a merged left
  // click leaves keys[1] with 0x80 set and yields {1}.
  std::array<uint8_t, 256> keys{};
  t.MergePressesSinceSample(keys.data());
  std::vector<int> down;
  // The scan runs upward over all 256 entries, so the result is sorted, matching expected lists
  // such as {16, 161}.
  for (int k = 0; k < 256; ++k)
    if (keys[k] & 0x80) down.push_back(k);
  return down;
}

TEST(SdlEventPresses, APressReleasedBeforeTheSampleShowsDownForOneSample) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<int> down;
  };
  // The focus cases show that a press made while focus was lost stays dropped even after focus
  // returns, but a button pressed just before focus arrives still counts.
  const Case cases[] = {
      {"left click", {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT)}, {1}},
      {"right click",
       {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT), Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT)},
       {2}},
      {"middle click",
       {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE), Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE)},
       {4}},
      {"key tap", {Key(SDL_KEYDOWN, SDL_SCANCODE_A), Key(SDL_KEYUP, SDL_SCANCODE_A)}, {'A'}},
      {"left alt with its side-neutral code", {Key(SDL_KEYDOWN, SDL_SCANCODE_LALT)}, {18, 164}},
      {"right shift with its side-neutral code", {Key(SDL_KEYDOWN, SDL_SCANCODE_RSHIFT)}, {16, 161}},
      {"a release alone", {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT), Key(SDL_KEYUP, SDL_SCANCODE_A)}, {}},
      {"a repeat is no new press", {Key(SDL_KEYDOWN, SDL_SCANCODE_A, true)}, {}},
      {"side buttons are no keys", {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1)}, {}},
      {"a key pressed before the window had the focus is no press",
       {Focus(SDL_WINDOWEVENT_FOCUS_LOST), Key(SDL_KEYDOWN, SDL_SCANCODE_SPACE), Key(SDL_KEYUP, SDL_SCANCODE_SPACE),
        Focus(SDL_WINDOWEVENT_FOCUS_GAINED)},
       {}},
      {"a key pressed after the focus arrived counts",
       {Focus(SDL_WINDOWEVENT_FOCUS_GAINED), Key(SDL_KEYDOWN, SDL_SCANCODE_A)},
       {'A'}},
      {"the click that brings the window to the front counts",
       {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), Focus(SDL_WINDOWEVENT_FOCUS_GAINED)},
       {1}},
  };
  // Each case builds its own host and translator, so no press latched by an earlier case leaks
  // into the next.
  for (const Case& c : cases) {
    NoWindows host;
    plat::SdlEventTranslator t(host);
    for (const SDL_Event& e : c.events) t.Translate(e);
    EXPECT_EQ(Sample(t), c.down) << c.what;
    // The second sample proves that merging consumes the latch.
    EXPECT_TRUE(Sample(t).empty()) << c.what << ": the press shows in one sample only";
  }
}

TEST(SdlEventPresses, PressesAMenuTookAreForgotten) {
  NoWindows host;
  plat::SdlEventTranslator t(host);
  t.Translate(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
  // The latched left press is dropped before any sample, so the merge adds nothing.
  t.ForgetPresses();
  EXPECT_TRUE(Sample(t).empty());
}

// A host with one window of the message layer: the translation's messages can be read back.
class OneWindow : public NoWindows {
 public:
  OneWindow() {
    // The headless backend is installed before CreateWindow, so the window belongs to the message
    // layer that PeekMessage reads.
    plat::InstallHeadlessForTests();
    plat::WindowDesc desc;
    desc.className = "events-test";
    desc.native = false;
    hwnd = plat::CreateWindow(desc);
  }
  // Resetting the windows keeps this window out of later tests.
  ~OneWindow() { plat::ResetWindowsForTests(); }
  // Every SDL window id maps to the one window, so all messages land in one queue in posting
  // order.
  plat::WindowHandle HandleOf(uint32_t) override { return hwnd; }
  plat::WindowHandle hwnd = 0;
};

SDL_Event Motion(uint32_t buttons) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.type = SDL_MOUSEMOTION;
  e.motion.state = buttons;
  return e;
}

// Each key message carries the Shift and Ctrl of its own moment, and each mouse message its buttons and the Shift
// and Ctrl that the key events before it left: a message read after the keys were let go still tells them.
TEST(SdlEventMessages, CarryTheirModifiers) {
  OneWindow host;
  ASSERT_NE(host.hwnd, 0u);
  plat::SdlEventTranslator t(host);
  // The lambda changes only the copy's key modifier field, so it is used only on key events.
  auto with = [](SDL_Event e, uint16_t mod) {
    e.key.keysym.mod = mod;
    return e;
  };
  const SDL_Event events[] = {
      with(Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT), KMOD_LSHIFT),
      with(Key(SDL_KEYDOWN, SDL_SCANCODE_LEFT), KMOD_LSHIFT),
      Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT),
      Motion(SDL_BUTTON_LMASK),
      Button(SDL_MOUSEBUTTONDOWN, 200),  // a far side button: no message, and the others' flags stay
      with(Key(SDL_KEYUP, SDL_SCANCODE_LSHIFT), KMOD_NONE),
      with(Key(SDL_KEYDOWN, SDL_SCANCODE_A), KMOD_RCTRL),
      Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT),
      with(Key(SDL_KEYUP, SDL_SCANCODE_RCTRL), KMOD_NONE),
      Motion(0),
  };
  // All events are translated before any read, so the checks depend on the queue keeping posting
  // order.
  for (const SDL_Event& e : events) t.Translate(e);
  struct Want {
    uint32_t message;
    uint64_t wParam;  // for mouse messages
    int64_t mods;     // for key messages
  } const want[] = {
      {plat::WM_KEYDOWN, 0, plat::kKeyShiftDown},
      {plat::WM_KEYDOWN, 0, plat::kKeyShiftDown},
      {plat::WM_LBUTTONDOWN, plat::MK_LBUTTON | plat::MK_SHIFT, 0},
      {plat::WM_MOUSEMOVE, plat::MK_LBUTTON | plat::MK_SHIFT, 0},
      {plat::WM_KEYUP, 0, 0},
      {plat::WM_KEYDOWN, 0, plat::kKeyCtrlDown},
      {plat::WM_LBUTTONUP, plat::MK_CONTROL, 0},
      {plat::WM_KEYUP, 0, 0},
      {plat::WM_MOUSEMOVE, 0, 0},
  };
  // The ten events yield nine messages because button 200 posts none. Trace: the left button up
  // comes after Shift's release and the Ctrl press, so it carries MK_CONTROL alone.
  for (const Want& w : want) {
    plat::Msg m;
    // The true argument removes each message, so every iteration reads the next one.
    ASSERT_TRUE(plat::PeekMessage(m, true));
    EXPECT_EQ(m.message, w.message);
    // Only the Shift and Ctrl bits of lParam are compared; the other bits are ignored.
    if (w.message == plat::WM_KEYDOWN || w.message == plat::WM_KEYUP)
      EXPECT_EQ(m.lParam & (plat::kKeyShiftDown | plat::kKeyCtrlDown), w.mods) << m.message << " " << m.wParam;
    else
      EXPECT_EQ(m.wParam, w.wParam) << m.message;
  }
}

}  // namespace
