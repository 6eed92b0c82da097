#pragma once

#include <cstdint>

namespace NyNetTest {

// The descriptor of this process that listens on TCP port (IPv4 or IPv6), or -1: for tests that
// act on a server's listening socket under it.
int ListeningDescriptor(std::uint16_t port);

}  // namespace NyNetTest
