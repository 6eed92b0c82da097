#!/usr/bin/env bash
# The test command on a small project of its own: a pass that fails (to build, or in a test) does
# not stop the other, the summary names each pass's result and the failed tests (the memcheck and
# benchmark steps on lines of their own), and the exit code is not 0 unless both passed; each pass's
# skipped tests are named with their count. The ThreadSanitizer step builds only its program, runs
# only its tests, and its failure alone fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_tree <folder> <Debug builds> <release fails> <ThreadSanitizer step: passes|unreported|unbuilt>
make_tree() {
  local tree=$1 debug_builds=$2 release_fails=$3 tsan=$4
  local tsan_builds=true tsan_reports=true
  [ "$tsan" = unbuilt ] && tsan_builds=false
  [ "$tsan" = unreported ] && tsan_reports=false
  mkdir -p "$tree/scripts"
  cp "$here/scripts/test.sh" "$here/scripts/skipped-tests.py" "$tree/scripts/"
  printf '#!/usr/bin/env bash\n' >"$tree/scripts/install-deps.sh"
  printf '#!/usr/bin/env bash\n' >"$tree/scripts/test-services.sh"
  printf 'pass\n' >"$tree/scripts/check-layers.py"
  cat >"$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(Mini NONE)
enable_testing()
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT $debug_builds)
  add_custom_target(broken ALL COMMAND false)
endif()
add_test(NAME Mini.Passes COMMAND true)
add_test(NAME Mini.SkipsOneCase COMMAND sh -c "echo '[  SKIPPED ] Suite.NeedsRoot (0 ms)'")
add_test(NAME Mini.NotRun COMMAND sh -c "exit 77")
set_tests_properties(Mini.NotRun PROPERTIES SKIP_RETURN_CODE 77)
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND $release_fails)
  add_test(NAME Mini.Fails COMMAND false)
  add_test(NAME Bench.Mini COMMAND false)
  set_tests_properties(Bench.Mini PROPERTIES LABELS bench-smoke)
  add_test(NAME Memcheck.Mini COMMAND false)
  set_tests_properties(Memcheck.Mini PROPERTIES LABELS memcheck)
elseif(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  add_test(NAME Memcheck.Quick COMMAND true)
  set_tests_properties(Memcheck.Quick PROPERTIES LABELS memcheck)
endif()
add_test(NAME Bench.Quick COMMAND true)
set_tests_properties(Bench.Quick PROPERTIES LABELS bench-smoke)
if(VX_SANITIZE STREQUAL "thread")
  add_custom_target(WholeTree ALL COMMAND false)
  add_custom_target(TsanPlantedFaults COMMAND $tsan_builds)
  add_test(NAME Tsan.Reports COMMAND $tsan_reports)
endif()
CMAKE
}

# start <tree>: runs the copy in the background, away from the calling run's folders (it removes its
# VX_TEST_TMP at the end); its output goes to <tree>.out, its exit code to <tree>.code.
start() {
  (
    code=0
    cd "$1" && env -u VX_TEST_TMP -u VX_TEST_BUILD_DIR -u VX_TEST_RELEASE_BUILD_DIR -u VX_TEST_TSAN_BUILD_DIR \
      PATH="$work/bin:$PATH" TMPDIR="$work" bash scripts/test.sh >"$1.out" 2>&1 || code=$?
    echo "$code" >"$1.code"
  ) &
}

# result <tree>: that run's output in $out, its exit code in $code.
result() {
  out=$(<"$1.out")
  code=$(<"$1.code")
}

# check <text> [-x]: a line of the output holds the text (with -x: is it).
check() {
  local how=-qF
  [ "${2:-}" = -x ] && how=-qxF
  if ! grep "$how" -- "$1" <<<"$out"; then
    echo "missing: $1"
    echo "$out" | tail -n 20
    exit 1
  fi
}

# No npm: the peer install is not this test's business.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 127\n' >"$work/bin/npm"

# The runs share nothing: they run side by side.
make_tree "$work/broken" FALSE TRUE unbuilt
make_tree "$work/fine" TRUE FALSE passes
make_tree "$work/unreported" TRUE FALSE unreported
for tree in broken fine unreported; do
  start "$work/$tree"
done
wait

result "$work/broken"
[ "$code" -ne 0 ] || { echo "a failed run exited with 0"; echo "$out" | tail -n 20; exit 1; }
check "test.sh: tsan planted faults build: FAILED"
check "test.sh: sanitizer build: FAILED"
check "test.sh: release benchmark smoke: FAILED: Bench.Mini"
check "test.sh: release memcheck: FAILED: Memcheck.Mini"
# The labelled steps' tests are not in the pass's own list.
check "test.sh: release tests: FAILED: Mini.Fails; 2 skipped"
check "test.sh: FAILED"

result "$work/fine"
[ "$code" -eq 0 ] || { echo "a good run exited with $code"; echo "$out" | tail -n 20; exit 1; }
# Neither the tree's other targets (one fails to build) nor its other tests (some skip) are the step's.
check "test.sh: tsan planted faults: passed" -x
check "test.sh: sanitizer tests: passed"
check "test.sh: sanitizer benchmark smoke: passed"
check "test.sh: release tests: passed; 2 skipped: Suite.NeedsRoot, Mini.NotRun"
check "test.sh: release memcheck: passed"
check "test.sh: all passed"

# A planted fault that goes unreported fails the run, though everything else passed.
result "$work/unreported"
[ "$code" -ne 0 ] || { echo "a run with an unreported planted fault exited with 0"; echo "$out" | tail -n 20; exit 1; }
check "test.sh: tsan planted faults: FAILED: Tsan.Reports" -x
check "test.sh: sanitizer tests: passed"
check "test.sh: release tests: passed"
check "test.sh: FAILED"
echo "test command summary: every run as expected"
