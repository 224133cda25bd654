// Xlib's error handlers: errors that SDL's own requests can cause are passed by, those of an attempt that may fail
// are the attempt's (X11ErrorTrap), the rest end the program at once.
#include <unistd.h>

#include <cstdio>

#include "platform/sdl/sdl_x11.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include "platform/sdl/sdl_x11_internal.h"
#endif

namespace plat {
namespace {
thread_local X11ErrorTrap* t_trap = nullptr;  // the innermost trap set on this thread
}  // namespace

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

XErrorHandler g_previousXErrors = nullptr;
XErrorHandler g_xlibErrors = nullptr;  // Xlib's own handler, which prints the error and calls exit()

// Set while OnXError hands an error on: a handler in the chain may hand it back to us (SDL's own handler passes
// errors to the one that was in place when SDL started, which is ours once SDL has started twice), and passing it
// on again would go round for ever.
thread_local bool t_handingOn = false;

int OnXError(Display* display, XErrorEvent* error) {
  if (error->request_code == X_SendEvent && error->error_code == BadWindow) return 0;
  // Focus given to a window the window manager has just taken off the screen.
  if (error->request_code == X_SetInputFocus && error->error_code == BadMatch) return 0;
  if (t_trap) {
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text - 1);
    char line[200];
    std::snprintf(line, sizeof line, "%s (request %d.%d)", text, error->request_code, error->minor_code);
    if (X11ErrorTrap::Take(display, line)) return 0;
  }
  if (g_previousXErrors && g_previousXErrors != g_xlibErrors && !t_handingOn) {
    t_handingOn = true;
    const int r = g_previousXErrors(display, error);
    t_handingOn = false;
    return r;
  }
  // Anything else ends the program, as Xlib's own handler does, but at once: the clean-up of its exit() would use
  // the display again from inside the error (a window destroyed by another program made it abort).
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof text - 1);
  std::fprintf(stderr, "qvrun: X error: %s (request %d.%d); the game ends.\n", text, error->request_code,
               error->minor_code);
  std::fflush(stderr);
  _exit(1);
}

// The connection to the display is gone (the session ended, the server stopped): nothing can be shown or asked any
// more. Xlib would end the program with exit(), whose clean-up then waits for ever on the dead connection while
// destroying the windows, and the hung program keeps the game's lock; it ends at once instead.
int OnXConnectionLost(Display*) {
  static const char kText[] = "qvrun: the connection to the display was lost; the game ends.\n";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kText, sizeof kText - 1);
  _exit(1);
}

}  // namespace
#endif

X11ErrorTrap::X11ErrorTrap(void* display) : display_(display) {
#if defined(SDL_VIDEO_DRIVER_X11)
  // Errors of earlier requests are not the attempt's: they reach the handler now, before the trap is set.
  if (display_) XSync(static_cast<Display*>(display_), False);
#endif
  outer_ = t_trap;
  t_trap = this;
}

X11ErrorTrap::~X11ErrorTrap() { End(); }

int X11ErrorTrap::End() {
  if (ended_) return errors_;
  ended_ = true;
#if defined(SDL_VIDEO_DRIVER_X11)
  // The errors of the attempt's last requests come in before the trap goes.
  if (display_) XSync(static_cast<Display*>(display_), False);
#endif
  // Taken out wherever it stands: a trap further in may still be set.
  for (X11ErrorTrap** link = &t_trap; *link; link = &(*link)->outer_)
    if (*link == this) {
      *link = outer_;
      break;
    }
  return errors_;
}

bool X11ErrorTrap::Take(void* display, const char* text) {
#if defined(SDL_VIDEO_DRIVER_X11)
  // The innermost trap of this thread for the display takes it (an attempt may run while a box on a connection of
  // its own waits further out).
  for (X11ErrorTrap* trap = t_trap; trap; trap = trap->outer_) {
    if (!display || trap->display_ != display) continue;
    if (trap->errors_++ == 0) std::snprintf(trap->first_, sizeof trap->first_, "%s", text);
    return true;
  }
  return false;
#else
  (void)display, (void)text;
  return false;
#endif
}

void* X11DisplayOf(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* d = nullptr;
  Window w = 0;
  return X11Of(window, d, w) ? d : nullptr;
#else
  (void)window;
  return nullptr;
#endif
}

void* X11VideoDisplay() {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  if (!probe) return nullptr;
  void* display = X11DisplayOf(probe);
  SDL_DestroyWindow(probe);
  return display;
#else
  return nullptr;
#endif
}

void X11InstallErrorHandlers() {
#if defined(SDL_VIDEO_DRIVER_X11)
  // Setting none installs Xlib's own handler, and gives back the one in place.
  const XErrorHandler current = XSetErrorHandler(nullptr);
  g_xlibErrors = XSetErrorHandler(current);
  XErrorHandler previous = XSetErrorHandler(OnXError);
  if (previous != OnXError) g_previousXErrors = previous;
  XSetIOErrorHandler(OnXConnectionLost);
#endif
}

}  // namespace plat
