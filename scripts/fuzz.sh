#!/usr/bin/env bash
# Fuzzes with libFuzzer: builds every fuzz entry (tests/fuzz/fuzz_*.cpp) with clang in build/fuzz, the engine
# instrumented for libFuzzer and built with the sanitizers, and runs each for SECONDS (60 unless given) from its
# seeds and what its earlier runs found, kept in build/fuzz/corpus/<entry>. A crash, a sanitizer report, a hang or
# running out of memory leaves the input in build/fuzz/crashes/ and the run's output in build/fuzz/logs/; the script
# then names the entry and exits with 1. The tests only replay each entry's seeds and their mutations (ctest).
set -euo pipefail
cd "$(dirname "$0")/.."
RUN_SECONDS="${1:-60}"
if ! [[ "$RUN_SECONDS" =~ ^[0-9]+$ ]] || [ "$RUN_SECONDS" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi
JOBS="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
OUT=build/fuzz

bash scripts/deps.sh

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
apt_install() {
  echo "Installing: $*"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "$@"
}

# libFuzzer comes with clang's runtime libraries; a tiny fuzzer shows whether they are there.
libfuzzer_works() {
  local dir
  dir="$(mktemp -d)"
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$dir/probe.cpp"
  local ok=1
  if clang++ -fsanitize=fuzzer,address "$dir/probe.cpp" -o "$dir/probe" >/dev/null 2>&1 &&
    "$dir/probe" -runs=1 >/dev/null 2>&1; then
    ok=0
  fi
  rm -rf "$dir"
  return $ok
}
if ! command -v clang++ >/dev/null 2>&1; then
  apt_install clang
fi
if ! libfuzzer_works; then
  apt_install libclang-rt-dev
  if ! libfuzzer_works; then
    echo "clang cannot build a libFuzzer program here." >&2
    exit 1
  fi
fi

# The "fuzz" preset: clang, libFuzzer, the sanitizers, in build/fuzz.
cmake --preset fuzz >/dev/null

ENTRIES=()
for src in tests/fuzz/fuzz_*.cpp; do
  ENTRIES+=("$(basename "$src" .cpp)")
done
cmake --build "$OUT" -j "$JOBS" --target "${ENTRIES[@]}"

# Full stacks for leaks: the suppressions of what system libraries leak name their functions, which the fast
# unwinder does not reach through libraries built without frame pointers.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:fast_unwind_on_malloc=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The leaks that system libraries are known for (tests/lsan.supp), as in the tests.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
mkdir -p "$OUT/crashes" "$OUT/logs"
FAILED=()
for e in "${ENTRIES[@]}"; do
  mkdir -p "$OUT/corpus/$e"
  log="$OUT/logs/$e.log"
  echo "== $e: ${RUN_SECONDS}s"
  status=0
  "$OUT/tests/fuzz/$e" -max_total_time="$RUN_SECONDS" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$OUT/crashes/$e-" "$OUT/corpus/$e" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  # Without the final statistics (a crash), the last progress line counts the runs.
  [ -n "$runs" ] || runs="$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)"
  corpus="$(find "$OUT/corpus/$e" -type f | wc -l)"
  if [ "$status" -eq 0 ]; then
    echo "   ok: ${runs:-?} runs, corpus of $corpus inputs"
  else
    what="$(grep -m 1 -E '^(==[0-9]+==)?ERROR: |^SUMMARY: ' "$log" || echo "exit status $status")"
    echo "   CRASHED after ${runs:-?} runs: $what"
    grep -E "^artifact_prefix=|Test unit written to" "$log" | sed 's/^/   /' || true
    FAILED+=("$e")
  fi
done

if [ ${#FAILED[@]} -ne 0 ]; then
  echo "Crashed: ${FAILED[*]} (inputs in $OUT/crashes/, output in $OUT/logs/)"
  exit 1
fi
echo "No entry crashed."
