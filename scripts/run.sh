#!/usr/bin/env bash
# Sets everything up, builds qvrun, the qvmake it starts for games given as sources, and the sample game, and starts
# qvrun: on the game folder given as the first argument, else on the sample game. Further arguments go to the game.
# qvrun starts in the folder the command was started in, so a relative GAME means what it says there. The tests,
# fuzz entries and benchmarks are built by scripts/test.sh and scripts/fuzz.sh. CMAKE_BUILD_PARALLEL_LEVEL sets the
# number of build jobs (default: one a processor).
set -euo pipefail
START="$PWD"
ROOT="$(cd -- "$(dirname -- "$0")/.." && pwd)"
cd -- "$ROOT"

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target qvrun qvmake demo_game

if [ -z "${1:-}" ]; then
  if [ $# -gt 0 ]; then shift; fi
  set -- "$ROOT/build/release/samples/demo/game" "$@"
fi
cd -- "$START"
exec "$ROOT/build/release/qvrun" "$@"
