// The SDL2 backend's message boxes: drawn by a child process, or in a window of this process when the child gives
// no answer.
#include <SDL.h>

#include <mutex>

#include "platform/message_box.h"
#include "platform/sdl/sdl_backend_class.h"
#include "platform/sdl/sdl_x11.h"

namespace plat {

// Boxes are drawn by a child process of ours (platform/message_box.h): SDL's own box on X11 draws with the
// server's core fonts, which mostly lack Japanese. When the child gives no answer (it could not start, or ended
// without one) the same box is drawn in a window of this process instead; without that either, the answer is the
// closed box's (the text is on stderr already).
int SdlBackend::ShowMessageBox(const MessageBoxRequest& request) { return ShowDrawnBox(MessageBoxContentFor(request)); }

int SdlBackend::ShowErrorDialog(const ErrorDialogRequest& request) {
  return ShowDrawnBox(ErrorDialogContentFor(request));
}

int SdlBackend::ShowDrawnBox(const MessageBoxContent& box) {
  int answer = 0;
  const auto pump = [this] { PumpUnderBox(); };
  const unsigned long owner = BoxOwner();
  if (RunMessageBoxProcess(box, answer, pump, owner)) return answer;
  if (X11RunMessageBox(box, owner, answer, pump)) return answer;
  return box.escapeId;
}

// The game's window a box belongs to: the first one made (the main window) that is shown; 0 before there is one.
unsigned long SdlBackend::BoxOwner() {
  std::lock_guard<std::mutex> lk(mutex_);
  for (const auto& [hwnd, w] : windows_)
    if (w.xid != 0 && w.shown) return w.xid;
  return 0;
}

// The UI thread waits here while a box of our child process is open. The windows keep answering the window
// manager (which otherwise calls the game not responding and offers to end it) and show their last frame again
// when uncovered, but take no input: a window under its box is disabled. Other threads' UI calls still run.
void SdlBackend::PumpUnderBox() {
  if (!OnUiThread()) return;
  RunUiTasks();
  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    if (IsInputEvent(e.type)) continue;
    if (e.type == SDL_WINDOWEVENT) {
      NoteWindowEvent(e.window);
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) ShowLastFrame(e.window.windowID);
    }
    events_.Translate(e);
  }
  DrawLostStrips();
}

bool SdlBackend::IsInputEvent(uint32_t type) {
  return (type >= SDL_KEYDOWN && type < SDL_JOYAXISMOTION) || (type >= SDL_FINGERDOWN && type < SDL_CLIPBOARDUPDATE) ||
         type == SDL_DROPFILE || type == SDL_DROPTEXT || type == SDL_DROPBEGIN || type == SDL_DROPCOMPLETE;
}

// The window's surface still holds what was presented last: it goes to the screen again as it is (a window that
// presents otherwise has no surface, and SDL refuses the call).
void SdlBackend::ShowLastFrame(uint32_t windowId) {
  if (SDL_Window* w = SDL_GetWindowFromID(windowId)) SDL_UpdateWindowSurface(w);
}

}  // namespace plat
