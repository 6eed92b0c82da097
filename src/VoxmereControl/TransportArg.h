#pragma once

#include <string>
#include <variant>

#include "NyNet/HostAddr.h"

namespace VoxmereControl {

// The address of the controller's TCP server.
struct TcpClientArg {
    NyNet::HostAddr m_addr;
};

// What the client's transport is made from: none, a TCP server address, or a text. Only the
// second can yield a transport.
using TransportArg = std::variant<std::monostate, TcpClientArg, std::string>;

}  // namespace VoxmereControl
