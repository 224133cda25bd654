// Reading the screen back from the X server, kept apart from the tests because Xlib's macros clash with theirs.
#pragma once

#include <cstdint>
#include <vector>

class X11Screen {
 public:
  X11Screen();  // opens $DISPLAY
  ~X11Screen();
  X11Screen(const X11Screen&) = delete;
  X11Screen& operator=(const X11Screen&) = delete;

  bool open() const { return display_ != nullptr; }
  // The screen's pixels in a rectangle, row by row, as 0xRRGGBB; false when they cannot be read (also when the
  // rectangle is not wholly on the screen).
  bool Read(int x, int y, int width, int height, std::vector<uint32_t>& rgb);
  // The cursor's picture as the server shows it (0xAARRGGBB) and its hot spot; false when it cannot be read.
  bool CursorImage(std::vector<uint32_t>& argb, int& width, int& height, int& hotX, int& hotY);
  // The pointer on the screen.
  bool Pointer(int& x, int& y);
  // Moves the pointer to a place on the screen from this connection, as another program (or the player's mouse)
  // would: the game sees only what the server tells it.
  bool MovePointer(int x, int y);

 private:
  void* display_ = nullptr;
};

// SDL loads D-Bus and the GL driver and unloads them at its end, leaving what they keep for the life of the
// process attributed to unmapped code. Pinned, those allocations stay attributed to their libraries, which the
// leak checker of the sanitizer build is told to ignore.
void PinDisplayLibraries();
