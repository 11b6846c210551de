#!/usr/bin/env bash
# A fresh user gets a private server whose connection lands in the program's settings, with the
# folders a new job needs and its design folder among the options'; samplejob reaches it without
# a password typed; a second start reuses server and data; a restarted server keeps its port and
# password; settings left at its old place are taken back to it; a user whose settings name
# another server gets none.
set -euo pipefail
JOBDB="$1"
BUILD="$2"
DBADMIN="$BUILD/bin/dbadmin"
SAMPLEJOB="$BUILD/bin/samplejob"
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

# A job-database job's designs are looked for in the design folders of the program's options.
grep -rqF "$XDG_DATA_HOME/velmora/designs" "$VELMORA_REGISTRY_DIR" || fail "no design folder in the program's options"

# The schema is in place and the program's account reaches it on loopback; the administrator
# does not.
"$CLIENT" --no-defaults -uroot -S "$SOCKET" velmora -e "SELECT IntegerValue FROM Settings WHERE KeyName='SchemaVersion'" \
  | grep -q '[0-9]' || fail "no schema"
if "$CLIENT" --no-defaults -uroot -h127.0.0.1 -P"$port" -e "SELECT 1" >/dev/null 2>&1; then
  fail "the administrator reaches the server over TCP"
fi
"$CLIENT" --no-defaults -uroot -S "$SOCKET" velmora -e "CREATE TABLE KeptAcrossStarts (x INT)"

# File > New lists a folder for the job's image cache; the design folder is entered as well.
for type in 0 3; do
  folder="$("$CLIENT" --no-defaults -uroot -S "$SOCKET" velmora -N -e "SELECT Path FROM Paths WHERE Type=$type")"
  [ -n "$folder" ] && [ -d "$folder" ] || fail "no folder of type $type for new jobs ('$folder')"
done

# The program's remembered connection serves samplejob; nothing is typed.
sample_job() {
  env -u VELMORA_DB_PASSWORD "$SAMPLEJOB" --database velmora --job "$1" --folder "$WORK/$1" </dev/null >/dev/null ||
    fail "samplejob could not use the program's connection ($1)"
}
sample_job First
# On the program's connection its designs go where the program looks for them.
designs="$("$CLIENT" --no-defaults -uroot -S "$SOCKET" velmora -N -e "SELECT Path FROM Paths WHERE Type=3")"
[ -f "$designs/Sample class photo block.stg" ] || fail "samplejob's designs are not in the design folder"
settings="$(cat "$VELMORA_REGISTRY_DIR"/*.reg | md5sum)"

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
[ "$(cat "$XDG_DATA_HOME/velmora/jobdb/port")" = "$port" ] || fail "the restarted server moved to another port"
[ "$(cat "$VELMORA_REGISTRY_DIR"/*.reg | md5sum)" = "$settings" ] || fail "the restart rewrote the program's settings"
sample_job Second

# Settings that name the private server's old place, where nothing listens any more (written back
# by a program that ran while the server moved), are taken back to the server.
stale="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')"
VELMORA_DB_PASSWORD=old "$DBADMIN" connect --host 127.0.0.1 --port "$stale" --user velmora --database velmora >/dev/null
bash "$JOBDB" "$BUILD"
[ "$("$DBADMIN" connection)" = "127.0.0.1:$port" ] || fail "settings left at the server's old place"
sample_job Third
[ "$("$CLIENT" --no-defaults -uroot -S "$SOCKET" velmora -N -e "SELECT COUNT(*) FROM Paths WHERE Type=0")" = 1 ] ||
  fail "the folders for new jobs were entered again"

# A stored login the server refuses (its password changed while the settings could not take the
# new one) is made again: the program is not locked out of its own server. One it accepts stays.
"$CLIENT" --no-defaults -uroot -S "$SOCKET" -e "ALTER USER 'velmora'@'127.0.0.1' IDENTIFIED BY 'lost'"
settings="$(cat "$VELMORA_REGISTRY_DIR"/*.reg | md5sum)"
bash "$JOBDB" "$BUILD" 2>/dev/null
"$DBADMIN" connection --check || fail "the refused login was not made again"
[ "$(cat "$VELMORA_REGISTRY_DIR"/*.reg | md5sum)" != "$settings" ] || fail "no new login was stored"
settings="$(cat "$VELMORA_REGISTRY_DIR"/*.reg | md5sum)"
bash "$JOBDB" "$BUILD"
[ "$(cat "$VELMORA_REGISTRY_DIR"/*.reg | md5sum)" = "$settings" ] || fail "an accepted login was made again"
sample_job Fourth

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
