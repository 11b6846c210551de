#!/usr/bin/env bash
# A fresh user gets a private server whose connection lands in the program's settings; a second
# start reuses server and data; a user whose settings name another server gets none.
set -euo pipefail
JOBDB="$1"
BUILD="$2"
DBADMIN="$BUILD/bin/dbadmin"
CLIENT="$(command -v mariadb || command -v mysql)"

WORK="$(mktemp -d)"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" VELMORA_REGISTRY_DIR="$WORK/registry"
unset VELMORA_SECRETS_DIR
SOCKET="$XDG_DATA_HOME/velmora/jobdb/mysqld.sock"
PIDFILE="$XDG_DATA_HOME/velmora/jobdb/mysqld.pid"
cleanup() {
  if [ -f "$PIDFILE" ]; then
    pid="$(cat "$PIDFILE")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$HOME"
fail() { echo "FAILED: $*" >&2; exit 1; }

bash "$JOBDB" "$BUILD"
entry="$("$DBADMIN" connection)"
port="$(cat "$XDG_DATA_HOME/velmora/jobdb/port")"
[ "$entry" = "127.0.0.1:$port" ] || fail "settings name '$entry', not the private server on port $port"
grep -q 'SQL\\Password"=sz:"vsb1:' "$VELMORA_REGISTRY_DIR"/*.reg || fail "the password is not stored sealed"
grep -rq "$(cat "$XDG_DATA_HOME/velmora/jobdb/port")" "$VELMORA_REGISTRY_DIR" || fail "no port in the settings"
[ "$(stat -c %a "$XDG_DATA_HOME/velmora/jobdb")" = 700 ] || fail "the server's folder is open to others"

# The schema is in place and the program's account reaches it on loopback; the administrator
# does not.
"$CLIENT" --no-defaults -uroot -S "$SOCKET" velmora -e "SELECT IntegerValue FROM Settings WHERE KeyName='SchemaVersion'" \
  | grep -q '[0-9]' || fail "no schema"
if "$CLIENT" --no-defaults -uroot -h127.0.0.1 -P"$port" -e "SELECT 1" >/dev/null 2>&1; then
  fail "the administrator reaches the server over TCP"
fi
"$CLIENT" --no-defaults -uroot -S "$SOCKET" velmora -e "CREATE TABLE KeptAcrossStarts (x INT)"

pid="$(cat "$PIDFILE")"
bash "$JOBDB" "$BUILD"
[ "$(cat "$PIDFILE")" = "$pid" ] || fail "a second start did not reuse the running server"
[ "$("$DBADMIN" connection)" = "127.0.0.1:$port" ] || fail "the second start changed the connection"

# A stopped server starts again on the same data.
kill "$pid"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
bash "$JOBDB" "$BUILD"
"$CLIENT" --no-defaults -uroot -S "$SOCKET" velmora -e "SELECT * FROM KeptAcrossStarts" >/dev/null ||
  fail "the data did not survive a restart"

# Another server in the settings: nothing is started or changed.
cleanup
trap - EXIT
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" VELMORA_REGISTRY_DIR="$WORK/registry"
VELMORA_DB_PASSWORD=secret "$DBADMIN" connect --host db.lab.example --user lab --database jobs >/dev/null
bash "$JOBDB" "$BUILD"
[ ! -e "$XDG_DATA_HOME/velmora/jobdb" ] || fail "a private server was set up for a user of another server"
[ "$("$DBADMIN" connection)" = "db.lab.example" ] || fail "the user's own server was replaced"
echo "ok"
