#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"
#include "VdiCommon/SendDataRes.h"

namespace NyLogV2 {
class Log;
}
namespace iCore {
class MsgThread;
}

namespace VdiCommon {

// What a packet carrier reports, always as messages on the thread that made the carrier.
class ILowLevelTransportEvents : public Utils::IBasicInterface {
public:
    // The channel opened (true, its largest packet) or closed (false, 0).
    virtual void OnConnectionChanged(bool connected, std::uint32_t maxPacketSize) = 0;
    // One whole received packet.
    virtual void OnDataRecv(const Utils::ByteArray& packet) = 0;
};

// A packet carrier with a largest packet size and a result per packet. Used on the thread that
// made it.
class ILowLevelTransport : public Utils::IBasicInterface {
public:
    using SendCallback = std::function<void(const SendDataRes&)>;

    // The result comes later, in a message of its own, never inside this call.
    virtual void SendPacket(const Utils::ByteArray& data, const SendCallback& callback) = 0;
    // Reports the channel as open when it is.
    virtual void Start() = 0;
};

// What a factory of carriers receives.
struct LlEnvToCreate {
    iCore::MsgThread& m_thread;
    NyLogV2::Log& m_log;
    ILowLevelTransportEvents& m_events;
};

using LlTransportFactory = std::function<std::unique_ptr<ILowLevelTransport>(const LlEnvToCreate&)>;

}  // namespace VdiCommon
