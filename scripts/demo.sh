#!/usr/bin/env bash
# Installs what is needed, builds what the demo runs (the engine, the plug-in and the channel test
# host), runs the whole road (softphone stand-in, session, plug-in, engine, an RTP receiver) and then
# the engine program on its own. The exit code is not 0 when the road fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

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

# Runs the engine program from a folder of its own ("debug.mode" and "config.ini" lie beside it),
# with its per-user and temporary folders under the same folder, and shows what it does.
demo_voxmere() {
  local program=$1 work
  work=$(mktemp -d)
  mkdir -p "$work/bin" "$work/home/data" "$work/tmp"
  cp "$program" "$work/bin/Voxmere"
  export HOME="$work/home" XDG_DATA_HOME="$work/home/data" TMPDIR="$work/tmp"

  run() {
    echo "\$ Voxmere $*"
    local rc=0
    (cd "$work" && timeout 60 ./bin/Voxmere "$@") || rc=$?
    echo "(exit code $rc)"
  }

  echo "-- without debug.mode: the default item \"app\" runs, \"/entry\" is one of its parameters"
  run
  run /entry entry_help
  run vmware 1234 127.0.0.1:9

  touch "$work/bin/debug.mode"
  echo "-- with debug.mode beside the program: \"/entry\" chooses the item"
  run /entry entry_help
  run /entry Nope
  run /entry LogDecr

  echo "-- the engine item with a controller address nobody listens on (config.ini: VX_DelayExit=0)"
  printf 'VX_DelayExit=0\n// the start-up log is plain in debug mode\nLogFileOpen=0\n' > "$work/bin/config.ini"
  run VMware $$ 127.0.0.1:9
  echo "-- the engine item against a controller on loopback (config.ini: VX_DelayExit=1000)"
  printf 'VX_DelayExit=1000\nLogFileOpen=0\n' > "$work/bin/config.ini"
  rm -rf "$work/tmp"/* "$work/home"/*
  mkdir -p "$work/home/data"
  (cd "$work" && timeout 90 python3 "$root/scripts/demo-controller.py" ./bin/Voxmere "$work") || echo "(controller exit code $?)"
  echo "-- folders made for the run (the data folder is the temporary one when running as root):"
  (cd "$work" && find home tmp -type d | sort)
  local log
  log=$(find "$work" -path '*NyTvVdiModule/VMware/Logs/*.log' | head -n 1)
  if [ -z "$log" ]; then
    echo "demo: the engine's run against the controller left no log file"
    engine_failed=1
  else
    # The log tree's own records (its nodes made and gone, with their addresses; its outputs
    # switched) say nothing about the run: left out, with each record's continuation lines.
    echo "-- its log file ${log#"$work"/}, without the log tree's own [LogInfo] records:"
    awk -F'|' '$1 != "" { own = ($4 == " [LogInfo] ") } !own' "$log"
    # A normal run logs no error (the log is plain text: "debug.mode" lies beside the program).
    if grep -q '^[^|]*|[^|]*| \[[^]]*\] | \[Error\] |' "$log"; then
      echo "demo: the engine logged errors in a normal run:"
      # Each Error record with the first lines of its text.
      awk -F'|' '$1 != "" { n = ($4 == " [Error] ") ? 8 : 0 } n > 0 { print; n-- }' "$log"
      engine_failed=1
    fi
  fi

  echo "-- a value that does not convert stops the start"
  printf 'NoiseCancellation=yes\n' > "$work/bin/config.ini"
  run VMware 1234 127.0.0.1:9 2>&1 | grep -E 'Halt on unexpected exception|Can.t cast|exit code' || true
  rm -rf "$work"
}

echo "== demo: the whole road"
road=0
bash scripts/demo-corvane.sh "$build" || road=$?

echo "== demo: the engine program on its own"
found=0
engine_failed=0
for program in "$build"/apps/*/Voxmere; do
  [ -x "$program" ] || continue
  found=1
  echo "== $program"
  demo_voxmere "$program"
done
[ "$found" -eq 1 ] || { echo "demo: the engine program is not built"; exit 1; }
if [ "$road" -ne 0 ]; then
  echo "demo: the whole road failed (above)"
  exit 1
fi
if [ "$engine_failed" -ne 0 ]; then
  echo "demo: the engine's run against the controller failed (above)"
  exit 1
fi
