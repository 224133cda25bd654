#include "platform/sdl/sound_drivers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

// A configuration of the system's or the player's own may route ALSA's default output anywhere.
bool AlsaConfigured() {
  const char* path = std::getenv("ALSA_CONFIG_PATH");
  if (path && *path) return true;
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::vector<std::string> files{"/etc/asound.conf"};
  if (home && *home) files.push_back(std::string(home) + "/.asoundrc");
  if (config && *config)
    files.push_back(std::string(config) + "/alsa/asoundrc");
  else if (home && *home)
    files.push_back(std::string(home) + "/.config/alsa/asoundrc");
  for (const std::string& f : files)
    if (access(f.c_str(), F_OK) == 0) return true;
  return false;
}

bool AlsaHasCard(const std::string& devSnd) {
  bool card = false;
  if (DIR* d = opendir(devSnd.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "pcmC", 4) == 0) card = true;
    closedir(d);
  }
  return card;
}

// Whether a driver with a server folder may be tried: the folder is trusted, or sndio is to open a raw device
// ("rsnd/0", "rsnd/default"), which it does without looking for a server.
bool ServerDriverSafe(const std::string& driver, SocketFolder folder, const char* audioDevice) {
  const bool rawSndio =
      driver == "sndio" && audioDevice && std::strncmp(audioDevice, "rsnd/", 5) == 0 && audioDevice[5] != '\0';
  return folder == SocketFolder::kTrusted || rawSndio;
}

std::string Join(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ",") + n;
  return list;
}

}  // namespace

bool LstatOwner(const std::string& path, PathOwner& owner) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  owner.uid = st.st_uid;
  owner.mode = st.st_mode;
  return true;
}

SocketFolder CheckSocketFolder(const std::string& path, uint32_t player, const PathOwnerFn& ownerOf) {
  PathOwner o;
  if (!ownerOf(path, o)) return SocketFolder::kNone;
  // The same rule the servers hold their own folders to: a real folder, the owner's alone to write into.
  const bool folder = S_ISDIR(o.mode);
  const bool ownersOwn = (o.mode & (S_IWGRP | S_IWOTH)) == 0;
  const bool trustedOwner = o.uid == 0 || o.uid == player;
  return folder && ownersOwn && trustedOwner ? SocketFolder::kTrusted : SocketFolder::kForeign;
}

std::string SoundDriversToTry(const std::vector<std::string>& compiledIn, const std::string& devSnd,
                              bool alsaConfigured, const char* audioDevice,
                              const std::map<std::string, SocketFolder>& servers) {
  const bool alsaUsable = AlsaHasCard(devSnd) || alsaConfigured;
  std::vector<std::string> sdlOwn, safe, quiet;
  bool withheld = false;  // a server's driver left out: SDL's own choice would try it
  for (const std::string& d : compiledIn) {
    if (d == "disk" || d == "dummy") continue;
    sdlOwn.push_back(d);
    if (const auto it = servers.find(d); it != servers.end() && !ServerDriverSafe(d, it->second, audioDevice)) {
      withheld = true;
      continue;
    }
    safe.push_back(d);
    if (d == "alsa" && !alsaUsable) continue;
    quiet.push_back(d);
  }
  if (quiet == sdlOwn) return {};
  if (!quiet.empty()) return Join(quiet);
  // Only ALSA, which has nothing to open: it fails with its own words. A name no driver has: SDL finds nothing to
  // start, as on a machine without sound.
  if (!withheld) return {};
  return safe.empty() ? std::string("none") : Join(safe);
}

std::string TrustedDrivers(const std::string& chosen, const std::map<std::string, SocketFolder>& servers,
                           const char* audioDevice) {
  std::vector<std::string> kept;
  bool dropped = false;
  size_t start = 0;
  while (start <= chosen.size()) {
    const size_t end = std::min(chosen.find(',', start), chosen.size());
    const std::string name = chosen.substr(start, end - start);
    const auto it = servers.find(name);
    const bool unsafe = it != servers.end() && (name == "sndio" ? !ServerDriverSafe(name, it->second, audioDevice)
                                                                : it->second == SocketFolder::kForeign);
    if (unsafe)
      dropped = true;
    else
      kept.push_back(name);
    start = end + 1;
  }
  if (!dropped) return chosen;
  return kept.empty() ? std::string("none") : Join(kept);
}

std::map<std::string, SocketFolder> SoundServerFoldersHere() {
  const uint32_t player = geteuid();
  std::map<std::string, SocketFolder> servers;
  for (const SoundServerFolder& s : kSoundServerFolders) servers[s.driver] = CheckSocketFolder(s.folder, player);
  return servers;
}

std::string SoundDriversToTryHere(const std::vector<std::string>& compiledIn) {
  return SoundDriversToTry(compiledIn, "/dev/snd", AlsaConfigured(), std::getenv("AUDIODEVICE"),
                           SoundServerFoldersHere());
}

std::string TrustedDriversHere(const std::string& chosen) {
  return TrustedDrivers(chosen, SoundServerFoldersHere(), std::getenv("AUDIODEVICE"));
}

}  // namespace plat
