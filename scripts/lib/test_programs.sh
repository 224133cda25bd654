# Runs the test programs and sums up their logs; sourced by scripts/test.sh (and by the tests of the test command).
# Needs BUILD (the build folder), LOGS (where the logs go), SEED, PROGRAM_TIMEOUT (s).

# One program, in the folder ctest runs it in; its output goes to its log, its verdict to a line of its own.
run_test_program() {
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

# A line for each program of PROGRAMS; sets passed, failed, skipped and broken (the programs that failed).
summarise_programs() {
  passed=0 failed=0 skipped=0 broken=()
  local name log rc secs p f s runs unfinished verdict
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
}

# What went wrong in a failed program.
report_program() {
  local name="$1" log="$LOGS/$1.log"
  echo
  echo "==================== $name (seed $SEED) ===================="
  # The failures with their messages, and the end of the output, where a crash or a hang is told.
  grep -nE '^\[  FAILED  \]|Failure$' "$log" | head -50 || true
  echo "---- last lines ----"
  tail -n 80 "$log"
}
