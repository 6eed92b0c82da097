#!/usr/bin/env bash
# The demo's road as a test: "road" runs it as the demo does; "silent" gives the engine a microphone
# of silence, so no tone reaches ffmpeg, and expects the demo to say so and end with exit code 1;
# "quiet" gives it the bursts 10 dB below the level the demo sends, and expects the demo to say that
# they arrived too low and end with exit code 1.
# Both run in a network namespace of their own where they may make one (the engine's RTP ports are
# fixed, and other engines may stream on this machine).
# Usage: demo-test.sh road|silent|quiet <build folder>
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
case "$mode" in
  silent) capture=sine:1000:-150 expected='^demo: the road failed: no tone arrived' ;;
  quiet) capture=quiet.wav expected='^demo: the road failed: the bursts arrive at .* more than 3 dB from the -10 dBFS sent' ;;
  *) echo "usage: demo-test.sh road|silent|quiet <build folder>"; exit 2 ;;
esac

fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir -p "$fake/bin" "$fake/apps/Voxmere"
ln -s "$build/bin/VcTestHost" "$fake/bin/VcTestHost"
cp "$build/bin/libCorvane.so" "$fake/bin/"
# The demo's bursts (1000 Hz, 0.4 s on, 0.2 s off), at -20 dBFS peak instead of -10.
if [ "$mode" = quiet ]; then
  sox -n -r 16000 -b 16 -c 1 "$fake/quiet.wav" synth 0.4 sine 1000 vol -20dB pad 0 0.2 repeat 19
  capture="$fake/quiet.wav"
fi
# The plug-in starts this in place of the engine: a copy of the built engine, with the demo's
# configuration beside it, and the microphone of this mode.
cat > "$fake/apps/Voxmere/Voxmere" <<SH
#!/bin/sh
here=\$(dirname "\$0")
mkdir -p "\$here/engine"
cp "$build/apps/Voxmere/Voxmere" "\$here/config.ini" "\$here/engine/"
PJSUB_VIRT_CAPTURE=$capture exec "\$here/engine/Voxmere" "\$@"
SH
chmod +x "$fake/apps/Voxmere/Voxmere"

code=0
bash "$scripts/demo-corvane.sh" "$fake" > "$fake/out.txt" 2>&1 || code=$?
cat "$fake/out.txt"
if [ "$code" -ne 1 ]; then
  echo "demo-test: with a $mode microphone the demo ended with exit code $code, not 1"
  exit 1
fi
if ! grep -q "$expected" "$fake/out.txt"; then
  echo "demo-test: the demo failed, but not for the $mode microphone"
  exit 1
fi
echo "demo-test: the demo failed for the $mode microphone, as it should"
