#!/usr/bin/env bash
# The engine program on its own, step by step: its items with and without "debug.mode", the engine
# item against an address nobody listens on and against a small loopback controller, and a
# configuration value that does not convert. Each step says what it expects (exit code and a line of
# its output); the refusals are meant and say so. The exit code is 1 when a step does not give what
# it expects or when the engine logs an error in its normal run.
# Usage: demo-engine.sh <Voxmere program>
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")

# The program runs from a folder of its own ("debug.mode" and "config.ini" lie beside it), with its
# per-user and temporary folders under the same folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home/data" "$work/tmp"
cp "$program" "$work/bin/Voxmere"
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" TMPDIR="$work/tmp"

steps=0
failures=()

# step <expected exit code> <text its output must hold> <what the step shows> -- <arguments...>
step() {
  local code=$1 text=$2 what=$3
  shift 4
  steps=$((steps + 1))
  echo "\$ Voxmere $*"
  echo "   expected: $what (exit code $code, \"$text\")"
  local rc=0
  (cd "$work" && timeout 60 ./bin/Voxmere "$@") >"$work/out.txt" 2>&1 || rc=$?
  sed 's/^/   | /' "$work/out.txt" | head -n 12
  if [ "$rc" -eq "$code" ] && grep -qF -- "$text" "$work/out.txt"; then
    echo "   as expected: exit code $rc"
  else
    echo "   NOT as expected: exit code $rc$(grep -qF -- "$text" "$work/out.txt" || echo ", without \"$text\"")"
    failures+=("Voxmere $*")
  fi
}

echo "-- without debug.mode: the default item \"app\" runs, \"/entry\" is one of its parameters"
step 255 "entry arg: vdiMode ppid [host:port]" "a refusal, meant: the engine item needs its parameters" --
step 255 "entry arg: vdiMode ppid [host:port]" \
  "a refusal, meant: without debug.mode \"/entry\" chooses no item" -- /entry entry_help
step 255 "wrong arg: vdiMode" "a refusal, meant: the VDI mode is \"VMware\", in that case" -- vmware 1234 127.0.0.1:9

touch "$work/bin/debug.mode"
echo "-- with debug.mode beside the program: \"/entry\" chooses the item"
step 0 "entry_help" "the list of items" -- /entry entry_help
step 255 "can't found item Nope" "a refusal, meant: no item has that name; the list follows" -- /entry Nope
step 255 "Please, pass encrypted log name as first arg!" \
  "a refusal, meant: the log reader needs a file" -- /entry LogDecr

echo "-- the engine item with a controller address nobody listens on (config.ini: VX_DelayExit=0)"
printf 'VX_DelayExit=0\n// the start-up log is plain in debug mode\nLogFileOpen=0\n' >"$work/bin/config.ini"
step 0 "Connection refused" "the engine sees the refusal and ends at once" -- VMware $$ 127.0.0.1:9

echo "-- the engine item against a controller on loopback (config.ini: VX_DelayExit=1000)"
printf 'VX_DelayExit=1000\nLogFileOpen=0\n' >"$work/bin/config.ini"
rm -rf "${work:?}/tmp"/* "${work:?}/home"/*
mkdir -p "$work/home/data"
steps=$((steps + 1))
echo "   expected: the engine connects, introduces itself, takes a request and ends 1 s after the disconnect"
if (cd "$work" && timeout 90 python3 "$scripts/demo-controller.py" ./bin/Voxmere "$work"); then
  echo "   as expected"
else
  echo "   NOT as expected: the controller's run failed"
  failures+=("the controller's run")
fi
echo "-- folders made for the run (the data folder is the temporary one when running as root):"
(cd "$work" && find home tmp -type d | sort)
log=$(find "$work" -path '*NyTvVdiModule/VMware/Logs/*.log' | head -n 1)
steps=$((steps + 1))
if [ -z "$log" ]; then
  echo "   NOT as expected: the engine's run against the controller left no log file"
  failures+=("the engine's log file")
else
  # The log tree's own records (its nodes made and gone, with their addresses; its outputs
  # switched) say nothing about the run: left out, with each record's continuation lines.
  echo "-- its log file ${log#"$work"/}, without the log tree's own [LogInfo] records:"
  awk -F'|' '$1 != "" { own = ($4 == " [LogInfo] ") } !own' "$log"
  # A normal run logs no error (the log is plain text: "debug.mode" lies beside the program).
  if grep -q '^[^|]*|[^|]*| \[[^]]*\] | \[Error\] |' "$log"; then
    echo "   NOT as expected: the engine logged errors in a normal run:"
    # Each Error record with the first lines of its text.
    awk -F'|' '$1 != "" { n = ($4 == " [Error] ") ? 8 : 0 } n > 0 { print; n-- }' "$log"
    failures+=("the engine's log has Error records")
  else
    echo "   as expected: the log has no Error record"
  fi
fi

echo "-- a value that does not convert stops the start"
printf 'NoiseCancellation=yes\n' >"$work/bin/config.ini"
step 70 "Halt on unexpected exception" \
  "a fatal end, meant: \"NoiseCancellation\" is a bool; the crash handler's exit code 70" -- VMware 1234 127.0.0.1:9

echo "-- the engine on its own: $((steps - ${#failures[@]})) of $steps steps as expected"
if [ "${#failures[@]}" -ne 0 ]; then
  printf 'demo: not as expected: %s\n' "${failures[@]}"
  exit 1
fi
