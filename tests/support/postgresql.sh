#!/usr/bin/env bash
# A private PostgreSQL server for the tests: its own data folder and socket folder under DIR, a
# free loopback port written to DIR/port, the server programs' folder to DIR/bindir, no system
# service. The superuser "postgres" is trusted on the socket; on the loopback port every user
# gives a password, so a wrong one is refused there.
#   postgresql.sh start DIR    start it, create the test role "plintor" and database "plintor_test"
#   postgresql.sh stop DIR     stop it (also after failed tests) and remove DIR
set -euo pipefail
cmd=$1
dir=$2

# The newest installed server programs.
bin=""
for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do
  [ -x "$candidate/postgres" ] && [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ] &&
    bin=$candidate
done

# The server refuses to run as root: it then runs as an unprivileged user.
as_server() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid="$run_user" --regid="$(id -g "$run_user")" --clear-groups \
      env HOME="$dir" "$@"
  else
    "$@"
  fi
}
run_user=$(id -un)
if [ "$(id -u)" = 0 ]; then
  if id postgres >/dev/null 2>&1; then run_user=postgres; else run_user=nobody; fi
fi

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    pid=$(head -n 1 "$dir/data/postmaster.pid")
    # SIGINT is the fast shutdown: sessions are ended, the server goes at once.
    kill -INT "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

case "$cmd" in
start)
  if [ -z "$bin" ]; then
    echo "the PostgreSQL server programs are not installed: the PostgreSQL tests will be skipped"
    exit 0
  fi
  stop
  rm -rf "$dir"
  mkdir -p "$dir/data"
  chmod 700 "$dir" "$dir/data"
  [ "$(id -u)" = 0 ] && chown -R "$run_user:$(id -g "$run_user")" "$dir"
  as_server "$bin/initdb" -D "$dir/data" -U postgres --auth-local=trust \
    --auth-host=scram-sha-256 --no-sync >"$dir/initdb.log" 2>&1
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$dir -c fsync=off" \
    start >/dev/null
  "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d postgres \
    -c "create role plintor login password 'plintor-test-pw'" \
    -c "create database plintor_test owner plintor" >/dev/null
  echo "$bin" >"$dir/bindir"
  echo "$port" >"$dir/port"
  echo "PostgreSQL for the tests listens on 127.0.0.1:$port"
  ;;
stop)
  stop
  rm -rf "$dir"
  ;;
esac
