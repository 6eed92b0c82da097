#!/usr/bin/env bash
# The layering check on a small tree of its own: passes on a clean tree, fails naming the file and
# line of a planted upward include, and names a planted link cycle.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check-layers.py"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/src/ESS" "$tree/src/NyLogV2" "$tree/src/NyNet"
printf 'add_library(ESS STATIC Throw.cpp)\n' > "$tree/src/ESS/CMakeLists.txt"
printf '#include "ESS/Throw.h"\n' > "$tree/src/ESS/Throw.cpp"
printf '#pragma once\n' > "$tree/src/ESS/Throw.h"
printf 'add_library(NyLogV2 STATIC Log.cpp)\ntarget_link_libraries(NyLogV2 PUBLIC ESS)\n' > "$tree/src/NyLogV2/CMakeLists.txt"
printf '#include "NyLogV2/Log.h"\n#include "ESS/Throw.h"\n' > "$tree/src/NyLogV2/Log.cpp"
printf '#pragma once\n' > "$tree/src/NyLogV2/Log.h"
printf 'add_library(NyNet STATIC Net.cpp)\ntarget_link_libraries(NyNet PUBLIC NyLogV2 ESS)\n' > "$tree/src/NyNet/CMakeLists.txt"
printf '#include "NyLogV2/Log.h"\n' > "$tree/src/NyNet/Net.cpp"

fail() { echo "FAILED: $*"; exit 1; }

python3 "$check" "$tree" > "$tree/clean.txt" || { cat "$tree/clean.txt"; fail "a clean tree was refused"; }

# An upward include: the error system includes the log.
printf '#include "ESS/Throw.h"\n\n#include "NyLogV2/Log.h"\n' > "$tree/src/ESS/Throw.cpp"
if python3 "$check" "$tree" > "$tree/upward.txt"; then
    fail "the upward include passed"
fi
expected='src/ESS/Throw.cpp:3: ESS (foundation) includes NyLogV2/Log.h of NyLogV2 (logging), a higher level'
grep -qxF "$expected" "$tree/upward.txt" || { cat "$tree/upward.txt"; fail "no line: $expected"; }
printf '#include "ESS/Throw.h"\n' > "$tree/src/ESS/Throw.cpp"

# A link cycle: the log links the network, which links the log.
printf 'add_library(NyLogV2 STATIC Log.cpp)\ntarget_link_libraries(NyLogV2 PUBLIC ESS\n  NyNet)\n' > "$tree/src/NyLogV2/CMakeLists.txt"
if python3 "$check" "$tree" > "$tree/cycle.txt"; then
    fail "the link cycle passed"
fi
grep -q 'src/NyLogV2/CMakeLists.txt:2: NyLogV2 (logging) links NyNet (network), a higher level' "$tree/cycle.txt" ||
    { cat "$tree/cycle.txt"; fail "the upward link was not named"; }
grep -q 'link cycle: NyLogV2 -> NyNet -> NyLogV2' "$tree/cycle.txt" || { cat "$tree/cycle.txt"; fail "the cycle was not named"; }
echo "the layering check refuses a planted upward include and a planted link cycle"
