#pragma once

#include <cstdint>
#include <memory>

#include "NyLogV2/Log.h"
#include "Utils/IVirtualDestroy.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgObject.h"

namespace Tests::Vdi::Client {

// The channel echo test: every raw channel packet goes back unchanged (cut into pieces of the
// channel's largest size when larger), and the peer's little-endian 32-bit counters, 0..9999 and
// round again, are checked and their progress logged. Lives on the message thread that makes it,
// owned by that thread.
class VdiTestEchoServer final : public iCore::MsgObject, public VdiCommon::ILowLevelTransportEvents {
public:
    static constexpr std::uint32_t kCycle = 10000;

    explicit VdiTestEchoServer(const VdiCommon::LlTransportFactory& factory);
    ~VdiTestEchoServer() override;

    void OnConnectionChanged(bool connected, std::uint32_t maxPacketSize) override;
    void OnDataRecv(const Utils::ByteArray& packet) override;

private:
    void Line(const std::string& text, bool console);
    void CheckSequence(const Utils::ByteArray& packet);
    void Echo(const Utils::ByteArray& packet);
    void OnSendDataRes(const VdiCommon::SendDataRes& res);

    std::unique_ptr<VdiCommon::ILowLevelTransport> m_transport;
    NyLogV2::Log m_log;
    std::uint32_t m_expected = 0;
    std::uint32_t m_maxPacketSize = 0;
};

// Starts the echo test on the channel driver, on a message thread "EchoServer"; destroying the
// result stops the thread and the server.
std::unique_ptr<Utils::IVirtualDestroy> CreateEchoServer();

}  // namespace Tests::Vdi::Client
