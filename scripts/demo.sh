#!/usr/bin/env bash
# Installs what is needed, builds what the demo runs (the engine, the plug-in and the channel test
# host), runs the whole road (softphone stand-in, session, plug-in, engine, an RTP receiver) and then
# the engine program on its own, and ends with what was shown. The exit code is not 0 when the road
# or a step of the engine on its own does not give what it expects.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${VX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BUILD_BENCH=OFF
echo "== building the engine Voxmere, the plug-in Corvane and the channel test host VcTestHost"
started=$SECONDS
# On a terminal ninja keeps its progress on one line; into a file or pipe it would write a line per step.
quiet=()
[ -t 1 ] || quiet=(--quiet)
cmake --build "$build" -j "$(nproc)" --target Voxmere Corvane VcTestHost -- "${quiet[@]}"
echo "== built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"

echo "== demo: the whole road"
road=0
bash scripts/demo-corvane.sh "$build" || road=$?

echo "== demo: the engine program on its own"
engine=0
program="$build/apps/Voxmere/Voxmere"
if [ -x "$program" ]; then
  bash scripts/demo-engine.sh "$program" || engine=$?
else
  echo "demo: the engine program is not built"
  engine=1
fi

echo "== demo: what was shown"
if [ "$road" -eq 0 ]; then
  echo "demo: the road: the softphone stand-in's StreamStartData went through the channel session and"
  echo "      Corvane to Voxmere, whose tone bursts reached ffmpeg at the level sent; a killed engine was"
  echo "      started again and introduced itself; the host's end ended the engine: as expected"
else
  echo "demo: the road: FAILED (above)"
fi
if [ "$engine" -eq 0 ]; then
  echo "demo: the engine on its own: its items, refusals, controller run, clean log and the fatal end"
  echo "      on a bad configuration value: each as expected"
else
  echo "demo: the engine on its own: FAILED (above)"
fi
if [ "$road" -ne 0 ] || [ "$engine" -ne 0 ]; then
  echo "demo: FAILED"
  exit 1
fi
echo "demo: all shown and checked"
