# Sourced by the scripts that start long-running processes (run-app.sh, dev.sh,
# e2e-under-load.sh). Each process started with `start_group` runs in its own
# process group, so that `end_groups` ends it with everything it started in
# turn (npx and vite, xvfb-run with Xvfb and the app). The traps end them when
# the script exits, on Ctrl+C and on SIGTERM or SIGHUP.
set -m
groups=()

# start_group CMD ARGS...: runs CMD in the background in a new process group; $started is its id.
start_group() {
  "$@" &
  started=$!
  groups+=("$started")
}

# forget_group PID: a group that has ended by itself is no longer ended at exit.
forget_group() {
  local pid kept=()
  for pid in "${groups[@]+"${groups[@]}"}"; do [[ "$pid" == "$1" ]] || kept+=("$pid"); done
  groups=("${kept[@]+"${kept[@]}"}")
}

# Ends every group: SIGTERM, then SIGKILL for what is still there after 5 s.
end_groups() {
  set +m  # no job notices for the groups ended here
  local pid left
  for pid in "${groups[@]+"${groups[@]}"}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for _ in $(seq 1 50); do
    left=0
    for pid in "${groups[@]+"${groups[@]}"}"; do kill -0 -- "-$pid" 2>/dev/null && left=1; done
    ((left)) || break
    sleep 0.1
  done
  local stuck
  for pid in "${groups[@]+"${groups[@]}"}"; do
    # What ignored SIGTERM is named: its ending held the prompt for 5 s.
    stuck=$(pgrep -g "$pid" -l 2>/dev/null | awk '{ print $2 " (" $1 ")" }' | paste -sd, - || true)
    [[ -n "$stuck" ]] && echo "$(basename "$0"): still running 5 s after SIGTERM, killed: $stuck" >&2
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  groups=()
}

# with_session_bus CMD ARGS...: runs CMD in a session bus of its own when there is none, so
# that the bus ends with it. A bus the host would autolaunch (dbus-launch) outlives the
# app and ignores SIGTERM.
with_session_bus() {
  if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" && ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]]; then
    exec dbus-run-session -- "$@"
  fi
  exec "$@"
}

trap end_groups EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
