#!/usr/bin/env bash
# Installs what is needed, checks in a ThreadSanitizer tree that the suppression file leaves our own
# planted faults reported, builds with sanitizers and warnings as errors and runs every test, then
# builds as users get the program (RelWithDebInfo, no sanitizers, warnings as errors) and runs them again.
# Every step always runs; the last lines say how each ended, which tests failed or skipped and where
# the time went, and the exit code is not 0 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's time, printed at the end (also after an unexpected end), so a slow run shows where it went.
times=""
mark=$SECONDS
lap() { times+="$1 $((SECONDS - mark)) s; "; mark=$SECONDS; }
report_times() { echo "test.sh: ${times}last step $((SECONDS - mark)) s; total $SECONDS s"; }
# One line per pass and check; any failure makes the run fail.
summary=()
failed=0
fail() { summary+=("$1"); failed=1; }

bash scripts/install-deps.sh
lap packages
# No library may include or link one of a higher level, and no links may form a cycle.
if ! python3 scripts/check-layers.py; then
  fail "layers: FAILED (scripts/check-layers.py)"
fi
build=${VX_TEST_BUILD_DIR:-build-test}
# Then the build users run (RelWithDebInfo, as the demo builds), without sanitizers: what the
# optimiser does to the code must not change what the tests see.
release_build=${VX_TEST_RELEASE_BUILD_DIR:-build-test-rel}
# The ThreadSanitizer tree, where only the planted faults' program is built.
tsan_build=${VX_TEST_TSAN_BUILD_DIR:-build-test-tsan}
jobs=$(nproc)

# The SILK decoder's independent peer (run, never read): the npm package silk-wasm, kept in each
# build folder. Without npm its tests skip.
if command -v npm >/dev/null; then
  npm install --silent --no-audit --no-fund --prefix "$build/npm-peers" silk-wasm@3.7.1 ||
    echo "test.sh: silk-wasm could not be installed; the SILK peer tests skip"
fi
lap peers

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

# run_tests <what> <build folder> <ctest options...>: its result joins the summary. ctest runs under
# the command in run_under, where one is set.
run_tests() {
  local what=$1 dir=$2
  shift 2
  # ctest lists the failed tests here, and leaves an old list when none failed.
  local failed_list="$dir/Testing/Temporary/LastTestsFailed.log"
  # Every test's output, whole, for the names of the skipped ones: a pass could otherwise go green
  # without running what it stands for.
  local report
  report="$(cd "$dir" && pwd)/Testing/Temporary/LastTests.junit.xml"
  rm -f "$failed_list" "$report"
  local result
  if (cd "$dir" && ${run_under:-} ctest -j "$jobs" --output-on-failure --timeout 300 --output-junit "$report" \
      --test-output-size-passed 4000000 "$@"); then
    result="$what: passed"
  else
    local names=""
    [ -f "$failed_list" ] && names=$(sed 's/^[0-9]*://' "$failed_list" | paste -sd ' ' -)
    result="$what: FAILED: ${names:-ctest failed before running its tests}"
    failed=1
  fi
  local skips
  skips=$(python3 scripts/skipped-tests.py "$report") || skips="skipped tests unknown"
  summary+=("$result${skips:+; $skips}")
  lap "$what"
}

# run_pass <name> <build folder> <cmake options...>: configures, builds and runs every test, then on
# their own the codec tests under valgrind's memcheck (label memcheck, builds without sanitizers) and
# the benchmarks' brief runs (label bench-smoke), as they load every core. A failed build skips only
# this pass's tests.
run_pass() {
  local name=$1 dir=$2
  shift 2
  if ! cmake -S . -B "$dir" -G Ninja "$@" || ! cmake --build "$dir" -j "$jobs"; then
    lap "$name build"
    fail "$name build: FAILED"
    return
  fi
  lap "$name build"
  if [ -d "$build/npm-peers" ] && [ "$dir" != "$build" ]; then
    rm -rf "$dir/npm-peers"
    cp -r "$build/npm-peers" "$dir/npm-peers"
  fi
  run_tests "$name tests" "$dir" -LE 'bench-smoke|memcheck'
  run_labelled "$name memcheck" "$dir" memcheck
  run_labelled "$name benchmark smoke" "$dir" bench-smoke
}

# run_labelled <what> <build folder> <label>: runs the tests of that label, where the build has any.
run_labelled() {
  local listed
  listed=$(cd "$2" && ctest -N -L "$3") || true
  if grep -q "Test *#" <<<"$listed"; then
    run_tests "$1" "$2" -L "$3"
  fi
}

# The ThreadSanitizer build's planted faults (cmake/tsan), with the suppression file and the flags of
# that build: a tree configured as it is, but only their program built, in seconds rather than a third
# pass. g++ 12's runtime stops at its start ("unexpected memory mapping") where the kernel spreads the
# libraries over more address bits than its layout allows (vm.mmap_rnd_bits above 28), and unlike later
# runtimes does not start again without that randomisation itself: its tests run under setarch -R where
# a process may turn it off. Where one may not, such a stop fails them as an unreported fault does.
run_tsan_faults() {
  local name="tsan planted faults"
  if ! cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=thread -DVX_WERROR=ON \
      -DVX_BUILD_BENCH=OFF || ! cmake --build "$tsan_build" --target TsanPlantedFaults -j "$jobs"; then
    lap "$name build"
    fail "$name build: FAILED"
    return
  fi
  lap "$name build"
  local no_aslr=""
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    no_aslr="setarch $(uname -m) -R"
  fi
  run_under=$no_aslr run_tests "$name" "$tsan_build" -R '^Tsan\.' --no-tests=error
}
run_tsan_faults

# The benchmarks are built and run once, briefly, in the second pass: their figures come from a
# Release build of their own, and the sanitizers would only slow them. The memcheck step, too, runs
# only there: valgrind does not run programs built with the sanitizers.
run_pass sanitizer "$build" -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_WERROR=ON -DVX_BUILD_BENCH=OFF
run_pass release "$release_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WERROR=ON -DVX_BUILD_BENCH=ON

trap 'bash scripts/test-services.sh stop >/dev/null 2>&1 || true; rm -rf "$VX_TEST_TMP"' EXIT
for line in "${summary[@]}"; do
  echo "test.sh: $line"
done
report_times
if [ "$failed" -ne 0 ]; then
  echo "test.sh: FAILED"
  exit 1
fi
echo "test.sh: all passed"
