#!/usr/bin/env bash
# Sets everything up, builds qvrun and starts it: on the game folder given as the first argument, else on the
# sample game. Further arguments go to the game.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

GAME="${1:-$ROOT/build/release/samples/demo/game}"
shift || true
exec "$ROOT/build/release/qvrun" "$GAME" "$@"
