#include "NyNet/HostAddr.h"

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "Utils/ManagedList.h"
#include "Utils/StringUtils.h"

namespace NyNet {

HostAddr::Addr::Addr(const std::string& text)
{
    Utils::ManagedList<std::string> pieces(/*ownItems=*/true, /*allowNullItems=*/false);
    Utils::SplitString(text, "://", pieces, /*skipEmpty=*/true);
    if (pieces.Size() == 1) {
        m_host = *pieces[0];
    } else if (pieces.Size() == 2) {
        m_service = *pieces[0];
        m_host = *pieces[1];
    } else {
        ESS_THROW_MSG(text + " is an incorrect address");
    }
}

HostAddr::Addr::Addr(const boost::asio::ip::address& addr)
{
    boost::system::error_code ec;
    m_host = addr.to_string(ec);
    ESS_ASSERT(!ec);
}

HostAddr::HostAddr(const std::string& text, std::int32_t port) : m_addr(text), m_port(port)
{
    ESS_ASSERT(IsConsistent());
}

HostAddr::HostAddr(const boost::asio::ip::address& addr, std::int32_t port) : m_addr(addr), m_port(port)
{
    ESS_ASSERT(IsConsistent());
}

HostAddr::HostAddr(SpecHost host, std::int32_t port) : m_addr(SpecHost2Str(host)), m_port(port)
{
    ESS_ASSERT(IsConsistent());
}

std::string HostAddr::SpecHost2Str(SpecHost host)
{
    switch (host) {
    case shLocalhost:
        return "127.0.0.1";
    case shLocalhostV6:
        return "::1";
    case shBroadcast:
        return "255.255.255.255";
    case shAny:
        return "0.0.0.0";
    case shAnyV6:
        return "::";
    }
    ESS_HALT("Wrong enum");
    return std::string();
}

bool HostAddr::IsEmpty() const
{
    return Host().empty() && Service().empty() && m_port == -1;
}

bool HostAddr::IsConsistent() const
{
    if (IsEmpty())
        return true;
    if (!Service().empty())
        return m_port != -1;
    if (!Host().empty())
        return static_cast<std::uint32_t>(m_port) <= 65535;
    return false;
}

std::string HostAddr::ResolveService() const
{
    return Service().empty() ? std::to_string(m_port) : Service();
}

}  // namespace NyNet
