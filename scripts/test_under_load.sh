#!/usr/bin/env bash
# Runs the whole suite RUNS times (3) in a row while stress-ng keeps every processor busy, to show that no test's
# verdict depends on how busy the machine is. Each run has its own shuffled order; the first failure stops.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-3}"
PRESET="${2:-asan}"

bash scripts/deps.sh
stress-ng --cpu "$(nproc)" --timeout 3h --quiet &
STRESS_PID=$!
trap 'kill "$STRESS_PID" 2>/dev/null || true; wait "$STRESS_PID" 2>/dev/null || true' EXIT

for run in $(seq 1 "$RUNS"); do
  echo "=== run $run of $RUNS under stress-ng --cpu $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg) ==="
  start=$(date +%s)
  bash scripts/test.sh "$PRESET" | sed -n '/^Test order seed/,$p'
  echo "=== run $run: $(( $(date +%s) - start )) s ==="
done
