// The sound drivers SDL may try: ALSA only with something to open, and never a sound server whose socket folder
// another user could have made, or could make first (a socket there that takes the connection and never answers
// held the game's start for 30 s, and received the player's sndio cookie).
#include "platform/sdl/sound_drivers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using plat::SocketFolder;

constexpr uint32_t kPlayer = 1000, kOther = 4242;

TEST(SoundDrivers, AlsaOnlyWithSomethingToOpenAndNeverAnotherUsersServer) {
  TempDir empty, card;
  card.Write("pcmC0D0p", std::string());
  card.Write("controlC0", std::string());
  const std::vector<std::string> drivers{"pulseaudio", "alsa", "sndio", "pipewire", "dsp", "disk", "dummy"};
  const std::map<std::string, SocketFolder> none{{"sndio", SocketFolder::kNone}},
      sndio{{"sndio", SocketFolder::kTrusted}}, foreignSndio{{"sndio", SocketFolder::kForeign}},
      noNas{{"nas", SocketFolder::kNone}}, foreignNas{{"nas", SocketFolder::kForeign}};
  const struct {
    const char* name;
    std::vector<std::string> compiledIn;
    std::string devSnd;
    bool configured;
    const char* audioDevice;  // the player's AUDIODEVICE
    std::map<std::string, SocketFolder> servers;
    std::string want;
  } cases[] = {
      {"no card", drivers, empty.path(), false, nullptr, none, "pulseaudio,pipewire,dsp"},
      {"no sound folder", drivers, empty.path() + "missing", false, nullptr, none, "pulseaudio,pipewire,dsp"},
      {"no card, a sndio server", drivers, empty.path(), false, nullptr, sndio, "pulseaudio,sndio,pipewire,dsp"},
      {"a card and a sndio server", drivers, card.path(), false, nullptr, sndio, ""},
      {"a card, no sndio server", drivers, card.path(), false, nullptr, none, "pulseaudio,alsa,pipewire,dsp"},
      {"a configuration, no sndio server", drivers, empty.path(), true, nullptr, none, "pulseaudio,alsa,pipewire,dsp"},
      {"only ALSA", {"alsa", "disk", "dummy"}, empty.path(), false, nullptr, none, ""},
      {"a card, SDL without sndio", {"pulseaudio", "alsa", "dummy"}, card.path(), false, nullptr, none, ""},
      {"a card, another user's sndio folder", drivers, card.path(), false, nullptr, foreignSndio,
       "pulseaudio,alsa,pipewire,dsp"},
      {"no card, another user's sndio folder", drivers, empty.path(), false, nullptr, foreignSndio,
       "pulseaudio,pipewire,dsp"},
      {"only ALSA besides another user's sndio",
       {"alsa", "sndio", "dummy"},
       empty.path(),
       false,
       nullptr,
       foreignSndio,
       "alsa"},
      {"only another user's sndio", {"sndio", "disk", "dummy"}, empty.path(), false, nullptr, foreignSndio, "none"},
      {"only ALSA besides sndio without a server", {"alsa", "sndio"}, empty.path(), false, nullptr, none, "alsa"},
      {"a card, another user's NAS folder", {"alsa", "nas", "dummy"}, card.path(), false, nullptr, foreignNas, "alsa"},
      {"a card, no NAS server", {"alsa", "nas", "dummy"}, card.path(), false, nullptr, noNas, "alsa"},
      // The player's AUDIODEVICE: a raw device is opened without a server, wherever the server folder stands; a
      // server's device is no reason to connect where another user may make the folder first or has made it.
      {"a raw device named, no server folder", drivers, empty.path(), false, "rsnd/0", none,
       "pulseaudio,sndio,pipewire,dsp"},
      {"a raw device named, another user's folder", drivers, empty.path(), false, "rsnd/default", foreignSndio,
       "pulseaudio,sndio,pipewire,dsp"},
      {"a server's device named, no server folder yet", drivers, empty.path(), false, "snd/0", none,
       "pulseaudio,pipewire,dsp"},
      {"the default device named, no server folder yet", drivers, empty.path(), false, "default", none,
       "pulseaudio,pipewire,dsp"},
      {"a server's device named, another user's folder", drivers, empty.path(), false, "snd/0", foreignSndio,
       "pulseaudio,pipewire,dsp"},
      {"a server's device named, a sndio server", drivers, empty.path(), false, "snd/0", sndio,
       "pulseaudio,sndio,pipewire,dsp"},
      {"no raw device after all", drivers, empty.path(), false, "rsnd/", none, "pulseaudio,pipewire,dsp"},
      {"AUDIODEVICE set empty", drivers, empty.path(), false, "", none, "pulseaudio,pipewire,dsp"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::SoundDriversToTry(c.compiledIn, c.devSnd, c.configured, c.audioDevice, c.servers), c.want)
        << c.name;
}

// A sndio server's folder as another user can leave it for the player: a socket inside that takes connections
// and never answers. Only who owns the folder, and who may write into it, decides; a link is never followed.
TEST(SoundDrivers, ASocketFolderIsTrustedOnlyWhenRootOrThePlayerAloneMayWriteIt) {
  TempDir dir;
  const std::string folder = dir.path() + "sndio";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // whatever the umask
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, (folder + "/sock0").c_str(), sizeof sa.sun_path - 1);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(server, 4), 0);

  const struct {
    const char* name;
    uint32_t uid, mode;
    SocketFolder want;
  } owners[] = {
      {"the player's", kPlayer, S_IFDIR | 0755, SocketFolder::kTrusted},
      {"root's", 0, S_IFDIR | 0755, SocketFolder::kTrusted},
      {"another user's", kOther, S_IFDIR | 0755, SocketFolder::kForeign},
      {"another user's, closed to others", kOther, S_IFDIR | 0700, SocketFolder::kForeign},
      {"the player's, others may write", kPlayer, S_IFDIR | 0777, SocketFolder::kForeign},
      {"root's, with the sticky bit for all", 0, S_IFDIR | 01777, SocketFolder::kForeign},
      {"root's, its group may write", 0, S_IFDIR | 0775, SocketFolder::kForeign},
      {"a link of the player's", kPlayer, S_IFLNK | 0777, SocketFolder::kForeign},
      {"a file of the player's", kPlayer, S_IFREG | 0644, SocketFolder::kForeign},
  };
  for (const auto& o : owners) {
    std::string asked;
    const auto fake = [&](const std::string& path, plat::PathOwner& owner) {
      asked = path;
      owner.uid = o.uid;
      owner.mode = o.mode;
      return true;
    };
    EXPECT_EQ(plat::CheckSocketFolder(folder, kPlayer, fake), o.want) << o.name;
    EXPECT_EQ(asked, folder);
    const std::map<std::string, SocketFolder> servers{{"sndio", plat::CheckSocketFolder(folder, kPlayer, fake)}};
    // No sound card here: ALSA is left out unless nothing else is left.
    const bool tried = plat::SoundDriversToTry({"alsa", "sndio"}, dir.path(), false, nullptr, servers).find("sndio") !=
                       std::string::npos;
    EXPECT_EQ(tried, o.want == SocketFolder::kTrusted) << o.name;
  }

  // The machine's own answer: lstat of the folder, of a link to it, of nothing.
  const uint32_t me = geteuid();
  EXPECT_EQ(plat::CheckSocketFolder(folder, me), SocketFolder::kTrusted);
  ASSERT_EQ(symlink(folder.c_str(), (dir.path() + "link").c_str()), 0);
  EXPECT_EQ(plat::CheckSocketFolder(dir.path() + "link", me), SocketFolder::kForeign);
  EXPECT_EQ(plat::CheckSocketFolder(dir.path() + "missing", me), SocketFolder::kNone);
  close(server);
}

