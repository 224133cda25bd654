#!/usr/bin/env bash
# Installs what running needs, builds qvrun, the qvmake it starts for games given as sources, and the sample game,
# and starts qvrun: on the game folder given as the first argument, else on the sample game. Further arguments go to
# the game. qvrun starts in the folder the command was started in, so a relative GAME means what it says there. The
# tests, fuzz entries and benchmarks are built by scripts/test.sh and scripts/fuzz.sh. CMAKE_BUILD_PARALLEL_LEVEL
# sets the number of build jobs (default: one a processor).
set -euo pipefail
START="$PWD"
ROOT="$(cd -- "$(dirname -- "$0")/.." && pwd)"
cd -- "$ROOT"

bash scripts/deps.sh run
# A configured build folder is built as it stands (the build runs CMake again itself when a CMakeLists.txt changed).
# The tests and benchmarks need packages of their own, which scripts/test.sh installs: a new folder goes without them.
if [ ! -f build/release/build.ninja ]; then
  cmake --preset release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build --preset release -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target qvrun qvmake demo_game

if [ -z "${1:-}" ]; then
  if [ $# -gt 0 ]; then shift; fi
  set -- "$ROOT/build/release/samples/demo/game" "$@"
fi
cd -- "$START"
exec "$ROOT/build/release/qvrun" "$@"
