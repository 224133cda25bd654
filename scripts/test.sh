#!/usr/bin/env bash
# Sets everything up and runs every test: installs what is missing, builds with the sanitizers (or the preset
# given as the first argument: asan, release, tsan) and runs ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET="${1:-asan}"

bash scripts/deps.sh

cmake --preset "$PRESET"
cmake --build --preset "$PRESET" -j "$(nproc)"

# Tests labelled `display` need an X server: start a private Xvfb for the run when none is given.
XVFB_PID=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      break
    fi
  done
  # Wait for the server's socket.
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break
    sleep 0.1
  done
fi
# Full screen on X11 needs a window manager.
WM_PID=""
if [ -n "$XVFB_PID" ] && command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  WM_PID=$!
  sleep 0.5
fi
cleanup() {
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# OpenGL tests run on Mesa's software rasteriser, whatever the machine has.
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
ctest --preset "$PRESET" --output-on-failure -j "$(nproc)"
