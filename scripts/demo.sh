#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the built programs as far as they go.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${VX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

echo "== demo: built programs"
found=0
for program in "$build"/apps/*/Voxmere; do
  [ -x "$program" ] || continue
  found=1
  echo "== $program"
  "$program" || echo "(exit code $?)"
done
[ "$found" -eq 1 ] || echo "The engine program is not built yet; the libraries and their tests are."
