#!/usr/bin/env bash
# Builds in Release and runs the benchmarks, then prints one table: each case, its figure, its
# target and the peer it is compared with in the same run. Figures are not judged by CI.
# PLINTOR_BENCH_BUILD names another build folder than build-release.
set -euo pipefail
cd "$(dirname "$0")"
build=${PLINTOR_BENCH_BUILD:-build-release}
scripts/install-deps.sh
command -v python3 >/dev/null || { apt-get update && apt-get install -y python3; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINTOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >&2
# The connected runs start private MariaDB and PostgreSQL servers in the benchmarks' data folder
# and stop them as the program ends; should it not end by itself, they are stopped here.
stop_servers() {
  tests/support/mariadb.sh stop "$build/bench-data/mariadb" >/dev/null 2>&1 || true
  tests/support/postgresql.sh stop "$build/bench-data/postgresql" >/dev/null 2>&1 || true
}
trap stop_servers EXIT
"$build"/bench/bench_Plintor --benchmark_out="$build"/bench.json \
  --benchmark_out_format=json "$@" >&2
scripts/bench-report.py "$build"/bench.json
