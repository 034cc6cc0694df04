#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 60 s).
# A crash fails the script and leaves its input in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLINTOR_FUZZ=ON -DPLINTOR_BUILD_TESTS=OFF -DPLINTOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_XMLReader fuzz_ConnectionString fuzz_ProjectLoad
mkdir -p build-fuzz/crashes
status=0
for pair in XMLReader:xml ConnectionString:connstr ProjectLoad:project; do
  target=fuzz_${pair%%:*}
  corpus=build-fuzz/corpus/${pair##*:}
  mkdir -p "$corpus"
  cp -n tests/fuzz/corpus/"${pair##*:}"/* "$corpus"/ 2>/dev/null || true
  echo "Fuzzing $target for ${seconds}s"
  if ! build-fuzz/tests/fuzz/$target "$corpus" -max_total_time="$seconds" -max_len=4096 \
       -artifact_prefix=build-fuzz/crashes/"$target"- -print_final_stats=1 >build-fuzz/$target.log 2>&1; then
    echo "$target found a crash:"; tail -40 build-fuzz/$target.log
    status=1
  else
    grep -E "stat::number_of_executed_units" build-fuzz/$target.log || true
  fi
done
exit $status
