# Waiting for and ending the processes of the test command, sourced by its other pieces. A wait has a deadline only
# a hang reaches, never a fixed time.

# Waits until the time $1 (date +%s) for the command after it to succeed.
wait_until() {
  local end=$1
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# True when process $1 has ended (a zombie has too).
process_ended() {
  local state
  state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

# Ends a child of this shell: SIGTERM, SIGKILL when it has not ended within 10 s; then reaps it.
end_child() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  wait_until $(($(date +%s) + 10)) process_ended "$pid" || kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# True when no process of process group $1 is left (zombies aside).
group_ended() {
  # The fields after the name's closing parenthesis: state, parent, process group.
  # (Some of the files go while they are read.)
  ! { cat /proc/[0-9]*/stat 2>/dev/null || true; } |
    awk -v g="$1" '{ sub(/.*\) /, ""); split($0, f, " "); if (f[3] == g && f[1] != "Z") found = 1 } END { exit !found }'
}

# Ends whatever is left of process group $1: SIGTERM, so that servers clean up after themselves, and SIGKILL for
# what has not ended 3 s later.
end_group() {
  local group=$1
  kill -TERM -- "-$group" 2>/dev/null || return 0
  wait_until $(($(date +%s) + 3)) group_ended "$group" && return 0
  kill -KILL -- "-$group" 2>/dev/null || return 0
  wait_until $(($(date +%s) + 30)) group_ended "$group" || echo "test.sh: process group $group does not end" >&2
}
