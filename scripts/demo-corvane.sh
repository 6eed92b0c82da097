#!/usr/bin/env bash
# Runs the plug-in in the channel test host: the desktop's session connects, Corvane starts the
# engine beside it, a StreamStartData from the softphone reaches the engine, the engine is killed
# and Corvane starts it again. Usage: demo-corvane.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
host="$build/bin/VcTestHost"
engine="$build/apps/Voxmere/Voxmere"
[ -x "$engine" ] || engine="$build/bin/VoxmereStandIn"
if [ ! -x "$host" ] || [ ! -f "$build/bin/libCorvane.so" ] || [ ! -x "$engine" ]; then
  echo "Corvane, VcTestHost or the engine is not built in $build"
  exit 0
fi

work=$(mktemp -d)
cp "$build/bin/libCorvane.so" "$work/"
cp "$engine" "$work/Voxmere"
printf 'LogToCout=true\nVdiCrashHookEnabled=false\nVX_DelayExit=0\n' > "$work/config.ini"
mkfifo "$work/in"
echo "== Corvane in the test host, engine: $engine"
TMPDIR="$work" HOME="$work" "$host" --plugin "$work/libCorvane.so" < "$work/in" > "$work/out.txt" 2>&1 &
host_pid=$!
exec 3> "$work/in"
engines() { pgrep -f "^$work/Voxmere" || true; }

echo "connect" >&3
sleep 4
echo "stream-start demo-call" >&3
sleep 2
first=$(engines | head -n 1)
if [ -n "$first" ]; then
  echo "-- killing the engine (pid $first)"
  kill -9 "$first"
fi
sleep 5
echo "quit" >&3
exec 3>&-
wait "$host_pid" || true

grep -E 'LaunchMediaExe|OnStateChanged|On Disc|StartRemoteModule|incoming connected|"event":"(entry|session|sent|reply|engine)' \
  "$work/out.txt" | cut -c1-200
for pid in $(engines); do kill "$pid" || true; done
rm -rf "$work"
