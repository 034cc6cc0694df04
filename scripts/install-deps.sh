#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the window need; does nothing when all
# are there. No package here installs or starts a system service: the tests start their own
# database servers.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config file dpkg-dev
  qt6-base-dev libqscintilla2-qt6-dev xdg-utils
  libphp8.2-embed php8.2-dev
  libgtest-dev libbenchmark-dev libpugixml-dev libdw-dev libboost-dev
  clang libclang-rt-14-dev
  libsoci-dev firebird-dev firebird3.0-server-core firebird3.0-utils firebird3.0-examples
  libmariadb-dev mariadb-server-core mariadb-client
  libpq-dev libsqlite3-dev postgresql-15 sqlite3
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # As a normal user apt-get runs through sudo, which must keep the environment so that
  # DEBIAN_FRONTEND reaches it.
  run=(env DEBIAN_FRONTEND=noninteractive)
  [ "$(id -u)" -eq 0 ] || run=(sudo env DEBIAN_FRONTEND=noninteractive)
  echo "Installing: ${missing[*]}"
  "${run[@]}" apt-get update
  # PostgreSQL's packages would create a cluster and start it as a service; the tests start a
  # server of their own. No cluster is made, and no service started while installing.
  "${run[@]}" sh -c 'mkdir -p /etc/postgresql-common &&
    { [ -e /etc/postgresql-common/createcluster.conf ] ||
      echo "create_main_cluster = false" > /etc/postgresql-common/createcluster.conf; }'
  policy=/usr/sbin/policy-rc.d
  placed=no
  if [ ! -e "$policy" ]; then
    "${run[@]}" sh -c "printf '#!/bin/sh\nexit 101\n' > $policy && chmod 755 $policy"
    placed=yes
  fi
  status=0
  "${run[@]}" apt-get install -y --no-install-recommends -o Dpkg::Options::=--force-confdef \
    -o Dpkg::Options::=--force-confold "${missing[@]}" || status=$?
  [ "$placed" = no ] || "${run[@]}" rm -f "$policy"
  exit "$status"
fi
