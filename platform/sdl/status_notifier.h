// The tray icon on a freedesktop desktop: a StatusNotifierItem served over the session bus (sd-bus) by a thread of
// its own. The item registers with the desktop's watcher, and again whenever a watcher appears; clicks on it come to
// the window as the tray message (a left button up for Activate, a right button up for ContextMenu), so the engine
// opens its own pop-up where the tray asked; SecondaryActivate (a middle click) does nothing. With no session bus or
// no watcher the state is kept and a debug-log line says so.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/window.h"

namespace plat {

class StatusNotifier {
 public:
  // `trayMessage` and `iconId` are what the window's procedure is posted.
  StatusNotifier(uint32_t trayMessage, uint64_t iconId);
  ~StatusNotifier();  // removes the item and joins the bus thread, which never waits for the bus
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  // Shows or updates the item (any thread).
  void Set(WindowHandle hwnd, const TrayIconRequest& request);
  void Remove();

  // The bus name the item is served under while shown ("" while not), and whether a watcher took it.
  std::string ServiceName();
  bool Registered();

  // The 16 x 16 icon of the program used when no picture is given (B, G, R, A).
  static std::vector<uint8_t> BuiltInIcon();

  // The tray's menu, asked for with ContextMenu, is opened once: from the request until the pop-up menu has closed
  // again, a further ContextMenu is answered but asks for nothing. The menu's window takes the point the tray gave
  // (screen coordinates; false when it gave none, as 0, 0) when it opens, and says when it has closed; a request
  // that comes to nothing (no menu is shown for it) is over the same way.
  bool TakeMenuPoint(int& x, int& y);
  void MenuClosed();
  // Whether a menu asked for is still to open or open.
  bool MenuPending();

 private:
  struct Bus;
  void Run();

  const uint32_t trayMessage_;
  const uint64_t iconId_;
  std::mutex mutex_;
  bool wanted_ = false;   // the item should be on the bus
  bool changed_ = false;  // icon or tip changed since the bus thread last looked
  WindowHandle hwnd_ = 0;
  std::vector<uint8_t> pixmap_;  // A, R, G, B bytes (network order), 16 x 16
  std::string tip_;
  std::string service_;
  bool registered_ = false;
  bool menuPending_ = false;
  bool menuPointGiven_ = false;
  int menuX_ = 0, menuY_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Where the tray's menu opens: x, y come in as the pointer and become the point the tray gave when there is one and
// it lies on one of the screens.
void TrayMenuPoint(bool given, int trayX, int trayY, const std::vector<ScreenRect>& screens, int& x, int& y);

}  // namespace plat
