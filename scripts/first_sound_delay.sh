#!/usr/bin/env bash
# How long after a click its sound effect is heard, as a player hears it through a sound server: a game that plays
# a short tone on each click runs on a private X server with a private PulseAudio whose only output is a null sink;
# the sink's monitor is recorded, and each click's delay is the time from the click to the first sample of its tone
# in the recording. Each run clicks three times: the first sound of the run (3 s after the start, nothing heard
# before), one 1.5 s after the first, and one after 7 s of quiet.
#
#   scripts/first_sound_delay.sh [RUNS]
#
# RUNS runs (5). QV_PRESET picks the build (release), QV_QVRUN another qvrun to measure (a copy of an older build,
# to compare); QV_PLAYER_LOAD=N adds N busy processes while a run records. Needs pulseaudio, pulseaudio-utils, sox,
# Xvfb, openbox and xdotool. Prints one line per run and, per click, the min and median delay over the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
RUNS="${1:-5}"
PRESET="${QV_PRESET:-release}"
BUILD="$ROOT/build/$PRESET"
QVRUN="${QV_QVRUN:-$BUILD/qvrun}"
LOAD="${QV_PLAYER_LOAD:-0}"

for tool in pulseaudio parec sox Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "first_sound_delay: $tool is missing" >&2; exit 2; }
done
[ -x "$QVRUN" ] && [ -x "$BUILD/qvmake" ] || { echo "first_sound_delay: build $PRESET first ($BUILD)" >&2; exit 2; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qvfirstsound.XXXXXX")"
PREFIX=first_sound_delay
# shellcheck source=scripts/lib/sound_servers.sh
. "$ROOT/scripts/lib/sound_servers.sh"
cleanup() {
  servers_cleanup
  rm -rf "$WORK"
}
trap cleanup EXIT

# The game: a window, and a 200 ms square tone (no sample near zero) on each click.
make_click_game() {
  local stage="$WORK/click_src"
  mkdir -p "$stage/se"
  printf 'width = 640\nheight = 480\ntitle = first sound\n' >"$stage/game.cfg"
  sox -n -r 48000 -c 2 -b 16 "$stage/se/click.wav" synth 0.2 square 1000 vol 0.25
  cat >"$stage/main.qvs" <<'EOF'
SYSTEM_START:
loop
  if $148 == 1
    sound path="se", file="se/click", loops=1, play=1
  endif
  wait frames=1
endloop
EOF
  "$BUILD/qvmake" build "$stage" "$WORK/click_game" >/dev/null
}

now_ns() { date +%s%N; }

# Notes "TIME_NS BYTES" of the recording $1 into $2 every few ms, until ended.
watch_recording() {
  while :; do
    echo "$(now_ns) $(stat -c %s "$1" 2>/dev/null || echo 0)"
    sleep 0.005
  done >"$2"
}

# The wall time (ns) of the recording's first frame, from the notes $1 taken after $2 (ns). Data is never in the
# file before it was played, so the earliest "time seen - duration of the data seen" comes closest to it. While no
# stream plays, the server renders its silence in long steps, far ahead of time: only notes taken while the game's
# output plays tell the time.
recording_start() {
  awk -v from="$2" '$1 >= from && $2 > 0 { v = $1 - $2 * 1000000000 / 192000; if (best == "" || v < best) best = v }
    END { printf "%.0f\n", best }' "$1"
}

# The first loud frame at or after frame $2 in the raw 48 kHz 16-bit stereo recording $1 (-1: none).
first_loud_from() {
  od -An -v -td2 -w4 -j "$(($2 * 4))" "$1" |
    awk -v from="$2" '!found && ($1 > 64 || $1 < -64 || $2 > 64 || $2 < -64) { print from + NR - 1; found = 1 }
      END { if (!found) print -1 }'
}

run_once() {
  local run="$1"
  local pulse="$WORK/pulse.$run" home="$WORK/home.$run" rec="$WORK/rec.$run.raw"
  start_pulse "$pulse"
  mkdir -p "$home"
  # The recorder asks for no latency of its own, so the server idles as it does for a player while nothing plays.
  PULSE_SERVER="unix:$pulse/native" parec -d rec.monitor --raw --format=s16le --rate=48000 --channels=2 >"$rec" &
  local recorder=$!
  PIDS+=("$recorder")
  watch_recording "$rec" "$WORK/notes.$run" &
  local watcher=$!
  PIDS+=("$watcher")
  # shellcheck disable=SC2207
  local env=($(game_env "$pulse" "$home"))
  local started
  started="$(now_ns)"
  env "${env[@]}" "$QVRUN" "$WORK/click_game" >"$WORK/qvrun.$run.log" 2>&1 &
  local qv=$!
  PIDS+=("$qv")
  local win
  win="$(game_window "$qv")"
  [ -n "$win" ] || { echo "first_sound_delay: no window" >&2; cat "$WORK/qvrun.$run.log" >&2; exit 1; }
  local load=()
  for _ in $(seq 1 "$LOAD"); do
    (while :; do :; done) &
    load+=("$!")
    PIDS+=("$!")
  done
  DISPLAY=":$DISPLAY_NUM" xdotool mousemove --window "$win" 320 240
  local clicks=() wait_s
  for wait_s in 3 1.5 7; do
    # The first click comes 3 s after the start, the others after the given quiet.
    if [ ${#clicks[@]} -eq 0 ]; then
      sleep "$(awk -v s="$started" -v n="$(now_ns)" 'BEGIN { d = 3 - (n - s) / 1e9; print (d > 0 ? d : 0) }')"
    else
      sleep "$wait_s"
    fi
    local before after
    before="$(now_ns)"
    # Held as a player holds it: the game samples the button once a frame.
    DISPLAY=":$DISPLAY_NUM" xdotool mousedown 1
    after="$(now_ns)"
    sleep 0.08
    DISPLAY=":$DISPLAY_NUM" xdotool mouseup 1
    clicks+=($(((before + after) / 2)))
  done
  # The last tone keeps the output open for a while: the notes of that second give the recording's time.
  sleep 1.5
  stop_pid "$watcher"
  stop_pid "$recorder"
  local rec_start
  rec_start="$(recording_start "$WORK/notes.$run" "$((${clicks[2]} + 300000000))")"
  for pid in "${load[@]}"; do stop_pid "$pid"; done
  stop_pid "$qv"
  stop_pid "$PULSE_PID"
  local line="run $run:" i=0 click
  for click in "${clicks[@]}"; do
    i=$((i + 1))
    local from=$(((click - rec_start) * 48000 / 1000000000))
    local loud
    loud="$(first_loud_from "$rec" "$from")"
    if [ "$loud" -lt 0 ]; then
      line+=" click $i: not heard"
      continue
    fi
    local ms=$(((rec_start + loud * 1000000000 / 48000 - click) / 1000000))
    line+="$(printf ' click %d: %4d ms' "$i" "$ms")"
    echo "$i $ms" >>"$WORK/figures"
  done
  echo "$line"
  rm -rf "$pulse" "$home" "$rec" "$WORK/notes.$run"
}

make_click_game
start_display
echo "first_sound_delay: $QVRUN, $RUNS runs, $LOAD busy processes, load $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq 1 "$RUNS"); do run_once "$r"; done
for i in 1 2 3; do
  case $i in
    1) what="first sound of the run" ;;
    2) what="1.5 s after a sound    " ;;
    3) what="after 7 s of quiet     " ;;
  esac
  grep "^$i " "$WORK/figures" 2>/dev/null | cut -d' ' -f2 | sort -g | awk -v w="$what" '
    { v[NR] = $1 } END { if (NR) printf "%s: min %d ms, median %d ms over %d runs\n", w, v[1],
      (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), NR }'
done
