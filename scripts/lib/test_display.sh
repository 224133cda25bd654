# The test run's display, sourced by scripts/test.sh (and by the tests of the test command). The tests labelled
# `display` open windows, go full screen and move the pointer: they need an X server with a window manager. Without
# a DISPLAY the run starts its own Xvfb with openbox; a DISPLAY given must answer and have a window manager.
# Needs RUN_DIR, a folder of the run's own (the server's cookie and logs go there). QV_DISPLAY_WAIT (s, 60) bounds
# the wait for each server, a bound only a server that never comes reaches.
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"
QV_DISPLAY_WAIT="${QV_DISPLAY_WAIT:-60}"
XVFB_PID=""
WM_PID=""

# A window manager names a window of its own on the root window; that window still exists (a manager that has
# ended leaves the name behind).
has_window_manager() {
  local id
  id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
  [ -n "$id" ] && xprop -id "$id" >/dev/null 2>&1
}
# Our server has written the number it took, or has ended.
xvfb_named() { process_ended "$XVFB_PID" || grep -qx '[0-9][0-9]*' "$RUN_DIR/display.number"; }
wm_settled() { process_ended "$WM_PID" || has_window_manager; }

start_own_display() {
  local auth="$RUN_DIR/Xauthority" end cookie
  # Only clients with the server's cookie get in: other users' programs stay off the run's screen.
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  (umask 077 && : >"$auth")
  # The server takes every cookie of its file, whatever display an entry names; a client looks for its display's.
  xauth -q -f "$auth" add :0 . "$cookie"
  : >"$RUN_DIR/display.number"
  # -displayfd: the server takes a free display number itself and writes it down once it takes clients, so the run
  # never takes a server that another one started on a number it chose. -noreset: the server would reset whenever
  # its last client leaves (the check below, a test between two windows), and refuse a client meanwhile.
  Xvfb -displayfd 3 -auth "$auth" -screen 0 1280x720x24 -nolisten tcp -noreset \
    3>"$RUN_DIR/display.number" >"$RUN_DIR/xvfb.log" 2>&1 &
  XVFB_PID=$!
  end=$(($(date +%s) + QV_DISPLAY_WAIT))
  if ! wait_until "$end" xvfb_named || process_ended "$XVFB_PID"; then
    if process_ended "$XVFB_PID"; then
      echo "test.sh: Xvfb did not come up (it ended):" >&2
    else
      echo "test.sh: Xvfb did not come up within $QV_DISPLAY_WAIT s:" >&2
    fi
    cat "$RUN_DIR/xvfb.log" >&2 || true
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$RUN_DIR/display.number")" XAUTHORITY="$auth"
  xauth -q -f "$auth" add "$DISPLAY" . "$cookie"
  if ! wait_until "$end" xdpyinfo; then
    echo "test.sh: Xvfb on $DISPLAY does not answer:" >&2
    cat "$RUN_DIR/xvfb.log" >&2 || true
    return 1
  fi
  # Full screen, maximising and the window tests need a window manager; it is up once it names itself on the root.
  openbox >"$RUN_DIR/openbox.log" 2>&1 &
  WM_PID=$!
  if ! wait_until $(($(date +%s) + QV_DISPLAY_WAIT)) wm_settled || process_ended "$WM_PID"; then
    echo "test.sh: openbox on $DISPLAY did not come up:" >&2
    cat "$RUN_DIR/openbox.log" >&2 || true
    return 1
  fi
}

check_given_display() {
  if ! wait_until $(($(date +%s) + 10)) xdpyinfo; then
    echo "test.sh: the display $DISPLAY does not answer" >&2
    return 1
  fi
  if ! has_window_manager; then
    echo "test.sh: the display $DISPLAY has no window manager. The display tests open windows, go full screen and" \
      "move the pointer there, and need one: start one on $DISPLAY (openbox, say), or run without DISPLAY" \
      "(env -u DISPLAY scripts/test.sh) for a private Xvfb with openbox." >&2
    return 1
  fi
}

test_display_start() {
  if [ -n "${DISPLAY:-}" ]; then check_given_display; else start_own_display; fi
}

test_display_stop() {
  end_child "$WM_PID"
  end_child "$XVFB_PID"
  WM_PID="" XVFB_PID=""
}
