#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, only when some are missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev zlib1g-dev libsnappy-dev libxxhash-dev
  libspng-dev libjpeg62-turbo-dev libwebp-dev libjxl-dev libstb-dev
  libvorbis-dev libopusfile-dev libopusenc-dev libfontconfig-dev libfreetype-dev fonts-ipafont-gothic
  libpixman-1-dev xvfb xauth libx11-dev libxext-dev
  x11-utils  # tests only: scripts/test.sh waits for its X server and window manager (xdpyinfo, xprop)
  openbox  # tests only: X11 full screen needs a window manager
  libxtst-dev  # tests only: the player's pointer and buttons on the test display
  libgif-dev  # tests only: an independent GIF encoder and decoder
  libpng-dev  # tests only: reads back the PNG files the engine writes
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri  # the OpenGL device; EGL and Mesa's llvmpipe for tests
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev
  libsystemd-dev  # sd-bus: the tray icon as a StatusNotifierItem
  libdbus-1-dev  # the declarations of libdbus, which the look at the session bus loads as SDL does
  dbus-daemon  # tests only: a private session bus for the tray icon
  pulseaudio pulseaudio-utils  # tests only: music recorded through a private sound server
  xdg-utils  # run time only: xdg-mime answers the file query's associated program (and xdg-open opens addresses)
  stress-ng  # tests only: scripts/test_under_load.sh keeps the processors busy
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
