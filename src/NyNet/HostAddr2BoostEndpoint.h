#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "NyNet/HostAddr.h"

namespace NyNet {

// The endpoint of an address whose host is an IP literal and which has no service; false (the
// endpoint untouched) when the address needs name resolution. The empty address is a failed
// assertion "!addr.IsEmpty()". No resolution, no blocking, any thread.
bool TryConvertTcpEndPoint(const HostAddr& addr, boost::asio::ip::tcp::endpoint& ep);
bool TryConvertUdpEndPoint(const HostAddr& addr, boost::asio::ip::udp::endpoint& ep);

}  // namespace NyNet
