#include "tests/display/x11_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

X11Screen::X11Screen() : display_(XOpenDisplay(nullptr)) {}

void PinDisplayLibraries() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        const char* n = info->dlpi_name;
        if (n && (std::strstr(n, "dbus") || std::strstr(n, "_dri.so") || std::strstr(n, "libGL") ||
                  std::strstr(n, "libEGL") || std::strstr(n, "libLLVM")))
          static_cast<std::vector<std::string>*>(out)->push_back(n);
        return 0;
      },
      &names);
  for (const std::string& n : names) dlopen(n.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

X11Screen::~X11Screen() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool X11Screen::Read(int x, int y, int width, int height, std::vector<uint32_t>& rgb) {
  auto* d = static_cast<Display*>(display_);
  if (!d || width < 1 || height < 1) return false;
  // A rectangle reaching off the screen (a window the window manager has not placed yet) is an X error that ends
  // the program: it is not read.
  const int screen = DefaultScreen(d);
  if (x < 0 || y < 0 || x + width > DisplayWidth(d, screen) || y + height > DisplayHeight(d, screen)) return false;
  XSync(d, False);
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          AllPlanes, ZPixmap);
  if (!img) return false;
  rgb.resize(static_cast<size_t>(width) * height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i)
      rgb[static_cast<size_t>(j) * width + i] = static_cast<uint32_t>(XGetPixel(img, i, j)) & 0xFFFFFF;
  XDestroyImage(img);
  return true;
}

bool X11Screen::CursorImage(std::vector<uint32_t>& argb, int& width, int& height, int& hotX, int& hotY) {
  auto* d = static_cast<Display*>(display_);
  int event = 0, error = 0;
  if (!d || !XFixesQueryExtension(d, &event, &error)) return false;
  XSync(d, False);
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) return false;
  width = c->width;
  height = c->height;
  hotX = c->xhot;
  hotY = c->yhot;
  argb.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = static_cast<uint32_t>(c->pixels[i]);
  XFree(c);
  return true;
}

bool X11Screen::Pointer(int& x, int& y) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  return XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask) != 0;
}

bool X11Screen::MovePointer(int x, int y) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  XSync(d, False);
  return true;
}

// Allocations the system's display libraries keep for the life of the process (D-Bus, Xlib, the GL drivers
// loaded by SDL) are not leaks of ours; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libX11.so\n"
         "leak:libGLX\n"
         "leak:libGL.so\n"
         "leak:libEGL\n"
         "leak:dri.so\n"
         "leak:libLLVM\n";
}
