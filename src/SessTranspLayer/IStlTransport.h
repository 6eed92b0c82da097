#pragma once

#include <cstdint>
#include <string>

#include "SessTranspLayer/StlCmd.h"
#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"

namespace SessTranspLayer {

// What a carrier reports to its session connection, on the connection's thread.
class IStlTransport2Owner : public Utils::IBasicInterface {
public:
    virtual void OnConnected() = 0;
    // One delivery: a block as the peer's carrier sent it, or a part of the stream.
    virtual void OnDataRecv(const Utils::ByteArray& data) = 0;
    virtual void OnTranspError(const std::wstring& text) = 0;
};

// The carrier below a session connection: byte blocks of at most the configured size, in order,
// possibly lost or damaged.
class IStlTransport : public Utils::IBasicInterface {
public:
    virtual bool IsConnected() = 0;
    virtual void SetUser(IStlTransport2Owner& user) = 0;
    virtual void Send(const Utils::ByteArray& block) = 0;
};

// The user of a session connection, called on the connection's thread. OnSessionData and
// OnSessionDisconnected run inside the connection's state machine: Connect and Disconnect must be
// posted from them, not called. The id is always the connection's own source id.
class IStl2Owner : public Utils::IBasicInterface {
public:
    virtual void OnSessionConnected(std::uint64_t id) = 0;
    virtual void OnSessionData(const Utils::ByteArray& payload, std::uint64_t id) = 0;
    virtual void OnSessionDisconnected(DiscCause cause, std::uint64_t id) = 0;
};

}  // namespace SessTranspLayer
