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
cmake --build --preset "$PRESET" -j "$(nproc)"

# Tests labelled `display` need an X server with a window manager: a private Xvfb with openbox for the run when no
# display is given. The run then requires the display tests to run: one that skips for want of its display, screen
# or window manager fails (QV_TEST_DISPLAY_REQUIRED=1), and so does a skip of test_display in the summary.
XVFB_PID=""
WM_PID=""
# Waits up to $1 s (a hang, not a slow start) for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local end=$(($(date +%s) + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.1
  done
}
has_window_manager() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
stop_display() {
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
trap stop_display EXIT
# Our server answers, or it has ended (its number was taken meanwhile: the next one is tried).
xvfb_settled() { ! kill -0 "$XVFB_PID" 2>/dev/null || xdpyinfo; }
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
    # -noreset: the server would reset whenever its last client leaves (the check below, a test between two
    # windows), and a client that connects meanwhile is refused.
    Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp -noreset >"$BUILD/xvfb.log" 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    if wait_for 60 xvfb_settled && kill -0 "$XVFB_PID" 2>/dev/null && xdpyinfo >/dev/null 2>&1; then break; fi
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  done
  if [ -z "$XVFB_PID" ]; then
    echo "test.sh: Xvfb did not come up on any free display number (90..120):" >&2
    cat "$BUILD/xvfb.log" >&2 || true
    exit 1
  fi
  # Full screen, maximising and the window tests need a window manager; it is up once it names itself on the root.
  openbox >"$BUILD/openbox.log" 2>&1 &
  WM_PID=$!
  wm_settled() { ! kill -0 "$WM_PID" 2>/dev/null || has_window_manager; }
  if ! wait_for 60 wm_settled || ! kill -0 "$WM_PID" 2>/dev/null; then
    echo "test.sh: openbox on $DISPLAY did not come up:" >&2
    cat "$BUILD/openbox.log" >&2 || true
    exit 1
  fi
elif ! wait_for 10 xdpyinfo; then
  echo "test.sh: the display $DISPLAY does not answer" >&2
  exit 1
fi
export QV_TEST_DISPLAY_REQUIRED=1
LOGS="$(mktemp -d)"
cleanup() {
  stop_display
  rm -rf "$LOGS"
}
trap cleanup EXIT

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

# One program, in the folder ctest runs it in; its output goes to its log, its verdict to a line of its own.
run_program() {
  local name="$1" start end rc
  start=$(date +%s)
  set +e
  (cd "$BUILD/tests" && timeout -k 10 "$PROGRAM_TIMEOUT" "./$name" --gtest_shuffle --gtest_random_seed="$SEED" \
    --gtest_color=no >"$LOGS/$name.log" 2>&1)
  rc=$?
  set -e
  end=$(date +%s)
  echo "$rc $((end - start))" >"$LOGS/$name.rc"
}

PARALLEL="${QV_TEST_JOBS:-$(nproc)}"
# The fuzz entries' fixed inputs (ctest tests labelled `fuzz`, with their own environment) take the longest, one
# processor each; the test programs, threaded themselves, run beside them half as many at a time as there are
# processors.
FUZZ_JOBS="$PARALLEL"
[ "$PARALLEL" -gt 1 ] && PARALLEL=$(( (PARALLEL + 1) / 2 ))
STARTED=$(date +%s)
FUZZ_PID=""
if [ -d "$BUILD/tests/fuzz" ] && [ "${QV_TEST_FUZZ:-1}" != 0 ]; then
  ctest --preset "$PRESET" -L fuzz -j "$FUZZ_JOBS" --output-on-failure >"$LOGS/fuzz.log" 2>&1 &
  FUZZ_PID=$!
fi
# Only the programs' runners are waited for: the X server and the window manager are children too.
RUNNERS=()
for name in "${PROGRAMS[@]}"; do
  while [ "$(jobs -rp | grep -cxFf <(printf '%s\n' "${RUNNERS[@]}") || true)" -ge "$PARALLEL" ]; do
    wait -n "${RUNNERS[@]}" 2>/dev/null || true
  done
  run_program "$name" &
  RUNNERS+=($!)
done
for pid in "${RUNNERS[@]}"; do wait "$pid" || true; done
FUZZ_RC=0
if [ -n "$FUZZ_PID" ]; then wait "$FUZZ_PID" || FUZZ_RC=$?; fi

passed=0 failed=0 skipped=0 broken=()
for name in "${PROGRAMS[@]}"; do
  log="$LOGS/$name.log"
  read -r rc secs <"$LOGS/$name.rc"
  p=$(grep -c '^\[       OK \]' "$log" || true)
  f=$(grep -cE '^\[  FAILED  \] .*\([0-9]+ ms\)$' "$log" || true)
  s=$(grep -c '^\[  SKIPPED \] .*([0-9]* ms)$' "$log" || true)
  runs=$(grep -c '^\[ RUN      \]' "$log" || true)
  # A program that crashed or hung: the test it was in has no verdict, and counts as failed.
  unfinished=$((runs - p - f - s))
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ] && [ "$unfinished" -eq 0 ]; then unfinished=1; fi
  f=$((f + unfinished))
  # The run gave the display tests their display: a skip there dropped what they are there to check.
  if [ "$name" = test_display ] && [ "$s" -gt 0 ] && [ "$rc" -eq 0 ]; then rc=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  verdict="ok"
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    verdict="HUNG (stopped after ${PROGRAM_TIMEOUT} s)"
  elif [ "$name" = test_display ] && [ "$s" -gt 0 ]; then
    verdict="FAILED (display tests skipped although the run has a display)"
  elif [ "$rc" -ne 0 ]; then
    verdict="FAILED (exit $rc)"
  fi
  printf '%-14s %4d passed, %d failed, %d skipped in %3d s  %s\n' "$name" "$p" "$f" "$s" "$secs" "$verdict"
  if [ "$rc" -ne 0 ]; then broken+=("$name"); fi
done

if [ -n "$FUZZ_PID" ]; then
  # "100% tests passed, 0 tests failed out of 28"
  total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' "$LOGS/fuzz.log" | tail -1)
  f=$(sed -nE 's/.* ([0-9]+) tests failed out of.*/\1/p' "$LOGS/fuzz.log" | tail -1)
  total=${total:-0} f=${f:-0}
  if [ "$FUZZ_RC" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + total - f))
  failed=$((failed + f))
  printf '%-14s %4d passed, %d failed\n' "fuzz inputs" "$((total - f))" "$f"
  if [ "$FUZZ_RC" -ne 0 ]; then
    broken+=(fuzz)
  fi
fi

for name in "${broken[@]}"; do
  echo
  echo "==================== $name (seed $SEED) ===================="
  if [ "$name" = fuzz ]; then
    sed -n '/tests failed out of/,$p' "$LOGS/fuzz.log"
    grep -nE 'ERROR:|runtime error' "$LOGS/fuzz.log" | head -20 || true
    continue
  fi
  log="$LOGS/$name.log"
  # The failures with their messages, and the end of the output, where a crash or a hang is told.
  grep -nE '^\[  FAILED  \]|Failure$' "$log" | head -50 || true
  echo "---- last lines ----"
  tail -n 80 "$log"
done

echo
echo "Seed $SEED, $(( $(date +%s) - STARTED )) s for ${#PROGRAMS[@]} programs."
[ "${#broken[@]}" -eq 0 ] || echo "Failed programs: ${broken[*]} (run again with QV_TEST_SEED=$SEED)"
echo "${passed} passed, ${failed} failed, ${skipped} skipped"
[ "${#broken[@]}" -eq 0 ] && [ "$passed" -gt 0 ]
