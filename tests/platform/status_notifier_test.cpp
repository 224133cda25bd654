// The tray icon as a StatusNotifierItem, on a private session bus started by the test, with a stub of the desktop's
// watcher: registration (also when the watcher comes late), the icon's pixels, the tip, clicks and the menu they ask
// for, and removal.
#include "platform/sdl/status_notifier.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/window.h"
#include "tests/support/fake_bus.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

constexpr uint32_t kTrayMessage = 0x0400 + 10;
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItem = "org.kde.StatusNotifierItem";

// The desktop's side: owns the watcher's name when asked and keeps what registered.
struct WatcherStub {
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  std::vector<std::string> registered;

  static int Register(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* service = nullptr;
    if (sd_bus_message_read(m, "s", &service) >= 0 && service)
      static_cast<WatcherStub*>(userdata)->registered.push_back(service);
    return sd_bus_reply_method_return(m, "");
  }
  bool Open() { return sd_bus_open_user(&bus) >= 0; }
  bool TakeName() {
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", Register, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    return sd_bus_add_object_vtable(bus, &slot, "/StatusNotifierWatcher", kWatcher, kVtable, this) >= 0 &&
           sd_bus_request_name(bus, kWatcher, 0) >= 0;
  }
  // Serves the bus until `done` or five seconds have passed.
  template <typename F>
  bool PumpUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      while (sd_bus_process(bus, nullptr) > 0) {
      }
      sd_bus_wait(bus, 10000);
    }
    return true;
  }
  bool HasOwner(const std::string& name) {
    sd_bus_message* reply = nullptr;
    int has = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           nullptr, &reply, "s", name.c_str()) >= 0)
      sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    return has != 0;
  }
  ~WatcherStub() {
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
  }
};

class StatusNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    plat::InstallHeadlessForTests();
    ASSERT_TRUE(bus_.up()) << "the bus did not start";
    ASSERT_TRUE(watcher_.Open());
    plat::WindowDesc desc;
    desc.className = "tray-test";
    desc.native = false;
    hwnd_ = plat::CreateWindow(desc);
    ASSERT_NE(hwnd_, 0u);
  }
  // The item's property, read the desktop's way.
  sd_bus_message* Property(const std::string& service, const char* name, const char* type) {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r =
        sd_bus_get_property(watcher_.bus, service.c_str(), "/StatusNotifierItem", kItem, name, &error, &reply, type);
    EXPECT_GE(r, 0) << name << ": " << (error.message ? error.message : "");
    sd_bus_error_free(&error);
    return reply;
  }
  bool Click(const std::string& service, const char* method, int x = 10, int y = 20) {
    return sd_bus_call_method(watcher_.bus, service.c_str(), "/StatusNotifierItem", kItem, method, nullptr, nullptr,
                              "ii", x, y) >= 0;
  }
  // The tray message a click has posted (its lParam), 0 when none: the item posts before it answers the call.
  static int64_t PostedClick() {
    plat::Msg m;
    while (plat::PeekMessage(m, true))
      if (m.message == kTrayMessage && m.wParam == 123) return m.lParam;
    return 0;
  }
  // The next tray message posted to the window (its lParam), or -1.
  int64_t NextTrayClick() {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    plat::Msg m;
    while (std::chrono::steady_clock::now() < end) {
      if (plat::PeekMessage(m, true) && m.message == kTrayMessage && m.wParam == 123) return m.lParam;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

  PrivateSessionBus bus_;
  WatcherStub watcher_;
  plat::WindowHandle hwnd_ = 0;
};

TEST_F(StatusNotifierTest, RegistersServesAndGoes) {
  plat::StatusNotifier tray(kTrayMessage, 123);
  plat::TrayIconRequest request;
  for (int i = 0; i < 16 * 16; ++i) {  // B, G, R, A
    request.bgra.push_back(static_cast<uint8_t>(i));
    request.bgra.push_back(static_cast<uint8_t>(i + 1));
    request.bgra.push_back(static_cast<uint8_t>(i + 2));
    request.bgra.push_back(static_cast<uint8_t>(255 - i));
  }
  request.tipUtf8 = "ゲーム中";
  tray.Set(hwnd_, request);
  const std::string service = tray.ServiceName();
  ASSERT_FALSE(service.empty());
  ASSERT_TRUE(watcher_.PumpUntil([&] { return watcher_.HasOwner(service); }));
  EXPECT_FALSE(tray.Registered());  // no watcher yet: the state is kept

  // The watcher comes: the item registers with it.
  ASSERT_TRUE(watcher_.TakeName());
  ASSERT_TRUE(watcher_.PumpUntil([&] { return !watcher_.registered.empty(); }));
  EXPECT_EQ(watcher_.registered[0], service);
  ASSERT_TRUE(watcher_.PumpUntil([&] { return tray.Registered(); }));

  // The icon: A, R, G, B bytes of 16 x 16.
  sd_bus_message* pixmap = Property(service, "IconPixmap", "a(iiay)");
  ASSERT_NE(pixmap, nullptr);
  ASSERT_GE(sd_bus_message_enter_container(pixmap, 'a', "(iiay)"), 0);
  ASSERT_GT(sd_bus_message_enter_container(pixmap, 'r', "iiay"), 0);
  int w = 0, h = 0;
  ASSERT_GE(sd_bus_message_read(pixmap, "ii", &w, &h), 0);
  const void* bytes = nullptr;
  size_t size = 0;
  ASSERT_GE(sd_bus_message_read_array(pixmap, 'y', &bytes, &size), 0);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  ASSERT_EQ(size, 16u * 16u * 4u);
  const auto* argb = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; i += 4) {
    ASSERT_EQ(argb[i], request.bgra[i + 3]) << i;
    ASSERT_EQ(argb[i + 1], request.bgra[i + 2]) << i;
    ASSERT_EQ(argb[i + 2], request.bgra[i + 1]) << i;
    ASSERT_EQ(argb[i + 3], request.bgra[i]) << i;
  }
  sd_bus_message_unref(pixmap);

  // The tip, as the tool tip's title and the item's title.
  sd_bus_message* tip = Property(service, "ToolTip", "(sa(iiay)ss)");
  ASSERT_NE(tip, nullptr);
  ASSERT_GT(sd_bus_message_enter_container(tip, 'r', "sa(iiay)ss"), 0);
  ASSERT_GE(sd_bus_message_skip(tip, "sa(iiay)"), 0);
  const char *title = nullptr, *text = nullptr;
  ASSERT_GE(sd_bus_message_read(tip, "ss", &title, &text), 0);
  EXPECT_STREQ(title, "ゲーム中");
  sd_bus_message_unref(tip);

  // Clicks come to the window as the tray message.
  ASSERT_TRUE(Click(service, "Activate"));
  EXPECT_EQ(NextTrayClick(), plat::WM_LBUTTONUP);
  ASSERT_TRUE(Click(service, "ContextMenu"));
  EXPECT_EQ(NextTrayClick(), plat::WM_RBUTTONUP);
  tray.MenuClosed();

  // Removed: the item leaves the bus.
  tray.Remove();
  EXPECT_TRUE(watcher_.PumpUntil([&] { return !watcher_.HasOwner(service); }));
}

