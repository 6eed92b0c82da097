#pragma once

#include <memory>

#include "SessTranspLayer/StlConnectionImpl.h"

namespace SessTranspLayer {

// The public face of a session connection: owns one StlConnectionImpl and forwards to it on the
// connection's thread.
class StlConnection {
public:
    StlConnection() = default;
    StlConnection(const StlConfig& cfg, NyLogV2::Log& parentLog, IStl2Owner& user, IStlTransport& transport);

    // Builds a new connection, then deletes the old one.
    void Reset(const StlConfig& cfg, NyLogV2::Log& parentLog, IStl2Owner& user, IStlTransport& transport);
    void Reset();

    void Connect();
    void Disconnect();
    StlStatistics GetStatistics() const;
    bool IsConnected() const;
    void SendData(const Utils::ByteArray& data);

    StlConnectionImpl& Impl() const;

private:
    std::unique_ptr<StlConnectionImpl> m_impl;
};

}  // namespace SessTranspLayer
