#!/usr/bin/env bash
# The demo's "engine on its own" as a test: "real" runs it on the built engine and expects every
# step as expected; "unexpected" runs it on the engine behind a wrapper that turns its refusals
# (exit code 255) into success, and expects the demo to name those steps and end with exit code 1.
# Usage: demo-engine-test.sh real|unexpected <Voxmere program>
set -euo pipefail
scripts=$(cd "$(dirname "$0")/.." && pwd)
mode=$1
program=$(realpath "$2")
case "$mode" in
  real) exec bash "$scripts/demo-engine.sh" "$program" ;;
  unexpected) ;;
  *) echo "usage: demo-engine-test.sh real|unexpected <Voxmere program>"; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The demo copies the program beside its "debug.mode"; the wrapper runs the real one from there.
cat >"$work/Voxmere" <<SH
#!/bin/sh
here=\$(dirname "\$0")
cp "$program" "\$here/Voxmere.real" 2>/dev/null || true
rc=0
"\$here/Voxmere.real" "\$@" || rc=\$?
[ "\$rc" -eq 255 ] && exit 0
exit "\$rc"
SH
chmod +x "$work/Voxmere"
code=0
bash "$scripts/demo-engine.sh" "$work/Voxmere" >"$work/out.txt" 2>&1 || code=$?
cat "$work/out.txt"
if [ "$code" -ne 1 ]; then
  echo "demo-engine-test: with refusals turned into success the demo ended with exit code $code, not 1"
  exit 1
fi
# The five refusals, and nothing else, are not as expected.
count=$(grep -c '^demo: not as expected: ' "$work/out.txt" || true)
if [ "$count" -ne 5 ] || ! grep -q '^-- the engine on its own: 5 of 10 steps as expected' "$work/out.txt"; then
  echo "demo-engine-test: the demo should name the five refusals that did not come, it named $count"
  exit 1
fi
echo "demo-engine-test: the demo named the five refusals that did not come, as it should"