// The player's own choice of drivers stands, but not for another user's server, nor for a sndio server that
// another user may make before SDL connects to it.
TEST(SoundDrivers, AChosenDriverIsKeptUnlessItsServerIsAnotherUsers) {
  const std::map<std::string, SocketFolder> foreign{{"sndio", SocketFolder::kForeign}, {"nas", SocketFolder::kTrusted}},
      missing{{"sndio", SocketFolder::kNone}, {"nas", SocketFolder::kNone}},
      trusted{{"sndio", SocketFolder::kTrusted}, {"nas", SocketFolder::kForeign}};
  const struct {
    const char* chosen;
    const std::map<std::string, SocketFolder>& servers;
    const char* audioDevice;
    const char* want;
  } cases[] = {
      {"dummy", foreign, nullptr, "dummy"},
      {"nas", foreign, nullptr, "nas"},
      {"sndio", foreign, nullptr, "none"},
      {"sndio,pulseaudio", foreign, nullptr, "pulseaudio"},
      {"pulseaudio,sndio,alsa", foreign, nullptr, "pulseaudio,alsa"},
      {"sndio", foreign, "rsnd/0", "sndio"},
      {"sndio", missing, nullptr, "none"},
      {"sndio,alsa", missing, "snd/0", "alsa"},
      {"sndio", missing, "rsnd/0", "sndio"},
      {"nas", missing, nullptr, "nas"},
      {"sndio,nas,alsa", trusted, nullptr, "sndio,alsa"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::TrustedDrivers(c.chosen, c.servers, c.audioDevice), c.want)
        << c.chosen << " with AUDIODEVICE " << (c.audioDevice ? c.audioDevice : "unset");
}

}  // namespace
