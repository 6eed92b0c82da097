/*
 * A handle that owns its implementation through a unique_ptr and forwards every call to it.
 * Connect, Disconnect and SendData call CheckContext first; GetStatistics and IsConnected forward
 * directly. After Reset() with no arguments, every call fails the assertion in Impl until Reset
 * with arguments installs a new implementation.
 */
#include "SessTranspLayer/StlConnection.h"

namespace SessTranspLayer {

StlConnection::StlConnection(const StlConfig& cfg, NyLogV2::Log& parentLog, IStl2Owner& user, IStlTransport& transport)
    : m_impl(std::make_unique<StlConnectionImpl>(cfg, parentLog, user, transport))
{
}

void StlConnection::Reset(const StlConfig& cfg, NyLogV2::Log& parentLog, IStl2Owner& user, IStlTransport& transport)
{
    // The new implementation is built before the old one is destroyed by the move-assignment, so
    // both exist briefly.
    auto fresh = std::make_unique<StlConnectionImpl>(cfg, parentLog, user, transport);
    m_impl = std::move(fresh);
}

void StlConnection::Reset() { m_impl.reset(); }

StlConnectionImpl& StlConnection::Impl() const
{
    // Asserts when there is no implementation, which is the case after Reset() and before a Reset
    // with arguments.
    ESS_ASSERT(m_impl);
    return *m_impl;
}

void StlConnection::Connect()
{
    Impl().CheckContext();
    Impl().Connect();
}

void StlConnection::Disconnect()
{
    Impl().CheckContext();
    Impl().Disconnect();
}

StlStatistics StlConnection::GetStatistics() const { return Impl().GetStatistics(); }

bool StlConnection::IsConnected() const { return Impl().IsConnected(); }

void StlConnection::SendData(const Utils::ByteArray& data)
{
    Impl().CheckContext();
    Impl().SendData(data);
}

}  // namespace SessTranspLayer
