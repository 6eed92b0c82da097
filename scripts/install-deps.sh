#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Idempotent.
set -euo pipefail

packages=(
  # toolchain and test tools
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # foundation
  libboost-dev libboost-regex-dev libboost-filesystem-dev libboost-date-time-dev
  libboost-system-dev libboost-stacktrace-dev
  libfmt-dev libmsgpack-cxx-dev nlohmann-json3-dev qtbase5-dev zlib1g-dev
  # media
  libopus-dev libspeex-dev libspeexdsp-dev libgsm1-dev libspandsp-dev libmpg123-dev
  libsrtp2-dev libssl-dev libtgowt-dev libabsl-dev
  pulseaudio pulseaudio-utils libpulse-dev
  # benchmark peers and independent RTP peers for tests
  libspdlog-dev libfftw3-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  ffmpeg sox
  # short voice recordings (/usr/share/sounds/alsa) for the Opus concealment tests
  alsa-utils
  # GStreamer from Python, for the DTMF and RTCP peers of the media subset's tests
  python3 python3-gi gir1.2-gstreamer-1.0
  # node for the SILK decoder's peer (the npm registry's silk-wasm, which scripts/test.sh fetches)
  nodejs
  # independent minidump readers for the crash handler's tests
  lldb llvm
  # pkill, to stop a test's players
  procps
  # a tracer for the crash handler's traced-process test; prlimit for its memory-limit test
  strace util-linux
  # the codec tests' memory check for reads of uninitialised values
  valgrind
)
# npm fetches that peer: Debian's nodejs comes without it; a nodejs that brings its own conflicts
# with Debian's npm.
command -v npm > /dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
