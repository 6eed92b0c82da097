#!/usr/bin/env bash
# The whole road: the plug-in Corvane in the channel test host. The desktop's session connects,
# Corvane starts the engine beside it, the softphone's StreamStartData goes through the session and
# the plug-in to the engine, which sends its microphone (tone bursts on the virtual sound devices) as
# RTP to ffmpeg listening on UDP; then the engine is killed and Corvane starts it again. Each step is
# told and checked: the exit code is 1 when one fails, when no tone arrives or when the engine logs
# an error.
# Usage: demo-corvane.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 scripts/demo-road.py "${1:-build}"
