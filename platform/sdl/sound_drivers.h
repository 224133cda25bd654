// Which of SDL's sound drivers the game lets SDL try, and which sound servers it never lets SDL connect to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plat {

// A path itself as lstat sees it (a link is a link, never what it points to).
struct PathOwner {
  uint32_t uid = 0;
  uint32_t mode = 0;  // st_mode: type and permission bits
};
// The owner of a path; false when nothing is there. The machine's answer is LstatOwner; tests give their own.
using PathOwnerFn = std::function<bool(const std::string& path, PathOwner& owner)>;
bool LstatOwner(const std::string& path, PathOwner& owner);

// Where a sound server's socket would be, as far as its folder tells: no folder; a folder (not a link) of root's or
// the player's that nobody else may write into; or anything else, which another user may have made to be connected
// to (and to receive what the client sends, the player's sndio cookie among it).
enum class SocketFolder { kNone, kTrusted, kForeign };
SocketFolder CheckSocketFolder(const std::string& path, uint32_t player, const PathOwnerFn& ownerOf = LstatOwner);

// The sound servers that SDL's drivers connect to in a folder of /tmp, where any user can make it first, by driver
// name. (PulseAudio and PipeWire connect in the player's runtime folder or in a system folder of root's.)
struct SoundServerFolder {
  const char* driver;
  const char* folder;
};
inline constexpr SoundServerFolder kSoundServerFolders[] = {
    {"sndio", "/tmp/sndio"},   // a local sndio server: sndio's default device, and what AUDIODEVICE "snd/N" names
    {"esd", "/tmp/.esd"},      // the Enlightened Sound Daemon
    {"nas", "/tmp/.sockets"},  // the Network Audio System
};

// The drivers SDL may try, as SDL's hint takes them ("a,b"), from the drivers compiled into SDL in SDL's order:
// empty to leave the choice to SDL.
// - A driver with a server folder (`servers`, by driver) is tried only when that folder is trusted: a foreign one may
//   be another user's, and a missing one may be made by another user before SDL comes to it (without a server such
//   a driver has nothing to play through that SDL's own drivers do not try first). sndio is also tried when the
//   player's AUDIODEVICE (`audioDevice`, null when unset) names a raw device of its ("rsnd/..."), which sndio
//   opens without any server; a device of a server ("snd/0") is no reason to try it.
// - ALSA is left out when it has nothing to open: no sound card under `devSnd` and no configuration that could name
//   another output (`alsaConfigured`). Else ALSA writes its failure to find a card on the terminal, several lines of
//   it, before the game tells the player that there is no sound. When that leaves nothing, ALSA is tried after all,
//   to fail with its own words.
// - SDL's stand-ins that play nothing (disk, dummy) are never tried unasked.
// When nothing at all is left, the list names no driver, and SDL's start fails as with no sound card.
std::string SoundDriversToTry(const std::vector<std::string>& compiledIn, const std::string& devSnd,
                              bool alsaConfigured, const char* audioDevice,
                              const std::map<std::string, SocketFolder>& servers);

// The drivers the player chose ("a,b") without those whose server folder is foreign: the player named a driver, not
// another user's server. sndio, which connects to a server of that folder whenever one is there when it starts, is
// kept only under the same rule as above: its folder trusted, or a raw device named in `audioDevice`. The list as
// given when none is left out; "none" when nothing is left.
std::string TrustedDrivers(const std::string& chosen, const std::map<std::string, SocketFolder>& servers,
                           const char* audioDevice);

// Both for this machine and the player running the game: the server folders are looked at now.
std::map<std::string, SocketFolder> SoundServerFoldersHere();
std::string SoundDriversToTryHere(const std::vector<std::string>& compiledIn);
std::string TrustedDriversHere(const std::string& chosen);

}  // namespace plat
