#!/usr/bin/env bash
# Installs what is needed, builds with sanitizers and warnings as errors and runs every test, then
# builds as users get the program (RelWithDebInfo, no sanitizers, warnings as errors) and runs them again.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's time, printed at the end (also after a failure), so a slow run shows where it went.
times=""
mark=$SECONDS
lap() { times+="$1 $((SECONDS - mark)) s; "; mark=$SECONDS; }
report_times() { echo "test.sh: ${times}last step $((SECONDS - mark)) s; total $SECONDS s"; }

bash scripts/install-deps.sh
lap packages
# No library may include or link one of a higher level, and no links may form a cycle.
python3 scripts/check-layers.py
build=${VX_TEST_BUILD_DIR:-build-test}
# Then the build users run (RelWithDebInfo, as the demo builds), without sanitizers: what the
# optimiser does to the code must not change what the tests see.
release_build=${VX_TEST_RELEASE_BUILD_DIR:-build-test-rel}
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_WERROR=ON
cmake --build "$build" -j "$jobs"
lap "sanitizer build"

# The SILK decoder's independent peer (run, never read): the npm package silk-wasm, kept in each
# build folder. Without npm its tests skip.
if command -v npm >/dev/null; then
  npm install --silent --no-audit --no-fund --prefix "$build/npm-peers" silk-wasm@3.7.1 ||
    echo "test.sh: silk-wasm could not be installed; the SILK peer tests skip"
fi

# Sanitizer reports fail the test that caused them.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests that need a sound server or a home folder get their own.
export VX_TEST_TMP=${VX_TEST_TMP:-$(mktemp -d)}
# Until a program sets its logging up, records go to a file in the temporary folder; test programs
# never do, so their files go to a folder removed after the run.
export TMPDIR="$VX_TEST_TMP/tmp"
mkdir -p "$TMPDIR"
trap 'report_times; bash scripts/test-services.sh stop >/dev/null 2>&1 || true; rm -rf "$VX_TEST_TMP"' EXIT
bash scripts/test-services.sh start

(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 300)
lap "sanitizer tests"

# The benchmarks were built once above; their figures come from a Release build of their own.
cmake -S . -B "$release_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WERROR=ON -DVX_BUILD_BENCH=OFF
cmake --build "$release_build" -j "$jobs"
lap "release build"
if [ -d "$build/npm-peers" ]; then
  rm -rf "$release_build/npm-peers"
  cp -r "$build/npm-peers" "$release_build/npm-peers"
fi
(cd "$release_build" && ctest -j "$jobs" --output-on-failure --timeout 300)
lap "release tests"
