#include "platform/sdl/sdl_events.h"

#include <algorithm>

#include "platform/sdl/sdl_keymap.h"
#include "platform/text_convert.h"

namespace plat {
namespace {

void Post(WindowHandle h, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
  if (h) PostMessage(h, message, wParam, lParam);
}

uint64_t MouseButtonFlags(uint32_t sdlButtons) {
  return ((sdlButtons & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0) | ((sdlButtons & SDL_BUTTON_RMASK) ? MK_RBUTTON : 0) |
         ((sdlButtons & SDL_BUTTON_MMASK) ? MK_MBUTTON : 0);
}

}  // namespace

void SdlEventTranslator::Translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
    case SDL_MOUSEMOTION: {
      const WindowHandle h = host_.HandleOf(e.motion.windowID);
      buttons_ = MouseButtonFlags(e.motion.state);
      if (host_.TakeMenuEvent(h, e)) break;
      Post(h, WM_MOUSEMOVE, MouseFlags(), MakeLParam(e.motion.x, e.motion.y - host_.ClientTop(h)));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (host_.TakeMenuEvent(host_.HandleOf(e.button.windowID), e)) break;
      TranslateMouseButton(e.button);
      break;
    case SDL_MOUSEWHEEL: TranslateWheel(e.wheel); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(e.key); break;
    // The files of a drop are gathered until it completes, then handed over as one WM_DROPFILES.
    case SDL_TEXTINPUT: {
      const WindowHandle h = host_.HandleOf(e.text.windowID);
      for (uint32_t cp : Utf8CodePoints(e.text.text)) Post(h, WM_UNICHAR, cp);
      break;
    }
    case SDL_TEXTEDITING:
      // The whole pre-edit, with the input method's cursor in it.
      SetCompositionText(host_.HandleOf(e.edit.windowID), e.edit.text, e.edit.start);
      break;
    case SDL_DROPBEGIN: drops_[e.drop.windowID]; break;
    case SDL_DROPFILE:
      if (e.drop.file) {
        drops_[e.drop.windowID].push_back(e.drop.file);
        SDL_free(e.drop.file);
      }
      break;
    case SDL_DROPTEXT:
      if (e.drop.file) SDL_free(e.drop.file);
      break;
    case SDL_DROPCOMPLETE: FlushDrop(e.drop.windowID); break;
    case SDL_JOYDEVICEADDED: host_.OpenJoystick(e.jdevice.which); break;
    case SDL_JOYDEVICEREMOVED: host_.CloseJoystick(e.jdevice.which); break;
    default: break;
  }
}

void SdlEventTranslator::TranslateWindowEvent(const SDL_WindowEvent& e) {
  WindowHandle h = host_.HandleOf(e.windowID);
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: Post(h, WM_SYSCOMMAND, SC_CLOSE); break;
    case SDL_WINDOWEVENT_EXPOSED: Post(h, WM_PAINT); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      SDL_Window* w = host_.WindowOf(h);
      uint32_t flags = w ? SDL_GetWindowFlags(w) : 0;
      Post(h, WM_SIZE, (flags & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED,
           MakeLParam(e.data1, e.data2 - host_.ClientTop(h)));
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED: Post(h, WM_SIZE, SIZE_MINIMIZED, 0); break;
    case SDL_WINDOWEVENT_MAXIMIZED: {
      // The window manager may tell the new size before the maximised state: the state's own message follows.
      SDL_Window* w = host_.WindowOf(h);
      int cw = 0, ch = 0;
      if (w) SDL_GetWindowSize(w, &cw, &ch);
      Post(h, WM_SIZE, SIZE_MAXIMIZED, MakeLParam(cw, ch - host_.ClientTop(h)));
      break;
    }
    case SDL_WINDOWEVENT_RESTORED: {
      SDL_Window* w = host_.WindowOf(h);
      int cw = 0, ch = 0;
      if (w) SDL_GetWindowSize(w, &cw, &ch);
      Post(h, WM_SIZE, SIZE_RESTORED, MakeLParam(cw, ch - host_.ClientTop(h)));
      Post(h, WM_PAINT);
      break;
    }
    case SDL_WINDOWEVENT_MOVED: Post(h, WM_MOVE, 0, MakeLParam(e.data1, e.data2)); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // Keys pressed while the game had no focus (a key sent to its window from outside, or typed in the moment
      // before the focus arrived) are not the player's input to the game: the game reads all keys released then.
      ForgetKeyPresses();
      keyMods_ = SDL_GetModState();  // what changed while another window had the keys
      Post(h, WM_ACTIVATE, WA_ACTIVE);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST: Post(h, WM_ACTIVATE, WA_INACTIVE); break;
    case SDL_WINDOWEVENT_LEAVE: Post(h, WM_MOUSELEAVE); break;
    default: break;
  }
}

// Left, right and middle; other buttons have no message.
void SdlEventTranslator::TranslateMouseButton(const SDL_MouseButtonEvent& e) {
  bool down = e.type == SDL_MOUSEBUTTONDOWN;
  uint32_t m = 0;
  if (e.button == SDL_BUTTON_LEFT) m = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  if (e.button == SDL_BUTTON_RIGHT) m = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  if (e.button == SDL_BUTTON_MIDDLE) m = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  // Not through SDL_BUTTON(): side buttons past the 32nd reach here too, and would shift past the word.
  const uint64_t flag = e.button == SDL_BUTTON_LEFT     ? MK_LBUTTON
                        : e.button == SDL_BUTTON_RIGHT  ? MK_RBUTTON
                        : e.button == SDL_BUTTON_MIDDLE ? MK_MBUTTON
                                                        : 0;
  buttons_ = down ? buttons_ | flag : buttons_ & ~flag;
  const WindowHandle h = host_.HandleOf(e.windowID);
  if (m) Post(h, m, MouseFlags(), MakeLParam(e.x, e.y - host_.ClientTop(h)));
  if (down && e.button == SDL_BUTTON_LEFT) NotePress(1);
  if (down && e.button == SDL_BUTTON_RIGHT) NotePress(2);
  if (down && e.button == SDL_BUTTON_MIDDLE) NotePress(4);
}

void SdlEventTranslator::NotePress(uint8_t vk) {
  pressed_[vk] = true;
  // The side-neutral code is down whenever either side is, as in the sampled state.
  if (vk == 160 || vk == 161) pressed_[16] = true;
  if (vk == 162 || vk == 163) pressed_[17] = true;
  if (vk == 164 || vk == 165) pressed_[18] = true;
}

void SdlEventTranslator::ForgetKeyPresses() {
  // The mouse buttons stay: the click that brings the window to the front is the player's.
  for (size_t k = 0; k < pressed_.size(); ++k)
    if (k != 1 && k != 2 && k != 4) pressed_[k] = false;
}

void SdlEventTranslator::MergePressesSinceSample(uint8_t keys[256]) {
  for (size_t k = 0; k < pressed_.size(); ++k)
    if (pressed_[k]) keys[k] |= 0x80;
  ForgetPresses();
}

// One notch is 120 units, clamped to 16 bits, in the high word of wParam; positive turns away from the user,
// whatever the system's scroll direction.
void SdlEventTranslator::TranslateWheel(const SDL_MouseWheelEvent& e) {
  int notches = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
  if (notches == 0) return;
  int delta = std::clamp(notches * 120, -32768, 32767);
  Post(host_.HandleOf(e.windowID), WM_MOUSEWHEEL, (static_cast<uint64_t>(delta) & 0xFFFF) << 16, 0);
}

// The buttons as the events so far left them, with Shift and Ctrl as the last key event left them (a mouse event
// does not carry the keys, and SDL's own state has moved on to the end of the pump).
uint64_t SdlEventTranslator::MouseFlags() const {
  return buttons_ | ((keyMods_ & KMOD_SHIFT) ? MK_SHIFT : 0) | ((keyMods_ & KMOD_CTRL) ? MK_CONTROL : 0);
}

// Keys with Alt held, F10 and the Alt keys themselves are system keys; the left and right Alt codes are reported
// as the side-neutral one. lParam: a repeat count of 1, bit 30 when the key was down before (a repeat or a
// release), bit 31 for a release, and the Shift and Ctrl state of the key's moment above them.
void SdlEventTranslator::TranslateKey(const SDL_KeyboardEvent& e) {
  keyMods_ = e.keysym.mod;
  bool numLock = (SDL_GetModState() & KMOD_NUM) != 0;
  uint8_t vk = VirtualKeyOfScancode(e.keysym.scancode, numLock);
  if (!vk) return;
  bool alt = (e.keysym.mod & KMOD_ALT) != 0;
  bool sys = alt || vk == VK_F10 || vk == 164 || vk == 165;
  bool down = e.type == SDL_KEYDOWN;
  if (down && !e.repeat) NotePress(vk);
  if (vk == 164 || vk == 165) vk = VK_MENU;
  uint32_t m = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  int64_t lParam = (e.repeat ? (1LL << 30) : 0) | (down ? 0 : (3LL << 30)) | 1;
  if (e.keysym.mod & KMOD_SHIFT) lParam |= kKeyShiftDown;
  if (e.keysym.mod & KMOD_CTRL) lParam |= kKeyCtrlDown;
  Post(host_.HandleOf(e.windowID), m, vk, lParam);
}

void SdlEventTranslator::FlushDrop(uint32_t windowId) {
  auto it = drops_.find(windowId);
  if (it == drops_.end()) return;
  std::vector<std::string> names = std::move(it->second);
  drops_.erase(it);
  WindowHandle h = host_.HandleOf(windowId);
  // A drop without a window goes to the first window, as the only one that could have taken it.
  if (!h) h = host_.FirstWindow();
  if (h && !names.empty()) Post(h, WM_DROPFILES, AddDroppedFiles(std::move(names)));
}

void SdlEventTranslator::FlushDrops() {
  while (!drops_.empty()) FlushDrop(drops_.begin()->first);
}

}  // namespace plat
