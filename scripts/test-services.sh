#!/usr/bin/env bash
# Starts and stops the services that tests need, under $VX_TEST_TMP (private to one test run).
#   PulseAudio: a headless server with a null sink "vx_spk" (VxSpeakers) and a null source
#   "vx_mic" (VxMicrophone) on the socket $VX_TEST_TMP/pulse/native, and a second one alike on
#   $VX_TEST_TMP/pulse-devices/native for the device layer's tests, which add and remove devices
#   and change the defaults. Tests that need one skip when its socket is missing.
set -euo pipefail
case "${1:-}" in
  start|stop) ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
: "${VX_TEST_TMP:?VX_TEST_TMP must name a private folder of this test run}"

pulse_dir=
pulse_server=

# Runs a PulseAudio command with its own HOME (the server writes a cookie there) and runtime
# folder, never the user's.
with_pulse_env() {
  env -u PULSE_SERVER HOME="$pulse_dir/home" XDG_RUNTIME_DIR="$pulse_dir/rt" PULSE_RUNTIME_PATH="$pulse_dir/rt" "$@"
}

pulse_start() {
  if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
    echo "test-services: pulseaudio is not installed; sound server tests will skip" >&2
    return 0
  fi
  mkdir -p "$pulse_dir/home"
  mkdir -p -m 700 "$pulse_dir/rt"
  with_pulse_env pulseaudio --daemonize=yes --system=no -n --exit-idle-time=-1 --disallow-exit --use-pid-file=yes \
    --log-target="file:$pulse_dir/pulseaudio.log" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$pulse_dir/native" \
    --load="module-null-sink sink_name=vx_spk rate=48000 channels=1 sink_properties=device.description=VxSpeakers" \
    --load="module-null-source source_name=vx_mic rate=48000 channels=1 description=VxMicrophone" \
    </dev/null >/dev/null 2>&1 || true
  for _ in $(seq 50); do
    with_pulse_env pactl --server="$pulse_server" info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if with_pulse_env pactl --server="$pulse_server" info >/dev/null 2>&1; then
    with_pulse_env pactl --server="$pulse_server" set-default-sink vx_spk
    with_pulse_env pactl --server="$pulse_server" set-default-source vx_mic
  else
    echo "test-services: pulseaudio did not start, see $pulse_dir/pulseaudio.log; sound server tests will skip" >&2
  fi
}

pulse_stop() {
  [ -d "$pulse_dir/rt" ] || return 0
  local pid
  pid=$(cat "$pulse_dir/rt/pid" "$pulse_dir/rt/pulse/pid" 2>/dev/null | head -n 1 || true)
  with_pulse_env pulseaudio --kill >/dev/null 2>&1 || true
  # --kill returns at once; the server takes a moment to go.
  if [ -n "$pid" ]; then
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

for dir in "$VX_TEST_TMP/pulse" "$VX_TEST_TMP/pulse-devices"; do
  pulse_dir=$dir
  pulse_server=unix:$pulse_dir/native
  case "$1" in
    start) pulse_start ;;
    stop) pulse_stop ;;
  esac
done
