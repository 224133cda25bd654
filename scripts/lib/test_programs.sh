# Runs the test programs and sums up their logs; sourced by scripts/test.sh (and by the tests of the test command).
# Needs BUILD (the build folder), LOGS (where the logs go and the failed programs' logs stay), RUN_DIR (a folder of
# the run's own), SEED and PROGRAM_TIMEOUT (s).
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# Runs the command after $1 (a name) and $2 (its folder) in a process group of its own, with a temporary folder of
# its own: when it ends, however it ends, whatever it started and left running is ended, and the folder removed.
# Its output goes to $LOGS/NAME.log, "status seconds" to $LOGS/NAME.rc, and the names of what it left in its
# temporary folder to $LOGS/NAME.left.
run_in_group() {
  local name=$1 dir=$2 tmp="$RUN_DIR/tmp/$1" start rc=0 group
  shift 2
  mkdir -p "$tmp" "$RUN_DIR/groups"
  # As /tmp is: every user may pass to it and make files there (a test acts as a second user), none may remove
  # another's.
  chmod 711 "$RUN_DIR" "$RUN_DIR/tmp"
  chmod 1777 "$tmp"
  start=$(date +%s)
  # timeout makes the process group (its id is timeout's), and ends all of it when the time is up.
  (cd "$dir" && TMPDIR="$tmp" exec timeout -k 10 "$@") >"$LOGS/$name.log" 2>&1 &
  group=$!
  : >"$RUN_DIR/groups/$group"  # for the run's end, should it be interrupted meanwhile
  wait "$group" || rc=$?
  end_group "$group"
  rm -f "$RUN_DIR/groups/$group"
  echo "$rc $(($(date +%s) - start))" >"$LOGS/$name.rc"
  (cd "$tmp" && find . -mindepth 1 -maxdepth 2 | sed 's|^\./||' | sort | head -n 5) >"$LOGS/$name.left" || true
  rm -rf "$tmp"
}

# One program whole, in the folder ctest runs it in, its tests shuffled.
run_test_program() {
  run_in_group "$1" "$BUILD/tests" "$PROGRAM_TIMEOUT" "./$1" --gtest_shuffle --gtest_random_seed="$SEED" \
    --gtest_color=no
}

# Ends the process groups of the programs still running (an interrupted run).
end_running_groups() {
  local file
  for file in "$RUN_DIR"/groups/*; do
    [ -e "$file" ] && end_group "$(basename "$file")"
  done
  return 0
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
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s))
    verdict="ok"
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
      verdict="HUNG (stopped after ${PROGRAM_TIMEOUT} s)"
    elif [ "$rc" -ne 0 ]; then
      verdict="FAILED (exit $rc)"
    elif [ "$name" = test_display ] && [ "$s" -gt 0 ]; then
      # The run gave the display tests their display: a skip there dropped what they are there to check.
      verdict="FAILED (display tests skipped although the run has a display)"
    elif [ -s "$LOGS/$name.left" ]; then
      # The runner removes the folder: what a test leaves there would otherwise pile up where a test runs alone.
      verdict="FAILED (left files in its temporary folder)"
    fi
    printf '%-14s %4d passed, %d failed, %d skipped in %3d s  %s\n' "$name" "$p" "$f" "$s" "$secs" "$verdict"
    if [ "$verdict" != ok ]; then broken+=("$name"); fi
  done
}

# The blocks of a gtest log from `[ RUN ]` to the verdict of each failed test (with SKIPS=1 of each skipped one too),
# of the test that never finished (a crash or a hang: to the end of the log), or else the lines after the last
# test (a leak report); each cut in its middle when long.
failed_test_blocks() {
  awk -v skips="${2:-0}" -v head=20 -v tail=40 -v most=10 '
    function show(title, lines, count,   i) {
      if (++shown > most) { more++; return }
      print "---- " title " ----"
      if (count <= head + tail) {
        for (i = 1; i <= count; i++) print lines[i]
      } else {
        for (i = 1; i <= head; i++) print lines[i]
        print "    [... " (count - head - tail) " lines left out: see the log ...]"
        for (i = count - tail + 1; i <= count; i++) print lines[i]
      }
    }
    /^\[/ { m = 0 }
    !/^\[/ { after[++m] = $0 }
    /^\[ RUN      \] / { name = $4; n = 0; inside = 1; next }
    inside && /^\[       OK \] / { inside = 0; next }
    inside && /^\[  FAILED  \] .*\([0-9]+ ms\)$/ { inside = 0; show(name, block, n); next }
    inside && /^\[  SKIPPED \] .*\([0-9]+ ms\)$/ { inside = 0; if (skips) show(name " (skipped)", block, n); next }
    inside { block[++n] = $0 }
    END {
      if (inside) show(name " (did not finish)", block, n)
      if (!shown && m) show("after its last test", after, m)
      if (more) print "---- and " more " more: see the log ----"
    }
  ' "$1"
}

# What went wrong in a failed program, and where its log is kept.
report_program() {
  local name="$1" log="${LOGS%/}/$1.log" blocks
  echo
  echo "==================== $name (seed $SEED): $log ===================="
  blocks=$(failed_test_blocks "$log" "$([ "$name" = test_display ] && echo 1 || echo 0)")
  if [ -n "$blocks" ]; then echo "$blocks"; else tail -n 40 "$log"; fi
  if [ -s "$LOGS/$name.left" ]; then
    echo "---- left in its temporary folder ----"
    cat "$LOGS/$name.left"
  fi
}

# Keeps the logs of the programs in `broken` only; the status files go.
drop_passed_logs() {
  local file name
  for file in "$LOGS"/*.log; do
    [ -e "$file" ] || continue
    name=$(basename "$file" .log)
    [[ " ${broken[*]} " == *" $name "* ]] || rm -f "$file"
  done
  rm -f "$LOGS"/*.rc "$LOGS"/*.left
}
