#!/usr/bin/env bash
# A private MariaDB server for the tests: its own data folder and socket under DIR, a free
# loopback port written to DIR/port, no system service.
#   mariadb.sh start DIR    start it and create the test user "plintor"
#   mariadb.sh stop DIR     stop it (also after failed tests) and remove DIR
set -euo pipefail
cmd=$1
dir=$2

stop() {
  if [ -f "$dir/mariadbd.pid" ]; then
    pid=$(cat "$dir/mariadbd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

case "$cmd" in
start)
  if ! command -v mariadbd >/dev/null 2>&1 && [ ! -x /usr/sbin/mariadbd ]; then
    echo "mariadbd is not installed: the MySQL tests will be skipped"
    exit 0
  fi
  stop
  rm -rf "$dir"
  mkdir -p "$dir/data" "$dir/tmp"
  user=$(id -un)
  mariadb-install-db --no-defaults --datadir="$dir/data" --user="$user" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  # Its temporary tables in a folder of its own: what else runs on the machine may clean /tmp.
  /usr/sbin/mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$dir/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mariadbd.pid" --user="$user" \
    --skip-name-resolve --log-error="$dir/error.log" >/dev/null 2>&1 &
  for _ in $(seq 1 300); do
    mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1 && break
    sleep 0.1
  done
  mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot -e "
    CREATE USER 'plintor'@'127.0.0.1' IDENTIFIED BY 'plintor-test-pw';
    CREATE USER 'plintor'@'localhost' IDENTIFIED BY 'plintor-test-pw';
    GRANT ALL ON *.* TO 'plintor'@'127.0.0.1';
    GRANT ALL ON *.* TO 'plintor'@'localhost';"
  echo "$port" >"$dir/port"
  echo "MariaDB for the tests listens on 127.0.0.1:$port"
  ;;
stop)
  stop
  rm -rf "$dir"
  ;;
esac
