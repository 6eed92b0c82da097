#!/usr/bin/env bash
# The demo's road as a test: "road" runs it as the demo does; "silent" gives the engine a microphone
# of silence, so no tone reaches ffmpeg, and expects the demo to say so and end with exit code 1.
# Both run in a network namespace of their own where they may make one (the engine's RTP ports are
# fixed, and other engines may stream on this machine).
# Usage: demo-test.sh road|silent <build folder>
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
mode=$1
build=$(cd "$2" && pwd)
if [ "${3:-}" != "private-network" ] && unshare --net true 2> /dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec bash "$0" "$1" "$2" private-network' \
    "$scripts/demo-test.sh" "$mode" "$build"
fi

if [ "$mode" = road ]; then
  exec bash "$scripts/demo-corvane.sh" "$build"
fi
[ "$mode" = silent ] || { echo "usage: demo-test.sh road|silent <build folder>"; exit 2; }

fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir -p "$fake/bin" "$fake/apps/Voxmere"
ln -s "$build/bin/VcTestHost" "$fake/bin/VcTestHost"
cp "$build/bin/libCorvane.so" "$fake/bin/"
# The plug-in starts this in place of the engine: a copy of the built engine, with the demo's
# configuration beside it, and a microphone of silence.
cat > "$fake/apps/Voxmere/Voxmere" <<SH
#!/bin/sh
here=\$(dirname "\$0")
mkdir -p "\$here/silent"
cp "$build/apps/Voxmere/Voxmere" "\$here/config.ini" "\$here/silent/"
PJSUB_VIRT_CAPTURE=sine:1000:-150 exec "\$here/silent/Voxmere" "\$@"
SH
chmod +x "$fake/apps/Voxmere/Voxmere"

code=0
bash "$scripts/demo-corvane.sh" "$fake" > "$fake/out.txt" 2>&1 || code=$?
cat "$fake/out.txt"
if [ "$code" -ne 1 ]; then
  echo "demo-test: with a silent microphone the demo ended with exit code $code, not 1"
  exit 1
fi
if ! grep -q '^demo: the road failed: no tone arrived' "$fake/out.txt"; then
  echo "demo-test: the demo failed, but not for the missing tone"
  exit 1
fi
echo "demo-test: the demo failed for the missing tone, as it should"
