#include "NyNet/HostAddr2BoostEndpoint.h"

#include <cstdint>

#include "ESS/Assert.h"

namespace NyNet {

namespace {

template <class TProtocol>
bool TryConvertEndPoint(const HostAddr& addr, typename TProtocol::endpoint& ep)
{
    ESS_ASSERT(!addr.IsEmpty());
    if (!addr.Service().empty())
        return false;
    boost::system::error_code ec;
    const boost::asio::ip::address ip = boost::asio::ip::make_address(addr.Host(), ec);
    if (ec)
        return false;
    ep = typename TProtocol::endpoint(ip, static_cast<std::uint16_t>(addr.Port()));
    return true;
}

}  // namespace

bool TryConvertTcpEndPoint(const HostAddr& addr, boost::asio::ip::tcp::endpoint& ep)
{
    return TryConvertEndPoint<boost::asio::ip::tcp>(addr, ep);
}

bool TryConvertUdpEndPoint(const HostAddr& addr, boost::asio::ip::udp::endpoint& ep)
{
    return TryConvertEndPoint<boost::asio::ip::udp>(addr, ep);
}

}  // namespace NyNet
