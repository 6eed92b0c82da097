#pragma once

#include "Utils/Guarded/AppEntry.h"

namespace QtSharedMemTransp {

// The item "SharedMemTranspTest": a soak test of the shared-memory transport with the packet
// layer, run by two processes against each other with the same segment name ("boolIsServer
// memName"). Each side sends bursts of numbered packets with random payloads, checks that the
// numbers it receives follow each other, prints its state changes and statistics, and ends on a
// key press, a packet out of order, or a transport that leaves Connected. The statistics line comes
// every 15 s, or every VX_SHM_TEST_STATS_MS milliseconds when that variable is set. Returns 0; with other
// than two parameters it prints "usage: boolIsServer memName". Main thread; the test runs on its
// own message thread "Test".
int TranspTestEntry(const Utils::ArgStringList& params);

}  // namespace QtSharedMemTransp
