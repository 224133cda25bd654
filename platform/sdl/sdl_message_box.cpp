// The message box child: one SDL window that shows the drawn box (platform/message_box_draw.h) and answers on
// standard output. It runs in a process of its own, so this file's SDL calls all happen on that process's one thread.
#include <SDL.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/font.h"
#include "platform/message_box.h"
#include "platform/message_box_draw.h"
#include "platform/message_box_session.h"
#include "platform/sdl/box_keys.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_x11.h"

namespace plat {
namespace {

void Present(SDL_Window* window, const MessageBoxPicture& pic) {
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (!target) return;
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pic.bgra.data()), pic.width, pic.height,
                                                           32, pic.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!source) return;
  SDL_BlitSurface(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  SDL_UpdateWindowSurface(window);
}

// Runs the box until it is answered; the answer, or the Escape answer when the event loop fails.
int RunBox(MessageBoxSession& session, SDL_Window* window) {
  bool focusTaken = false;
  for (;;) {
    SDL_Event e;
    if (!SDL_WaitEvent(&e)) return session.Box().escapeId;
    bool redraw = false;
    int answer = -1;
    switch (e.type) {
      case SDL_QUIT: answer = session.Close(); break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) answer = session.Close();
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          redraw = true;
        // The box takes the keyboard once it is on the screen, so that Enter and Escape answer it: a window
        // manager may not hand focus to a new window on its own.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED && !focusTaken) {
          focusTaken = true;
          SDL_SetWindowInputFocus(window);
        }
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) answer = session.Leave();
        // A window manager that minimises the box anyway (one that offers every dialog the button) has it shown
        // again at once, with its owner: the game cannot go on without its answer.
        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) SDL_RestoreWindow(window);
        break;
      case SDL_MOUSEMOTION: answer = session.Move(e.motion.x, e.motion.y); break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) answer = session.Press(e.button.x, e.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) answer = session.Release(e.button.x, e.button.y);
        break;
      case SDL_KEYDOWN: {
        MessageBoxSession::Key key;
        char letter = 0;
        if (SdlBoxKey(e.key.keysym.sym, e.key.keysym.mod, key, letter)) answer = session.KeyDown(key, letter);
        break;
      }
      default: break;
    }
    if (answer != -1) return answer;
    if (session.TakeRedrawn() || redraw) Present(window, session.Picture());
  }
}

}  // namespace

int RunMessageBoxChild(int argc, char** argv) {
  // The box belongs to the program that asked for it: it goes when that program goes.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The owner's window id, then the box.
  unsigned long owner = 0;
  const char* ownerArg = argc > 2 ? argv[2] : "";
  const char* ownerEnd = ownerArg + std::strlen(ownerArg);
  const auto parsed = std::from_chars(ownerArg, ownerEnd, owner);
  std::vector<std::string> args;
  for (int i = 3; i < argc; ++i) args.emplace_back(argv[i]);
  MessageBoxContent box;
  if (argc <= 2 || parsed.ec != std::errc() || parsed.ptr != ownerEnd || !ParseMessageBoxArguments(args, box)) {
    std::fprintf(stderr, "qvrun: bad message box arguments\n");
    return 2;
  }
  // A box nobody sees would wait for its answer for ever: the asking program then writes the message out instead.
  std::string why;
  if (!DisplayNamed(&why)) {
    std::fprintf(stderr, "qvrun: message box: %s\n", why.c_str());
    return 3;
  }
  X11InstallErrorHandlers();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DIALOG");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "qvrun: message box: %s\n", SDL_GetError());
    SDL_Quit();
    return 3;
  }
  if (!SdlVideoShown(&why)) {
    std::fprintf(stderr, "qvrun: message box: %s\n", why.c_str());
    SDL_Quit();
    return 3;
  }
  // Room for the window's frame is left around the box.
  SDL_Rect usable{0, 0, 1024, 768};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) usable = {0, 0, 1024, 768};
  MessageBoxSession session(box, usable.w - 16, usable.h - 48);
  SDL_Window* window =
      SDL_CreateWindow(box.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, session.Picture().width,
                       session.Picture().height, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
  if (!window) {
    std::fprintf(stderr, "qvrun: message box: %s\n", SDL_GetError());
    SDL_Quit();
    return 3;
  }
  // A dialog of the game's window before it is shown: the window manager then keeps it above the game, gives it
  // the focus and offers no way to minimise it.
  X11MarkAsBox(window, owner);
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
  const int answer = RunBox(session, window);
  const std::string line = MessageBoxAnswerLine(answer);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  SDL_DestroyWindow(window);
  SDL_Quit();
  ReleaseSystemFonts();
  return 0;
}

}  // namespace plat
