// The SDL2 backend: native windows, their events and message boxes on a real display.
#include <SDL.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/backend.h"
#include "platform/window.h"

namespace plat {
namespace {

class SdlBackend : public Backend {
 public:
  ~SdlBackend() override {
    for (auto& [h, w] : windows_) SDL_DestroyWindow(w);
    windows_.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  const char* Name() const override { return "sdl"; }

  int ShowMessageBox(const MessageBoxRequest& request) override {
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
      add(IDYES, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
      add(IDNO, "No", kind == MB_YESNO ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
      if (kind == MB_YESNOCANCEL) add(IDCANCEL, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    } else if (kind == MB_OKCANCEL) {
      add(IDOK, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
      add(IDCANCEL, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    } else {
      add(IDOK, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    }
    uint32_t icon = request.flags & 0xF0;
    SDL_MessageBoxData data{};
    data.flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                 : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                          : SDL_MESSAGEBOX_INFORMATION;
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

  int ShowErrorDialog(const ErrorDialogRequest& request) override {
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

  bool CreateNativeWindow(WindowHandle hwnd, const WindowDesc& desc) override {
    uint32_t flags = desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* w = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desc.width > 0 ? desc.width : 1,
                                     desc.height > 0 ? desc.height : 1, flags);
    if (!w) return false;
    std::lock_guard<std::mutex> lk(mutex_);
    windows_[hwnd] = w;
    return true;
  }

  void DestroyNativeWindow(WindowHandle hwnd) override {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    SDL_DestroyWindow(it->second);
    windows_.erase(it);
  }

  void SetNativeWindowTitle(WindowHandle hwnd, const std::string& titleUtf8) override {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = windows_.find(hwnd);
    if (it != windows_.end()) SDL_SetWindowTitle(it->second, titleUtf8.c_str());
  }

  void ShowNativeWindow(WindowHandle hwnd, bool show) override {
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    if (show)
      SDL_ShowWindow(it->second);
    else
      SDL_HideWindow(it->second);
  }

  void PumpEvents() override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
  }

  void WaitEvents(int timeoutMs) override {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeoutMs)) Translate(e);
  }

  DesktopInfo GetDesktop() override {
    DesktopInfo d;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      d.width = mode.w;
      d.height = mode.h;
      d.bitsPerPixel = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
      if (d.bitsPerPixel == 24) d.bitsPerPixel = 32;
      d.refreshRate = mode.refresh_rate;
    }
    return d;
  }

  // FIXME: keyboard, cursor and minimised state come with the full window procedure; until then every key reads
  // as released and the cursor as outside.
  void GetKeyboardState(uint8_t keys[256]) override {
    for (int i = 0; i < 256; ++i) keys[i] = 0;
  }
  bool GetCursorPos(WindowHandle, int&, int&) override { return false; }
  bool IsIconic(WindowHandle) override { return false; }

 private:
  WindowHandle HandleOf(uint32_t sdlWindowId) {
    std::lock_guard<std::mutex> lk(mutex_);
    for (auto& [h, w] : windows_)
      if (SDL_GetWindowID(w) == sdlWindowId) return h;
    return 0;
  }

  void Translate(const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
      WindowHandle h = HandleOf(e.window.windowID);
      if (h) PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
  }

  std::mutex mutex_;
  std::map<WindowHandle, SDL_Window*> windows_;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend(std::string* why) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    if (why) *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = SDL_GetError();
    return nullptr;
  }
  return std::make_unique<SdlBackend>();
}

}  // namespace plat
