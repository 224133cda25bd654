#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those:
#   scripts/deps.sh run    what building and running qvrun, qvmake and the sample game need (scripts/run.sh)
#   scripts/deps.sh test   that and what the tests, fuzz entries and benchmarks need too (the default)
# Not root and without sudo, it prints the command to run as root and exits with 1.
set -euo pipefail

SET="${1:-test}"

RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev zlib1g-dev libsnappy-dev libxxhash-dev
  libspng-dev libjpeg62-turbo-dev libwebp-dev libjxl-dev
  libvorbis-dev libopusfile-dev libfontconfig-dev libfreetype-dev fonts-ipafont-gothic
  libx11-dev libxext-dev
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri  # the OpenGL device; EGL and Mesa's llvmpipe
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev
  libsystemd-dev  # sd-bus: the tray icon as a StatusNotifierItem
  libdbus-1-dev  # the declarations of libdbus, which the look at the session bus loads as SDL does
  xdg-utils  # xdg-mime answers the file query's associated program (and xdg-open opens addresses)
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libstb-dev  # an independent image decoder for the picture tests
  libopusenc-dev  # the sound tests' own encoders
  libpixman-1-dev  # the compositor benchmarks' reference
  xvfb xauth
  x11-utils  # scripts/test.sh waits for its X server and window manager (xdpyinfo, xprop)
  openbox  # X11 full screen needs a window manager
  libxtst-dev  # the player's pointer and buttons on the test display
  libgif-dev  # an independent GIF encoder and decoder
  libpng-dev  # reads back the PNG files the engine writes
  dbus-daemon  # a private session bus for the tray icon
  pulseaudio pulseaudio-utils  # music recorded through a private sound server
  stress-ng  # scripts/test_under_load.sh keeps the processors busy
)

case "$SET" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: scripts/deps.sh [run|test]" >&2
    exit 2
    ;;
esac

# One query for every package: a query each took seconds.
declare -A installed=()
while read -r status name; do
  [ "$status" = ii ] && installed["$name"]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "deps.sh: packages are missing, and installing them needs root (there is no sudo here). As root, run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "then start this command again." >&2
    exit 1
  fi
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
