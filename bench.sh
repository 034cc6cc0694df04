#!/usr/bin/env bash
# Builds in Release and runs the benchmarks, then prints one table: each case, its figure, its
# target and the peer it is compared with in the same run. Figures are not judged by CI.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
command -v python3 >/dev/null || { apt-get update && apt-get install -y python3; }
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINTOR_BUILD_TESTS=OFF >/dev/null
cmake --build build-release >&2
build-release/bench/bench_Plintor --benchmark_out=build-release/bench.json \
  --benchmark_out_format=json "$@" >&2
scripts/bench-report.py build-release/bench.json
