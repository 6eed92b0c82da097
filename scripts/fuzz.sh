#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 30] [target name filter]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
filter=${2:-}
build=${VX_FUZZ_BUILD_DIR:-build-fuzz}

bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVX_BUILD_FUZZ=ON -DVX_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target vx_fuzzers

status=0
for fuzzer in "$build"/fuzzers/*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  [ -z "$filter" ] || [[ "$name" == *"$filter"* ]] || continue
  # New inputs go to the build's corpus; the committed seeds beside the target's source are read only.
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=(src/*/fuzz/corpus/"$name")
  [ -d "${seeds[0]}" ] || seeds=()
  echo "== $name for ${seconds}s"
  # -timeout: an input that takes longer than 10 s counts as a hang.
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "${seeds[@]}" ||
    status=1
done
exit $status
