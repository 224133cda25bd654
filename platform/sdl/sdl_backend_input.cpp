// The SDL2 backend's input: keyboard and pointer sampling, the cursor, text input and joysticks.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/sdl/sdl_backend_class.h"
#include "platform/sdl/sdl_cursors.h"
#include "platform/sdl/sdl_keymap.h"
#include "platform/sdl/sdl_x11.h"

namespace plat {

namespace {

int32_t ClampAxis(int v) {
  int w = v + 32767;  // -32768..32767 becomes 0..65534 with the centre at 32767
  return w < 0 ? 0 : (w > 65535 ? 65535 : w);
}

}  // namespace

void SdlBackend::GetKeyboardState(uint8_t keys[256]) {
  std::lock_guard<std::mutex> lk(mutex_);
  if (OnUiThread()) {
    int n = 0;
    const uint8_t* sdl = SDL_GetKeyboardState(&n);
    SDL_Keymod mods = SDL_GetModState();
    uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
    KeyboardExtras extras;
    extras.capsLock = (mods & KMOD_CAPS) != 0;
    extras.numLock = (mods & KMOD_NUM) != 0;
    extras.scrollLock = (mods & KMOD_SCROLL) != 0;
    extras.left = (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
    extras.right = (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
    extras.middle = (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) != 0;
    // While the window manager moves the window SDL hears nothing of the buttons; the server knows, and the drag
    // asks it at every look for events.
    int px = 0, py = 0;
    unsigned serverButtons = dragButtons_;
    if (buttonsFromServer_ && (dragWindow_ || X11PointerButtons(xDisplay_, px, py, serverButtons))) {
      extras.left = (serverButtons & 1) != 0;
      extras.right = (serverButtons & 2) != 0;
      extras.middle = (serverButtons & 4) != 0;
    }
    BuildVirtualKeyState(sdl, n, extras, keyState_.data());
    events_.MergePressesSinceSample(keyState_.data());
    // Keys and buttons that a menu or the input form took stay up for the game until they are released.
    for (size_t k = 0; k < keyState_.size(); ++k) {
      if (!(keyState_[k] & 0x80))
        heldFromGame_[k] = false;
      else if (heldFromGame_[k])
        keyState_[k] = 0;
    }
  }
  std::copy(keyState_.begin(), keyState_.end(), keys);
}

bool SdlBackend::GetCursorPos(WindowHandle hwnd, int& x, int& y) {
  int screenX = 0, screenY = 0;
  const bool looked = OnUiThread() && PointerOnScreen(screenX, screenY);
  std::lock_guard<std::mutex> lk(mutex_);
  if (looked) {
    mouseX_ = screenX;
    mouseY_ = screenY;
  }
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return false;
  x = mouseX_ - it->second.client.x;
  y = mouseY_ - it->second.client.y;
  return true;
}

void SdlBackend::StopTextInput() {
  OnUi([] { SDL_StopTextInput(); });
}

int SdlBackend::OpenJoysticks() {
  int count = 0;
  OnUi([&] {
    if (!joystickInit_) {
      SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
      joystickInit_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    }
    if (!joystickInit_) return;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) OpenJoystick(i);
    SnapshotJoysticks();
    for (SDL_Joystick* j : joysticks_) count += j ? 1 : 0;
    // The game reads only the joysticks found now; with none, SDL would still look for new ones at every pump.
    if (count == 0) {
      SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
      joystickInit_ = false;
    }
  });
  return count;
}

void SdlBackend::ShowCursor(bool shown) {
  OnUi([&] { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); });
}

void SdlBackend::WarpCursor(WindowHandle hwnd, int x, int y) {
  OnUi([&] {
    if (SDL_Window* w = WindowOf(hwnd)) SDL_WarpMouseInWindow(w, x, y);
  });
}

void SdlBackend::SetCursorShape(CursorShape shape) {
  OnUi([&] { UseCursor(MakeShapeCursor(shape)); });
}

bool SdlBackend::SetCursorImage(const uint8_t* bgra, int width, int height, int hotX, int hotY) {
  bool ok = false;
  OnUi([&] { ok = UseCursor(MakeImageCursor(bgra, width, height, hotX, hotY)); });
  return ok;
}

void SdlBackend::StartTextInput(WindowHandle, const ScreenRect& caret) {
  OnUi([&] {
    SDL_Rect r{caret.x, caret.y, caret.width, caret.height};
    SDL_SetTextInputRect(&r);
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
  });
}

bool SdlBackend::GetJoystickState(int index, JoystickState& state) {
  std::lock_guard<std::mutex> lk(mutex_);
  if (index < 0 || index >= kMaxJoysticks || !joystickAnswers_[index]) return false;
  state = joystickStates_[index];
  return true;
}

// What is held down when a loop of our own ends (the key that chose or closed a menu, the Enter that answered the
// input form) belongs to that loop, not the game.
void SdlBackend::HoldInputFromGame() {
  int n = 0;
  const uint8_t* sdl = SDL_GetKeyboardState(&n);
  const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  KeyboardExtras extras;
  extras.left = (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
  extras.right = (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
  extras.middle = (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) != 0;
  std::array<uint8_t, 256> now{};
  BuildVirtualKeyState(sdl, n, extras, now.data());
  std::lock_guard<std::mutex> lk(mutex_);
  for (size_t k = 0; k < now.size(); ++k)
    if (now[k] & 0x80) heldFromGame_[k] = true;
  events_.ForgetPresses();
}

void SdlBackend::OpenJoystick(int deviceIndex) {
  if (!joystickInit_) return;
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  for (SDL_Joystick* j : joysticks_)
    if (j && SDL_JoystickInstanceID(j) == id) return;
  for (SDL_Joystick*& j : joysticks_) {
    if (!j) {
      j = SDL_JoystickOpen(deviceIndex);
      return;
    }
  }
}

void SdlBackend::CloseJoystick(SDL_JoystickID id) {
  for (SDL_Joystick*& j : joysticks_) {
    if (j && SDL_JoystickInstanceID(j) == id) {
      SDL_JoystickClose(j);
      j = nullptr;
    }
  }
}

void SdlBackend::SnapshotJoysticks() {
  std::array<JoystickState, kMaxJoysticks> states{};
  std::array<bool, kMaxJoysticks> answers{};
  for (int i = 0; i < kMaxJoysticks; ++i) {
    SDL_Joystick* j = joysticks_[i];
    if (!j || !SDL_JoystickGetAttached(j)) continue;
    answers[i] = true;
    int axes = SDL_JoystickNumAxes(j);
    states[i].x = axes > 0 ? ClampAxis(SDL_JoystickGetAxis(j, 0)) : 32767;
    states[i].y = axes > 1 ? ClampAxis(SDL_JoystickGetAxis(j, 1)) : 32767;
    int buttons = std::min(SDL_JoystickNumButtons(j), 32);
    for (int b = 0; b < buttons; ++b)
      if (SDL_JoystickGetButton(j, b)) states[i].buttons |= 1u << b;
  }
  std::lock_guard<std::mutex> lk(mutex_);
  joystickStates_ = states;
  joystickAnswers_ = answers;
}

// Sets a new cursor, then frees the one it replaces (never one in use); false for none.
bool SdlBackend::UseCursor(SDL_Cursor* c) {
  if (!c) return false;
  SDL_SetCursor(c);
  if (cursor_) SDL_FreeCursor(cursor_);
  cursor_ = c;
  return true;
}

// Where the pointer is on the screen (UI thread). Over one of the program's windows SDL follows it from the
// server's motion events. Off them SDL's own screen position is refreshed only by raw input events, which some
// servers never send (a virtual display, a pointer moved by another program), so the server is asked.
bool SdlBackend::PointerOnScreen(int& x, int& y) {
  if (SDL_Window* over = SDL_GetMouseFocus()) {
    int windowX = 0, windowY = 0, inX = 0, inY = 0;
    SDL_GetWindowPosition(over, &windowX, &windowY);
    SDL_GetMouseState(&inX, &inY);
    x = windowX + inX;
    y = windowY + inY;
    return true;
  }
  if (FindDisplayConnection() && X11PointerOnScreen(xDisplay_, x, y)) return true;
  SDL_GetGlobalMouseState(&x, &y);
  return true;
}

}  // namespace plat
