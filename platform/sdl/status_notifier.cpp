#include "platform/sdl/status_notifier.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/window.h"

namespace plat {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr int kSide = 16;
// No call of the item waits for the bus: each is answered later or fails after this long.
constexpr uint64_t kCallTimeoutUs = 5'000'000;
// At the end the item has this long to give its name back.
constexpr auto kEndFlush = std::chrono::milliseconds(500);

std::atomic<int> g_instances{0};

int AppendPixmaps(sd_bus_message* reply, const std::vector<uint8_t>& pixmap) {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  if (r < 0) return r;
  if (!pixmap.empty()) {
    if ((r = sd_bus_message_open_container(reply, 'r', "iiay")) < 0) return r;
    if ((r = sd_bus_message_append(reply, "ii", kSide, kSide)) < 0) return r;
    if ((r = sd_bus_message_append_array(reply, 'y', pixmap.data(), pixmap.size())) < 0) return r;
    if ((r = sd_bus_message_close_container(reply)) < 0) return r;
  }
  return sd_bus_message_close_container(reply);
}

}  // namespace

struct StatusNotifier::Bus {
  sd_bus* bus = nullptr;
  sd_bus_slot* vtable = nullptr;
  sd_bus_slot* nameSlot = nullptr;     // the request for the item's name while it is not answered
  sd_bus_slot* releaseSlot = nullptr;  // the name given back, while the bus has not said so
  bool published = false;              // the item is served and its name asked for or taken
  bool named = false;                  // the bus gave the item its name
  bool failed = false;                 // the bus refused the name: the item is not asked for again
  bool registerWanted = false;
  StatusNotifier* owner = nullptr;

  static StatusNotifier* Self(void* userdata) { return static_cast<Bus*>(userdata)->owner; }

