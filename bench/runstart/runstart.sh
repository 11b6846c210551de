#!/usr/bin/env bash
# Time to the program's first window of a second scripts/run, on a machine where the first run
# has set everything up: a new user (a HOME of its own) runs scripts/run once, closes the
# program, and runs it again; the second start is timed to the first window the program shows.
# Runs under the display given, or under an X server of its own (Xvfb).
#   bench/runstart/runstart.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
for tool in xdotool Xvfb; do
  command -v "$tool" >/dev/null || { echo "runstart: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

WORK="$(mktemp -d)"
export HOME="$WORK/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME VELMORA_REGISTRY_DIR VELMORA_SECRETS_DIR
mkdir -p "$HOME"
XVFB=""
# The program's process id: start runs in a subshell of its caller.
PIDFILE="$WORK/program.pid"
cleanup() {
  [ ! -f "$PIDFILE" ] || kill "$(cat "$PIDFILE")" 2>/dev/null || true
  local pidfile="$HOME/.local/share/velmora/jobdb/mysqld.pid"
  if [ -f "$pidfile" ]; then
    local pid
    pid="$(cat "$pidfile")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  [ -z "$XVFB" ] || kill "$XVFB" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 130); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi

# Starts scripts/run and prints the seconds until the program shows its first window.
start() {
  local t0 t1
  t0="$(date +%s.%N)"
  "$ROOT/scripts/run" >"$WORK/run.log" 2>&1 &
  local program=$!
  echo "$program" >"$PIDFILE"
  # scripts/run becomes the program (exec): its windows carry the same process id.
  until xdotool search --onlyvisible --pid "$program" >/dev/null 2>&1; do
    kill -0 "$program" 2>/dev/null || { cat "$WORK/run.log" >&2; echo "runstart: the program ended" >&2; exit 1; }
    sleep 0.05
  done
  t1="$(date +%s.%N)"
  echo "$t0 $t1" | awk '{printf "%.2f\n", $2 - $1}'
}
stop() {
  local program
  program="$(cat "$PIDFILE")"
  kill "$program" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  rm -f "$PIDFILE"
}

first="$(start)"
stop
second="$(start)"
stop
echo "first scripts/run (sets everything up): first window after $first s"
echo "second scripts/run: first window after $second s"
