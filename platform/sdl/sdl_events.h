// SDL events turned into the window messages the engine's window procedures expect. UI thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/window.h"

namespace plat {

// What the translation needs from the backend that owns the windows and the joysticks.
class SdlEventHost {
 public:
  // The window of an SDL window id; 0 when it is none of ours.
  virtual WindowHandle HandleOf(uint32_t sdlWindowId) = 0;
  virtual SDL_Window* WindowOf(WindowHandle hwnd) = 0;
  // The window that takes a drop whose window is unknown; 0 when there is none.
  virtual WindowHandle FirstWindow() = 0;
  virtual void OpenJoystick(int deviceIndex) = 0;
  virtual void CloseJoystick(SDL_JoystickID id) = 0;
  // Rows above the client area in the SDL window (a menu bar strip).
  virtual int ClientTop(WindowHandle hwnd) = 0;
  // A mouse event the window's menus take (over the bar strip, or opening a menu); true when taken.
  virtual bool TakeMenuEvent(WindowHandle hwnd, const SDL_Event& e) = 0;

 protected:
  ~SdlEventHost() = default;
};

class SdlEventTranslator {
 public:
  explicit SdlEventTranslator(SdlEventHost& host) : host_(host) {}

  // Posts the messages of one event; joystick events go to the host.
  void Translate(const SDL_Event& e);
  // Hands over the files of drops that were never completed; called at the end of each pump.
  void FlushDrops();
  // A key or button pressed and released again between two samples of the keyboard state would never be seen down
  // (a touchpad tap lasts a few milliseconds, a frame 16): each press since the last sample shows down in `keys`
  // (a virtual-key state) for one sample. The presses are forgotten then, or when a menu took them.
  void MergePressesSinceSample(uint8_t keys[256]);
  void ForgetPresses() { pressed_.fill(false); }

 private:
  void TranslateWindowEvent(const SDL_WindowEvent& e);
  void TranslateMouseButton(const SDL_MouseButtonEvent& e);
  void TranslateWheel(const SDL_MouseWheelEvent& e);
  void TranslateKey(const SDL_KeyboardEvent& e);
  void FlushDrop(uint32_t windowId);
  uint64_t MouseFlags() const;  // a mouse message's wParam

  SdlEventHost& host_;
  std::array<bool, 256> pressed_{};  // virtual keys pressed since the last sample
  uint16_t keyMods_ = 0;             // SDL's modifier state as of the last key event translated
  uint64_t buttons_ = 0;             // MK_ button flags as of the last mouse event translated
  void NotePress(uint8_t vk);
  void ForgetKeyPresses();

  std::map<uint32_t, std::vector<std::string>> drops_;  // the files of each drop in progress, by SDL window id
};

}  // namespace plat
