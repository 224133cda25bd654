#!/usr/bin/env bash
# Records looping music as a player hears it through a sound server and counts its breaks: each game runs on a
# private X server with a private PulseAudio whose only output is a null sink, and the sink's monitor is recorded
# once the music plays. A break is a run of exact zeros (both sides) of at least QV_BREAK_MS (3) milliseconds
# between the first and the last sound of the recording; music that fades to silence on its own never gets there.
#
#   scripts/sound_dropouts.sh [SECONDS] [RUNS] [GAME...]
#
# SECONDS of music per run (120), RUNS runs per game (3), interleaved over the games. Without GAME: the sample game
# (two clicks take it to its looping music) and a game made here whose Ogg Vorbis music loops under a moving
# picture. QV_PRESET picks the build (release), QV_QVRUN another qvrun to measure with its games (a copy of an older
# build, to compare); QV_PLAYER_LOAD=N adds N busy processes while a run records;
# QV_PLAYER_ENV="NAME=VALUE ..." adds to the games' environment.
# Needs pulseaudio, pulseaudio-utils, sox, Xvfb, openbox and xdotool. Prints one line per run and, per game, the
# breaks per minute (min and median over the runs).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
SECONDS_PER_RUN="${1:-120}"
RUNS="${2:-3}"
shift $(( $# > 2 ? 2 : $# ))
PRESET="${QV_PRESET:-release}"
BUILD="$ROOT/build/$PRESET"
QVRUN="${QV_QVRUN:-$BUILD/qvrun}"
BREAK_MS="${QV_BREAK_MS:-3}"
LOAD="${QV_PLAYER_LOAD:-0}"

for tool in pulseaudio parec sox Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "sound_dropouts: $tool is missing" >&2; exit 2; }
done
[ -x "$QVRUN" ] && [ -x "$BUILD/qvmake" ] || { echo "sound_dropouts: build $PRESET first ($BUILD)" >&2; exit 2; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qvdropouts.XXXXXX")"
PREFIX=sound_dropouts
# shellcheck source=scripts/lib/sound_servers.sh
. "$ROOT/scripts/lib/sound_servers.sh"
cleanup() {
  servers_cleanup
  rm -rf "$WORK"
}
trap cleanup EXIT

# The looping-music game: the sample game's pictures, an Ogg Vorbis chord that changes every half second (never
# silent), and a picture that moves every frame.
make_music_game() {
  local stage="$WORK/music_src"
  mkdir -p "$stage/bgm" "$stage/cg"
  cp "$BUILD/samples/demo/stage/cg/bg.jpg" "$BUILD/samples/demo/stage/cg/chara_a.png" "$stage/cg/"
  cp "$BUILD/samples/demo/stage/game.cfg" "$stage/"
  sox -n -r 44100 -c 2 "$stage/bgm/music.ogg" synth 0.5 sine 330 sine 440 vol 0.4 : synth 0.5 sine 392 sine 494 vol 0.4 \
    : synth 0.5 sine 262 sine 523 vol 0.4 : synth 0.5 sine 294 sine 370 vol 0.4
  cat >"$stage/main.qvs" <<'EOF'
global int x = 0
SYSTEM_START:
cg name="bg", num=10, file="cg/bg"
cg name="chara", num=20, file="cg/chara_a", y=200
sound path="bgm", file="bgm/music", play=1
loop
  x = (x + 4) % 520
  cg name="chara", num=20, x=x
  wait frames=1
endloop
EOF
  "$BUILD/qvmake" build "$stage" "$WORK/music_game" --pack >/dev/null
}

# Counts the breaks in a raw 48 kHz 16-bit stereo recording: "BREAKS LONGEST_MS MUSIC_SECONDS".
count_breaks() {
  od -An -v -td2 -w4 "$1" | awk -v min="$((BREAK_MS * 48))" '
    { loud = ($1 > 64 || $1 < -64 || $2 > 64 || $2 < -64) }
    first == 0 && loud { first = NR }
    loud { last = NR }
    first && $1 == 0 && $2 == 0 { run++; next }
    first { if (run >= min) { runs[NR] = run } run = 0 }
    END {
      n = 0; longest = 0
      for (end in runs) if (end + 0 <= last) { n++; if (runs[end] > longest) longest = runs[end] }
      printf "%d %.1f %.1f\n", n, longest / 48, (last - first) / 48000
    }'
}

run_once() {
  local game="$1" label="$2" run="$3"
  local pulse="$WORK/pulse.$run" home="$WORK/home.$run" rec="$WORK/rec.$run.raw"
  start_pulse "$pulse"
  mkdir -p "$home"
  # shellcheck disable=SC2207
  local env=($(game_env "$pulse" "$home"))
  # shellcheck disable=SC2206
  env+=(${QV_PLAYER_ENV:-})
  env "${env[@]}" "$QVRUN" "$game" >"$WORK/qvrun.$run.log" 2>&1 &
  local qv=$!
  PIDS+=("$qv")
  local win
  win="$(game_window "$qv")"
  [ -n "$win" ] || { echo "sound_dropouts: $label: no window" >&2; cat "$WORK/qvrun.$run.log" >&2; exit 1; }
  if [ "$label" = sample ]; then
    # Past the opening movie and the title: the scene's music fades in over two seconds.
    for _ in 1 2; do
      sleep 1.5
      DISPLAY=":$DISPLAY_NUM" xdotool mousemove --window "$win" 320 240 click 1
    done
  fi
  sleep 3
  local load=()
  for _ in $(seq 1 "$LOAD"); do
    (while :; do :; done) &
    load+=("$!")
    PIDS+=("$!")
  done
  PULSE_SERVER="unix:$pulse/native" parec -d rec.monitor --raw --format=s16le --rate=48000 --channels=2 >"$rec" &
  local recorder=$!
  PIDS+=("$recorder")
  sleep "$SECONDS_PER_RUN"
  stop_pid "$recorder"
  for pid in "${load[@]}"; do stop_pid "$pid"; done
  stop_pid "$qv"
  stop_pid "$PULSE_PID"
  read -r breaks longest music < <(count_breaks "$rec")
  printf '%-7s run %d: %3d breaks (longest %5.1f ms) in %6.1f s of music: %6.2f per minute\n' \
    "$label" "$run" "$breaks" "$longest" "$music" "$(awk -v b="$breaks" -v s="$music" 'BEGIN{print (s > 0 ? b * 60 / s : 0)}')"
  echo "$label $(awk -v b="$breaks" -v s="$music" 'BEGIN{print (s > 0 ? b * 60 / s : 0)}')" >>"$WORK/figures"
  rm -rf "$pulse" "$home" "$rec"
}

start_display
GAMES=("$@")
LABELS=()
if [ ${#GAMES[@]} -eq 0 ]; then
  make_music_game
  GAMES=("$BUILD/samples/demo/game" "$WORK/music_game")
  LABELS=(sample music)
else
  for g in "${GAMES[@]}"; do LABELS+=("$(basename "$g")"); done
fi
echo "sound_dropouts: $QVRUN, $SECONDS_PER_RUN s per run, $RUNS runs per game, breaks of ${BREAK_MS} ms or more, $LOAD busy processes, load $(cut -d' ' -f1-3 /proc/loadavg)"
run=0
for r in $(seq 1 "$RUNS"); do
  for i in "${!GAMES[@]}"; do
    run=$((run + 1))
    run_once "${GAMES[$i]}" "${LABELS[$i]}" "$run"
  done
done
for label in "${LABELS[@]}"; do
  grep "^$label " "$WORK/figures" | cut -d' ' -f2 | sort -g | awk -v l="$label" '
    { v[NR] = $1 } END { printf "%-7s breaks per minute: min %.2f, median %.2f over %d runs\n", l, v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), NR }'
done