  static int GetString(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
    StatusNotifier* s = Self(userdata);
    std::lock_guard<std::mutex> lk(s->mutex_);
    const char* value = "";
    if (!std::strcmp(property, "Category")) value = "ApplicationStatus";
    if (!std::strcmp(property, "Id")) value = "qvrun";
    if (!std::strcmp(property, "Status")) value = "Active";
    if (!std::strcmp(property, "Title")) value = s->tip_.c_str();
    return sd_bus_message_append(reply, "s", value);
  }
  static int GetFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
  }
  static int GetZero(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
  }
  static int GetPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
    StatusNotifier* s = Self(userdata);
    std::lock_guard<std::mutex> lk(s->mutex_);
    return AppendPixmaps(reply, s->pixmap_);
  }
  static int GetToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                        sd_bus_error*) {
    StatusNotifier* s = Self(userdata);
    std::lock_guard<std::mutex> lk(s->mutex_);
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r < 0) return r;
    if ((r = sd_bus_message_append(reply, "s", "")) < 0) return r;
    if ((r = AppendPixmaps(reply, {})) < 0) return r;
    if ((r = sd_bus_message_append(reply, "ss", s->tip_.c_str(), "")) < 0) return r;
    return sd_bus_message_close_container(reply);
  }

  // A click on the item: the window hears of it as of a click on a tray icon.
  static int Click(sd_bus_message* m, void* userdata, uint32_t mouse) {
    StatusNotifier* s = Self(userdata);
    WindowHandle hwnd = 0;
    {
      std::lock_guard<std::mutex> lk(s->mutex_);
      hwnd = s->hwnd_;
    }
    if (hwnd) PostMessage(hwnd, s->trayMessage_, s->iconId_, mouse);
    return sd_bus_reply_method_return(m, "");
  }
  static int Activate(sd_bus_message* m, void* u, sd_bus_error*) { return Click(m, u, WM_LBUTTONUP); }
  // The menu at the point the tray gives, once: a request while one is still to open or open asks for nothing.
  static int ContextMenu(sd_bus_message* m, void* userdata, sd_bus_error*) {
    StatusNotifier* s = Self(userdata);
    int x = 0, y = 0;
    if (sd_bus_message_read(m, "ii", &x, &y) < 0) x = y = 0;
    WindowHandle hwnd = 0;
    {
      // Pending before the request goes: the menu may open and close before this thread looks again.
      std::lock_guard<std::mutex> lk(s->mutex_);
      if (!s->menuPending_ && s->hwnd_) {
        hwnd = s->hwnd_;
        s->menuPending_ = true;
        s->menuPointGiven_ = x != 0 || y != 0;
        s->menuX_ = x;
        s->menuY_ = y;
      }
    }
    if (hwnd && !PostMessage(hwnd, s->trayMessage_, s->iconId_, WM_RBUTTONUP)) s->MenuClosed();
    return sd_bus_reply_method_return(m, "");
  }
  static int Ignored(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

  static int Registered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    StatusNotifier* s = Self(userdata);
    const sd_bus_error* error = sd_bus_message_get_error(m);
    if (error && (sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                  sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER)))
      std::fprintf(stderr, "qvrun: no tray on this desktop (no StatusNotifierWatcher); the icon waits for one\n");
    else if (error)
      std::fprintf(stderr, "qvrun: the desktop's tray did not take the icon (%s); the icon waits for a tray\n",
                   error->message ? error->message : error->name);
    std::lock_guard<std::mutex> lk(s->mutex_);
    s->registered_ = !error;
    return 0;
  }
  // The item's name: the watcher is told of the item once the name is the item's.
  static int NameTaken(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Bus* b = static_cast<Bus*>(userdata);
    b->nameSlot = sd_bus_slot_unref(b->nameSlot);
    if (const sd_bus_error* error = sd_bus_message_get_error(m)) {
      std::fprintf(stderr, "qvrun: the session bus did not give the tray icon its name (%s); the icon is not shown\n",
                   error->message ? error->message : error->name);
      b->vtable = sd_bus_slot_unref(b->vtable);
      b->published = false;
      b->failed = true;
      return 0;
    }
    b->named = true;
    b->Register();
    return 0;
  }
  static int Released(sd_bus_message*, void* userdata, sd_bus_error*) {
    Bus* b = static_cast<Bus*>(userdata);
    b->releaseSlot = sd_bus_slot_unref(b->releaseSlot);
    return 0;
  }
  // An answer nothing depends on. (Without one, sd-bus closes the connection when such a call fails: without the
  // match for watchers that come late, say, the item itself goes on.)
  static int NoAnswerNeeded(sd_bus_message*, void*, sd_bus_error*) { return 0; }
  static int OwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return 0;
    if (name && !std::strcmp(name, kWatcher) && after && *after) static_cast<Bus*>(userdata)->registerWanted = true;
    return 0;
  }

  void Register() {
    registerWanted = false;
    std::string service;
    {
      std::lock_guard<std::mutex> lk(owner->mutex_);
      service = owner->service_;
    }
    sd_bus_call_method_async(bus, nullptr, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                             Registered, this, "s", service.c_str());
  }

  void Publish(const std::string& service) {
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Category", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Id", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Title", "s", GetString, 0, 0),
        SD_BUS_PROPERTY("Status", "s", GetString, 0, 0),
        SD_BUS_PROPERTY("WindowId", "i", GetZero, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconName", "s", GetString, 0, 0),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", GetPixmap, 0, 0),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", GetToolTip, 0, 0),
        SD_BUS_PROPERTY("ItemIsMenu", "b", GetFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("Activate", "ii", "", Activate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", Ignored, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ContextMenu", "ii", "", ContextMenu, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Scroll", "is", "", Ignored, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("NewTitle", "", 0),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END,
    };
    if (sd_bus_add_object_vtable(bus, &vtable, kItemPath, kItemInterface, kVtable, this) < 0) {
      failed = true;
      return;
    }
    if (sd_bus_request_name_async(bus, &nameSlot, service.c_str(), 0, NameTaken, this) < 0) {
      vtable = sd_bus_slot_unref(vtable);
      failed = true;
      return;
    }
    published = true;
  }

  void Unpublish(const std::string& service) {
    if (!published) return;
    nameSlot = sd_bus_slot_unref(nameSlot);
    releaseSlot = sd_bus_slot_unref(releaseSlot);
    // The answer is waited for at the end only where the bus gave the name: one that never answered that does not
    // answer this either.
    if (named)
      sd_bus_release_name_async(bus, &releaseSlot, service.c_str(), Released, this);
    else
      sd_bus_release_name_async(bus, nullptr, service.c_str(), NoAnswerNeeded, nullptr);
    vtable = sd_bus_slot_unref(vtable);
    published = named = false;
  }

  // Serves the bus until the messages still queued have left and the name is given back, or the time is up (not
  // for as long as sd_bus_flush would wait, which includes the authentication), then closes the connection.
  void Close() {
    const auto end = std::chrono::steady_clock::now() + kEndFlush;
    uint64_t queued = 0;
    for (;;) {
      int r = 0;
      while ((r = sd_bus_process(bus, nullptr)) > 0) {
      }
      if (r < 0 || sd_bus_get_n_queued_write(bus, &queued) < 0 || (queued == 0 && !releaseSlot)) break;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      sd_bus_wait(bus, static_cast<uint64_t>(left.count()));
    }
    releaseSlot = sd_bus_slot_unref(releaseSlot);
    nameSlot = sd_bus_slot_unref(nameSlot);
    vtable = sd_bus_slot_unref(vtable);
    bus = sd_bus_close_unref(bus);
  }

  void Changed() {
    sd_bus_emit_signal(bus, kItemPath, kItemInterface, "NewIcon", "");
    sd_bus_emit_signal(bus, kItemPath, kItemInterface, "NewToolTip", "");
    sd_bus_emit_signal(bus, kItemPath, kItemInterface, "NewTitle", "");
  }
};

