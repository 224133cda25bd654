# Private servers for the scripts that listen to a game as a player hears it: an X server with a window manager and
# a PulseAudio whose only output is a null sink "rec", both reachable only by the script. Source this file after
# setting WORK (a folder of the script's own) and PREFIX (the caller's name for messages); every process started is
# kept in PIDS, and `servers_cleanup` ends them all.
PIDS=()

servers_cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# Starts a private X server with a window manager; sets DISPLAY_NUM.
start_display() {
  local n
  for n in $(seq 130 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    # -noreset: a client that looks and leaves must not reset the server under the next one.
    Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    local xpid=$!
    for _ in $(seq 1 100); do
      [ -S "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.05
    done
    if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$xpid" 2>/dev/null; then
      PIDS+=("$xpid")
      DISPLAY=":$n" openbox >/dev/null 2>&1 &
      PIDS+=("$!")
      DISPLAY_NUM="$n"
      for _ in $(seq 1 100); do
        DISPLAY=":$n" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
      done
      echo "$PREFIX: openbox did not come up" >&2
      exit 1
    fi
    wait "$xpid" 2>/dev/null || true
  done
  echo "$PREFIX: no free display between :130 and :199" >&2
  exit 1
}

# Starts a private PulseAudio with one null sink "rec" in folder $1; its socket is $1/native. Sets PULSE_PID.
start_pulse() {
  local dir="$1"
  mkdir -p "$dir"
  env -i PATH="$PATH" HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir/runtime" \
    PULSE_STATE_PATH="$dir/state" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no --disallow-exit \
    --log-target="file:$dir/pulse.log" \
    --load="module-null-sink sink_name=rec rate=48000 channels=2" \
    --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" &
  PULSE_PID=$!
  PIDS+=("$PULSE_PID")
  for _ in $(seq 1 200); do
    PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "$PREFIX: PulseAudio did not come up ($dir/pulse.log)" >&2
  exit 1
}

# Ends a child and forgets it (its number may be another process's later).
stop_pid() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local kept=() pid
  for pid in "${PIDS[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  PIDS=("${kept[@]}")
}

# The environment that runs a game on the private servers: $1 the PulseAudio folder, $2 a home folder.
game_env() {
  echo "HOME=$2 XDG_RUNTIME_DIR=$2 DISPLAY=:$DISPLAY_NUM QVRUN_BACKEND=sdl SDL_AUDIODRIVER=pulseaudio" \
    "PULSE_SERVER=unix:$1/native PULSE_COOKIE=$1/cookie DBUS_SESSION_BUS_ADDRESS=unix:path=$2/no-bus"
}

# Waits for a visible window of process $1; prints its id (nothing when none came).
game_window() {
  local win=""
  for _ in $(seq 1 200); do
    win="$(DISPLAY=":$DISPLAY_NUM" xdotool search --pid "$1" --onlyvisible 2>/dev/null | head -1 || true)"
    [ -n "$win" ] && break
    sleep 0.1
  done
  echo "$win"
}
