// The tray's menu on a real display: the tray icon is served on a session bus of the test's own, the test plays the
// desktop's tray and asks for the menu with ContextMenu, and the menu's window opens at the point the tray gave, or
// at the pointer when it gave none.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/menu_bar.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "tests/display/display_window.h"
#include "tests/display/x11_windows.h"
#include "tests/support/display_required.h"
#include "tests/support/private_bus.h"
#include "tests/support/wait_until.h"

namespace {

// The tray icon's bus name, once the item is on the bus ("" when it did not come).
std::string ItemService(sd_bus* bus) {
  const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
  std::string found;
  WaitUntil([&] {
    char** names = nullptr;
    if (sd_bus_list_names(bus, &names, nullptr) < 0) return false;
    for (char** n = names; n && *n; ++n) {
      if (found.empty() && std::string(*n).rfind(prefix, 0) == 0) found = *n;
      free(*n);
    }
    free(names);
    return !found.empty();
  });
  return found;
}

// The game's window, hidden in the tray, with its tray icon on a bus of the test's own; `tray` plays the desktop's
// tray there.
class TrayMenuDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(bus_.up()) << "the bus did not start";
    std::string why;
    if (!InstallDisplayTestBackend(why)) QV_DISPLAY_MISSING(why);
    plat::WindowDesc desc;
    desc.className = "qvrun-tray-menu-test";
    desc.width = 160;
    desc.height = 120;
    desc.visible = false;
    hwnd = plat::CreateWindow(desc);
    ASSERT_NE(hwnd, 0u);
    plat::GetBackend().SetTrayIcon(hwnd, plat::TrayIconRequest{});
    ASSERT_GE(sd_bus_open_user(&tray), 0);
    service = ItemService(tray);
    ASSERT_FALSE(service.empty()) << "the tray icon is not on the bus";
  }
  void TearDown() override {
    sd_bus_flush_close_unref(tray);
    if (hwnd) plat::DestroyWindow(hwnd);
    plat::InstallHeadlessForTests();  // the tray icon leaves the bus before the bus goes
  }
  // The desktop's tray asks for the menu at a point.
  void AskForMenu(int x, int y) {
    ASSERT_GE(sd_bus_call_method(tray, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                 "ContextMenu", nullptr, nullptr, "ii", x, y),
              0);
  }

  PrivateSessionBus bus_;
  plat::WindowHandle hwnd = 0;
  sd_bus* tray = nullptr;
  std::string service;
};

TEST_F(TrayMenuDisplay, TheMenuOpensWhereTheTrayAsks) {
  X11Windows x;
  if (!x.open()) QV_DISPLAY_MISSING("no display");
  plat::MenuModel menu;
  menu.menus.push_back({});
  plat::MenuModelItem item;
  item.textUtf8 = "Item";
  item.id = 500;
  menu.menus[0].push_back(item);

  const struct {
    const char* name;
    int trayX, trayY;  // what the tray sends
    int x, y;          // where the menu opens; the pointer is at 700, 300
  } cases[] = {
      {"at the tray's point", 900, 500, 900, 500},
      {"no point: at the pointer", 0, 0, 700, 300},
      {"a point on no screen: at the pointer", 5000, 100, 700, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(x.MovePointer(700, 300));
    AskForMenu(c.trayX, c.trayY);
    std::atomic<bool> shown{false}, done{false};
    // The player: waits for the menu where it should be, then clicks beside it.
    std::thread player([&] {
      X11Windows hand;
      int wx = 0, wy = 0, ww = 0, wh = 0;
      const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
      while (!done && std::chrono::steady_clock::now() < deadline) {
        if (hand.UnmanagedWindowAt(c.x + 2, c.y + 2, wx, wy, ww, wh) && hand.PointerGrabbedElsewhere()) {
          shown = wx <= c.x && wy <= c.y;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // A menu elsewhere (or none) is closed all the same: Escape would need the keyboard, a click far off does not.
      hand.MovePointer(10, 10);
      hand.Button(1, true);
      hand.Button(1, false);
    });
    int64_t chosen = 0;
    const int result = plat::GetBackend().RunPopupMenuAtPointer(menu, chosen);
    done = true;
    player.join();
    EXPECT_TRUE(shown.load()) << "no menu at " << c.x << ", " << c.y;
    EXPECT_EQ(result, 0);
    plat::Msg m;
    while (plat::PeekMessage(m, true)) {
    }
  }
  x.Button(1, false);
}

// A request for the tray's menu that the game makes no menu of (it has no main window to show it for) is over all
// the same: the tray's next request still reaches the game.
TEST_F(TrayMenuDisplay, ARequestThatCameToNothingDoesNotHoldTheNext) {
  for (int request = 1; request <= 2; ++request) {
    SCOPED_TRACE(request);
    AskForMenu(10, 10);
    // The item posts the tray message before it answers the call.
    bool asked = false;
    plat::Msg m;
    while (plat::PeekMessage(m, true)) asked = asked || (m.hwnd == hwnd && m.message == plat::WM_USER + 10);
    EXPECT_TRUE(asked) << "the tray's request did not reach the game";
    // The frame tick takes the request; there is no main window.
    EXPECT_EQ(ShowPopupMenu(2), 0);
  }
}

}  // namespace
