#!/usr/bin/env bash
# Sets everything up and runs every test: installs what is missing, builds with the sanitizers (or the preset
# given as the first argument: asan, release, tsan) and runs each test program whole, its tests in a shuffled
# order, several programs at a time. The order's seed is printed; QV_TEST_SEED=N runs that order again.
# One test alone: ctest --preset asan -R 'Suite.Name' (see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET="${1:-asan}"
ROOT="$PWD"
BUILD="$ROOT/build/$PRESET"

bash scripts/deps.sh test

# A configured build folder is built as it stands (the build runs CMake again itself when a CMakeLists.txt changed),
# unless scripts/run.sh configured it without the tests and benchmarks.
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake --preset "$PRESET"
elif grep -qs '^QV_BUILD_TESTS:BOOL=OFF$' "$BUILD/CMakeCache.txt"; then
  cmake --preset "$PRESET" -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON
fi
cmake --build --preset "$PRESET" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

source scripts/lib/test_display.sh
source scripts/lib/test_programs.sh
# The run's own folder: its X server's cookie, and a temporary folder for each program (TMPDIR), removed with what
# the program left there. The failed programs' logs stay in LOGS.
RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/qvrun-tests.XXXXXX")"
LOGS="$BUILD/test-logs"
rm -rf "$LOGS"
mkdir -p "$LOGS"
RUNNERS=()
cleanup() {
  # An interrupted run: its runners first, so that they start nothing more, then what they had started.
  for pid in "${RUNNERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  end_running_groups
  test_display_stop
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT
test_display_start
# The run gives the display tests their display: one that skips for want of its display, screen or window manager
# fails (QV_TEST_DISPLAY_REQUIRED=1), and so does a skip of test_display in the summary.
export QV_TEST_DISPLAY_REQUIRED=1

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# What ctest gives each test (tests/CMakeLists.txt): the leak suppressions, and for the tsan preset its options.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp}"
if [ "$PRESET" = tsan ]; then
  export TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp ${TSAN_OPTIONS:-}"
fi
# OpenGL tests run on Mesa's software rasteriser, whatever the machine has.
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe

# Each program runs whole, in one process, so a test that leaves state behind fails the tests after it; the
# shuffled order lets that show whichever test it is. A new order each run unless a seed is given.
SEED="${QV_TEST_SEED:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}"
echo "Test order seed: $SEED (QV_TEST_SEED=$SEED scripts/test.sh $PRESET runs this order again)"

# The longest programs start first; any program not named here follows.
ORDER=(app pixels display graphics script platform render qvmake sound plugins files save e2e objects layers base core)
PROGRAMS=()
for name in "${ORDER[@]}"; do
  [ -x "$BUILD/tests/test_$name" ] && PROGRAMS+=("test_$name")
done
for path in "$BUILD"/tests/test_*; do
  name="$(basename "$path")"
  [ -x "$path" ] && [ -f "$path" ] || continue
  [[ " ${PROGRAMS[*]} " == *" $name "* ]] || PROGRAMS+=("$name")
done
# A whole program may take this long (s) before it counts as hung.
PROGRAM_TIMEOUT="${QV_TEST_PROGRAM_TIMEOUT:-900}"

PARALLEL="${QV_TEST_JOBS:-$(nproc)}"
# The fuzz entries' fixed inputs (ctest tests labelled `fuzz`, with their own environment) take the longest, one
# processor each; the test programs, threaded themselves, run beside them half as many at a time as there are
# processors.
FUZZ_JOBS="$PARALLEL"
[ "$PARALLEL" -gt 1 ] && PARALLEL=$(( (PARALLEL + 1) / 2 ))
STARTED=$(date +%s)
FUZZ_PID=""
if [ -d "$BUILD/tests/fuzz" ] && [ "${QV_TEST_FUZZ:-1}" != 0 ]; then
  # ctest ends each entry at its own time limit; 0: no limit for the whole.
  run_in_group fuzz "$ROOT" 0 ctest --preset "$PRESET" -L fuzz -j "$FUZZ_JOBS" --output-on-failure &
  FUZZ_PID=$!
  RUNNERS+=("$FUZZ_PID")
fi
# Only the programs' runners are waited for: the X server and the window manager are children too.
PROGRAM_RUNNERS=()
for name in "${PROGRAMS[@]}"; do
  while [ "$(jobs -rp | grep -cxFf <(printf '%s\n' "${PROGRAM_RUNNERS[@]}") || true)" -ge "$PARALLEL" ]; do
    wait -n "${PROGRAM_RUNNERS[@]}" 2>/dev/null || true
  done
  run_test_program "$name" &
  PROGRAM_RUNNERS+=($!)
  RUNNERS+=($!)
done
for pid in "${PROGRAM_RUNNERS[@]}"; do wait "$pid" || true; done
if [ -n "$FUZZ_PID" ]; then wait "$FUZZ_PID" || true; fi
RUNNERS=()

summarise_programs

if [ -n "$FUZZ_PID" ]; then
  read -r FUZZ_RC _ <"$LOGS/fuzz.rc"
  # "100% tests passed, 0 tests failed out of 28"
  total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' "$LOGS/fuzz.log" | tail -1)
  f=$(sed -nE 's/.* ([0-9]+) tests failed out of.*/\1/p' "$LOGS/fuzz.log" | tail -1)
  total=${total:-0} f=${f:-0}
  if [ "$FUZZ_RC" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  if [ -s "$LOGS/fuzz.left" ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + total - f))
  failed=$((failed + f))
  printf '%-14s %4d passed, %d failed\n' "fuzz inputs" "$((total - f))" "$f"
  if [ "$f" -ne 0 ]; then
    broken+=(fuzz)
  fi
fi

for name in "${broken[@]}"; do
  if [ "$name" = fuzz ]; then
    echo
    echo "==================== fuzz inputs: $LOGS/fuzz.log ===================="
    sed -n '/tests failed out of/,$p' "$LOGS/fuzz.log"
    grep -nE 'ERROR:|runtime error' "$LOGS/fuzz.log" | head -20 || true
    if [ -s "$LOGS/fuzz.left" ]; then
      echo "---- left in the temporary folder ----"
      cat "$LOGS/fuzz.left"
    fi
    continue
  fi
  report_program "$name"
done
drop_passed_logs
rmdir "$LOGS" 2>/dev/null || true

echo
echo "Seed $SEED, $(( $(date +%s) - STARTED )) s for ${#PROGRAMS[@]} programs."
[ "${#broken[@]}" -eq 0 ] || echo "Failed programs: ${broken[*]} (run again with QV_TEST_SEED=$SEED; logs in $LOGS)"
echo "${passed} passed, ${failed} failed, ${skipped} skipped"
[ "${#broken[@]}" -eq 0 ] && [ "$passed" -gt 0 ]
