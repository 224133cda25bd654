// The SDL2 backend's message boxes: drawn by a child process, with SDL's own box as the fallback.
#include <SDL.h>

#include <mutex>

#include "platform/message_box.h"
#include "platform/sdl/sdl_backend_class.h"

namespace plat {

// Boxes are drawn by a child process of ours (platform/message_box.h): SDL's own box on X11 draws with the
// server's core fonts, which mostly lack Japanese. SDL's box stays as the fallback when the child cannot run.
int SdlBackend::ShowMessageBox(const MessageBoxRequest& request) {
  const MessageBoxContent box = MessageBoxContentFor(request);
  int answer = 0;
  const auto pump = [this] { PumpUnderBox(); };
  if (RunMessageBoxProcess(box, answer, pump, BoxOwner())) return answer;
  return ShowSdlMessageBox(request);
}

int SdlBackend::ShowErrorDialog(const ErrorDialogRequest& request) {
  const MessageBoxContent box = ErrorDialogContentFor(request);
  int answer = 0;
  const auto pump = [this] { PumpUnderBox(); };
  if (RunMessageBoxProcess(box, answer, pump, BoxOwner())) return answer;
  return ShowSdlErrorDialog(request);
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
  return (type >= SDL_KEYDOWN && type < SDL_JOYAXISMOTION) ||
         (type >= SDL_FINGERDOWN && type < SDL_CLIPBOARDUPDATE) || type == SDL_DROPFILE || type == SDL_DROPTEXT ||
         type == SDL_DROPBEGIN || type == SDL_DROPCOMPLETE;
}

// The window's surface still holds what was presented last: it goes to the screen again as it is (a window that
// presents otherwise has no surface, and SDL refuses the call).
void SdlBackend::ShowLastFrame(uint32_t windowId) {
  if (SDL_Window* w = SDL_GetWindowFromID(windowId)) SDL_UpdateWindowSurface(w);
}

int SdlBackend::ShowSdlMessageBox(const MessageBoxRequest& request) {
  SDL_MessageBoxButtonData buttons[3];
  int count = 0;
  uint32_t kind = request.flags & 0xF;
  auto add = [&](int id, const char* text, uint32_t flags) {
    buttons[count].flags = flags;
    buttons[count].buttonid = id;
    buttons[count].text = text;
    ++count;
  };
  if (kind == MB_YESNO || kind == MB_YESNOCANCEL) {
    add(IDYES, "Yes", 0);
    add(IDNO, "No", kind == MB_YESNO ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
    if (kind == MB_YESNOCANCEL) add(IDCANCEL, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
  } else if (kind == MB_OKCANCEL) {
    add(IDOK, "OK", 0);
    add(IDCANCEL, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
  } else {
    add(IDOK, "OK", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
  }
  // Enter presses the default button; one past those shown means the first.
  const uint32_t def = request.flags & (MB_DEFBUTTON2 | MB_DEFBUTTON3);
  int defIndex = def == MB_DEFBUTTON2 ? 1 : def == MB_DEFBUTTON3 ? 2 : 0;
  if (defIndex >= count) defIndex = 0;
  buttons[defIndex].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  // SDL has no question icon: it shows as information. No icon flag: none.
  uint32_t icon = request.flags & 0xF0;
  SDL_MessageBoxData data{};
  data.flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
               : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
               : icon != 0              ? SDL_MESSAGEBOX_INFORMATION
                                        : 0;
  data.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.title = request.caption.empty() ? "qvrun" : request.caption.c_str();
  data.message = request.text.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) {
    // No box could be shown (the text is on stderr already): answer like a closed box.
    return kind == MB_YESNO ? IDNO : (kind == MB_OK ? IDOK : IDCANCEL);
  }
  return chosen;
}

int SdlBackend::ShowSdlErrorDialog(const ErrorDialogRequest& request) {
  SDL_MessageBoxButtonData buttons[2];
  int count = 0;
  if (request.hasEditButton && request.editEnabled) {
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kErrorDialogEdit, "編集(E)"};
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kErrorDialogExit, "終了(X)"};
  } else {
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                        kErrorDialogExit, "終了(X)"};
  }
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_ERROR;
  data.title = request.caption.c_str();
  data.message = request.text.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  int chosen = kErrorDialogExit;
  if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) return kErrorDialogExit;
  return chosen;
}

}  // namespace plat