// The tray's clicks, one after the other: Activate brings the game forward, ContextMenu asks for the menu at the
// tray's point, once until the menu has closed, and SecondaryActivate does nothing.
TEST_F(StatusNotifierTest, TheMenuIsAskedForOnceAtTheTraysPoint) {
  plat::StatusNotifier tray(kTrayMessage, 123);
  tray.Set(hwnd_, plat::TrayIconRequest{});
  const std::string service = tray.ServiceName();
  ASSERT_TRUE(watcher_.PumpUntil([&] { return watcher_.HasOwner(service); }));
  constexpr int64_t kNone = 0;
  const struct {
    const char* step;
    const char* method;  // nullptr: the menu closes
    int x, y;
    int64_t posted;
    bool pending;  // a menu is asked for or open afterwards
  } steps[] = {
      {"left click", "Activate", 10, 20, plat::WM_LBUTTONUP, false},
      {"middle click", "SecondaryActivate", 10, 20, kNone, false},
      {"menu", "ContextMenu", 300, 200, plat::WM_RBUTTONUP, true},
      {"menu again before it opened", "ContextMenu", 5, 5, kNone, true},
      {"left click while it is asked for", "Activate", 1, 1, plat::WM_LBUTTONUP, true},
      {"the menu closes", nullptr, 0, 0, kNone, false},
      {"menu without a point", "ContextMenu", 0, 0, plat::WM_RBUTTONUP, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    if (s.method) {
      ASSERT_TRUE(Click(service, s.method, s.x, s.y));
    } else {
      // The menu's window opens where the first request said, and closes.
      int x = 0, y = 0;
      EXPECT_TRUE(tray.TakeMenuPoint(x, y));
      EXPECT_EQ(x, 300);
      EXPECT_EQ(y, 200);
      EXPECT_FALSE(tray.TakeMenuPoint(x, y)) << "taken once";
      tray.MenuClosed();
    }
    EXPECT_EQ(PostedClick(), s.posted);
    EXPECT_EQ(tray.MenuPending(), s.pending);
  }
  int x = 0, y = 0;
  EXPECT_FALSE(tray.TakeMenuPoint(x, y)) << "0, 0 is no point";
}

// The menu opens at the tray's point when it lies on a screen, else at the pointer.
TEST(TrayMenuPoint, TheTraysPointOnAScreenElseThePointer) {
  const std::vector<plat::ScreenRect> screens = {{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};
  const struct {
    const char* name;
    bool given;
    int trayX, trayY;
    int x, y;  // where it opens; the pointer is at 50, 60
  } cases[] = {
      {"on the first screen", true, 1270, 700, 1270, 700},
      {"on the second screen", true, 2000, 1000, 2000, 1000},
      {"below the first screen, beside the second", true, 100, 900, 50, 60},
      {"left of every screen", true, -5, 10, 50, 60},
      {"none given", false, 300, 200, 50, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int x = 50, y = 60;
    plat::TrayMenuPoint(c.given, c.trayX, c.trayY, screens, x, y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

// Without a picture the item shows the program's own icon; the end of the tray object takes the item away.
TEST_F(StatusNotifierTest, BuiltInIconAndShutdown) {
  std::string service;
  {
    plat::StatusNotifier tray(kTrayMessage, 123);
    tray.Set(hwnd_, plat::TrayIconRequest{});
    service = tray.ServiceName();
    ASSERT_TRUE(watcher_.PumpUntil([&] { return watcher_.HasOwner(service); }));
    sd_bus_message* pixmap = Property(service, "IconPixmap", "a(iiay)");
    ASSERT_NE(pixmap, nullptr);
    ASSERT_GE(sd_bus_message_enter_container(pixmap, 'a', "(iiay)"), 0);
    ASSERT_GT(sd_bus_message_enter_container(pixmap, 'r', "iiay"), 0);
    int w = 0, h = 0;
    ASSERT_GE(sd_bus_message_read(pixmap, "ii", &w, &h), 0);
    const void* bytes = nullptr;
    size_t size = 0;
    ASSERT_GE(sd_bus_message_read_array(pixmap, 'y', &bytes, &size), 0);
    const std::vector<uint8_t> own = plat::StatusNotifier::BuiltInIcon();
    ASSERT_EQ(size, own.size());
    EXPECT_EQ(static_cast<const uint8_t*>(bytes)[1], own[2]);  // red of the first pixel
    sd_bus_message_unref(pixmap);
  }
  EXPECT_FALSE(watcher_.HasOwner(service));
}

// A bus that stops answering at some step of the greeting, or after it: the item is shown as far as the bus goes,
// and the tray's end (the game's end) does not wait for answers that do not come.
TEST(StatusNotifierOnAQuietBus, TheEndDoesNotWaitForTheBus) {
  TempDir dir;
  const struct {
    const char* name;
    FakeBus::Mode mode;
  } cases[] = {
      {"never takes the connection", FakeBus::kSilent},
      {"takes the authentication only", FakeBus::kSilentAfterAuth},
      {"answers Hello, then nothing", FakeBus::kAnswers},
      {"answers the authentication with OKAY", FakeBus::kOkay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBus bus(c.mode, FakeBus::kPath, dir / c.name);
    ASSERT_TRUE(bus.ok());
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir / c.name).c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    {
      plat::StatusNotifier tray(kTrayMessage, 123);
      tray.Set(0, plat::TrayIconRequest{});
      EXPECT_FALSE(tray.ServiceName().empty());
    }
    // Each call the bus leaves unanswered would hold the end for the bus library's 25 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

}  // namespace