StatusNotifier::StatusNotifier(uint32_t trayMessage, uint64_t iconId) : trayMessage_(trayMessage), iconId_(iconId) {
  service_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++g_instances);
  thread_ = std::thread([this] { Run(); });
}

StatusNotifier::~StatusNotifier() {
  stop_ = true;
  thread_.join();
}

void StatusNotifier::Set(WindowHandle hwnd, const TrayIconRequest& request) {
  const std::vector<uint8_t> bgra = request.bgra.size() == kSide * kSide * 4 ? request.bgra : BuiltInIcon();
  std::lock_guard<std::mutex> lk(mutex_);
  hwnd_ = hwnd;
  pixmap_.resize(bgra.size());
  // The item's pictures are A, R, G, B in network byte order.
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    pixmap_[i] = bgra[i + 3];
    pixmap_[i + 1] = bgra[i + 2];
    pixmap_[i + 2] = bgra[i + 1];
    pixmap_[i + 3] = bgra[i];
  }
  tip_ = request.tipUtf8;
  wanted_ = true;
  changed_ = true;
}

void StatusNotifier::Remove() {
  std::lock_guard<std::mutex> lk(mutex_);
  wanted_ = false;
  registered_ = false;
}

std::string StatusNotifier::ServiceName() {
  std::lock_guard<std::mutex> lk(mutex_);
  return wanted_ ? service_ : std::string();
}

bool StatusNotifier::Registered() {
  std::lock_guard<std::mutex> lk(mutex_);
  return registered_;
}

bool StatusNotifier::TakeMenuPoint(int& x, int& y) {
  std::lock_guard<std::mutex> lk(mutex_);
  const bool given = menuPointGiven_;
  menuPointGiven_ = false;
  x = menuX_;
  y = menuY_;
  return given;
}

void StatusNotifier::MenuClosed() {
  std::lock_guard<std::mutex> lk(mutex_);
  menuPending_ = false;
  menuPointGiven_ = false;
}

bool StatusNotifier::MenuPending() {
  std::lock_guard<std::mutex> lk(mutex_);
  return menuPending_;
}

void TrayMenuPoint(bool given, int trayX, int trayY, const std::vector<ScreenRect>& screens, int& x, int& y) {
  if (!given) return;
  for (const ScreenRect& s : screens)
    if (trayX >= s.x && trayY >= s.y && trayX < s.x + s.width && trayY < s.y + s.height) {
      x = trayX;
      y = trayY;
      return;
    }
}

std::vector<uint8_t> StatusNotifier::BuiltInIcon() {
  // A blue tile with a white ring.
  std::vector<uint8_t> px(kSide * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = &px[(y * kSide + x) * 4];
      const int dx = 2 * x - 15, dy = 2 * y - 15, d = dx * dx + dy * dy;
      const bool ring = d >= 64 && d <= 144;
      p[0] = ring ? 255 : 170;
      p[1] = ring ? 255 : 80;
      p[2] = ring ? 255 : 30;
      p[3] = 255;
    }
  return px;
}

void StatusNotifier::Run() {
  Bus b;
  b.owner = this;
  // Nothing here waits for the bus: the connection is made and greets the bus while the loop runs, and every call
  // is answered through the loop, so the end of the item (the game's) never waits for a bus that does not answer.
  if (sd_bus_open_user(&b.bus) < 0) {
    std::fprintf(stderr, "qvrun: no session bus; the tray icon is not shown\n");
    b.bus = nullptr;
  }
  if (b.bus) {
    sd_bus_set_method_call_timeout(b.bus, kCallTimeoutUs);
    sd_bus_match_signal_async(b.bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameOwnerChanged", Bus::OwnerChanged, Bus::NoAnswerNeeded, &b);
  }
  while (!stop_) {
    if (!b.bus) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    bool wanted = false, changed = false;
    std::string service;
    {
      std::lock_guard<std::mutex> lk(mutex_);
      wanted = wanted_;
      changed = changed_;
      changed_ = false;
      service = service_;
    }
    if (wanted && !b.published && !b.failed) {
      b.Publish(service);
    } else if (wanted && changed) {
      b.Changed();
    } else if (!wanted && b.published) {
      b.Unpublish(service);
    }
    if (b.registerWanted && b.published && !b.nameSlot) b.Register();
    while (sd_bus_process(b.bus, nullptr) > 0) {
    }
    sd_bus_wait(b.bus, 20000);  // µs: the stop flag is looked at this often
  }
  if (b.bus) {
    b.Unpublish(service_);
    b.Close();
  }
}

}  // namespace plat
