# The test run's display, sourced by scripts/test.sh (and by the tests of the test command). Tests labelled
# `display` need an X server with a window manager: a private Xvfb with openbox for the run when no DISPLAY is given.
# Needs RUN_DIR, a folder of the run's own; QV_DISPLAY_WAIT (s) bounds each wait for a server (default 60).
QV_DISPLAY_WAIT="${QV_DISPLAY_WAIT:-60}"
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
# Our server answers, or it has ended (its number was taken meanwhile: the next one is tried).
xvfb_settled() { ! kill -0 "$XVFB_PID" 2>/dev/null || xdpyinfo; }
wm_settled() { ! kill -0 "$WM_PID" 2>/dev/null || has_window_manager; }

test_display_start() {
  if [ -n "${DISPLAY:-}" ]; then
    if ! wait_for 10 xdpyinfo; then
      echo "test.sh: the display $DISPLAY does not answer" >&2
      return 1
    fi
    return 0
  fi
  for n in $(seq 90 120); do
    [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
    # -noreset: the server would reset whenever its last client leaves (the check below, a test between two
    # windows), and a client that connects meanwhile is refused.
    Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp -noreset >"$RUN_DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    if wait_for "$QV_DISPLAY_WAIT" xvfb_settled && kill -0 "$XVFB_PID" 2>/dev/null && xdpyinfo >/dev/null 2>&1; then break; fi
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  done
  if [ -z "$XVFB_PID" ]; then
    echo "test.sh: Xvfb did not come up on any free display number (90..120):" >&2
    cat "$RUN_DIR/xvfb.log" >&2 || true
    return 1
  fi
  # Full screen, maximising and the window tests need a window manager; it is up once it names itself on the root.
  openbox >"$RUN_DIR/openbox.log" 2>&1 &
  WM_PID=$!
  if ! wait_for "$QV_DISPLAY_WAIT" wm_settled || ! kill -0 "$WM_PID" 2>/dev/null; then
    echo "test.sh: openbox on $DISPLAY did not come up:" >&2
    cat "$RUN_DIR/openbox.log" >&2 || true
    return 1
  fi
}

test_display_stop() {
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
