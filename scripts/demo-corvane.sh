#!/usr/bin/env bash
# The whole road: the plug-in Corvane in the channel test host. The desktop's session connects,
# Corvane starts the engine beside it, the softphone's StreamStartData goes through the session and
# the plug-in to the engine, which sends its microphone (a 1000 Hz tone on the virtual sound
# devices) as RTP to ffmpeg listening on UDP; then the engine is killed and Corvane starts it again.
# Usage: demo-corvane.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
host="$build/bin/VcTestHost"
engine="$build/apps/Voxmere/Voxmere"
real=1
if [ ! -x "$engine" ]; then
  engine="$build/bin/VoxmereStandIn"
  real=0
fi
if [ ! -x "$host" ] || [ ! -f "$build/bin/libCorvane.so" ] || [ ! -x "$engine" ]; then
  echo "Corvane, VcTestHost or the engine is not built in $build"
  exit 0
fi

work=$(mktemp -d)
cp "$build/bin/libCorvane.so" "$work/"
cp "$engine" "$work/Voxmere"
printf 'LogToCout=true\nVdiCrashHookEnabled=false\nVX_DelayExit=0\n' > "$work/config.ini"
port=$((47000 + RANDOM % 1000 * 2))
printf 'v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n' \
  "$port" > "$work/rx.sdp"
mkfifo "$work/in"
echo "== Corvane in the test host, engine: $engine"
# The engine inherits the host's environment: the media library's virtual sound devices.
VX_AUDIO_BACKEND=virtual PJSUB_VIRT_CAPTURE=sine:1000:-10 TMPDIR="$work" HOME="$work" \
  "$host" --plugin "$work/libCorvane.so" < "$work/in" > "$work/out.txt" 2>&1 &
host_pid=$!
exec 3> "$work/in"
engines() { pgrep -f "^$work/Voxmere" || true; }
receiver=
if [ "$real" -eq 1 ] && command -v ffmpeg > /dev/null; then
  echo "-- ffmpeg listens for RTP (PCMU) on 127.0.0.1:$port"
  timeout 60 ffmpeg -nostdin -loglevel error -protocol_whitelist file,udp,rtp -i "$work/rx.sdp" -t 3 -y "$work/rx.wav" &
  receiver=$!
fi

echo "connect" >&3
# The engine is up when its client information has come back to the softphone.
for _ in $(seq 1 60); do
  grep -q '"event":"reply"' "$work/out.txt" && break
  sleep 0.5
done
echo "-- the softphone sends StreamStartData 'demo-call' with 127.0.0.1:$port as the remote side"
echo "stream-start demo-call $port" >&3
if [ -n "$receiver" ]; then
  wait "$receiver" || echo "(ffmpeg exit code $?)"
else
  sleep 2
fi
first=$(engines | head -n 1)
if [ -n "$first" ]; then
  echo "-- killing the engine (pid $first)"
  kill -9 "$first"
fi
sleep 5
echo "-- engines running now: $(engines | tr '\n' ' ')"
echo "quit" >&3
exec 3>&-
wait "$host_pid" || true

grep -E 'LaunchMediaExe|OnStateChanged|On Disc|StartRemoteModule|incoming connected|AddStream|"event":"(entry|session|sent|reply|engine)' \
  "$work/out.txt" | cut -c1-200
if [ -f "$work/rx.wav" ]; then
  echo "-- what ffmpeg received:"
  python3 - "$work/rx.wav" <<'PY'
import cmath, math, struct, sys, wave
w = wave.open(sys.argv[1])
rate, n = w.getframerate(), w.getnframes()
s = struct.unpack("<%dh" % n, w.readframes(n))
bin_ = sum(x * cmath.exp(-2j * math.pi * 1000 * i / rate) for i, x in enumerate(s))
peak = 2 * abs(bin_) / max(n, 1)
print("%.2f s of audio at %d Hz; the 1000 Hz tone at %.1f dBFS peak (the microphone sends -10)"
      % (n / rate, rate, 20 * math.log10(max(peak, 1e-9) / 32768)))
PY
fi
for pid in $(engines); do kill "$pid" || true; done
rm -rf "$work"
