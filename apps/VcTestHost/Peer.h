#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "HostChannel.h"
#include "NyLogV2/Log.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "VoxmereControl/IVxcTransp.h"
#include "iCore/MsgObject.h"

namespace VcTestHost {

// Writes one JSON object as a line, any thread: on standard output, or on the events descriptor
// once one is set. The plug-in prints to standard output too, from its own threads and a
// character at a time on the wide stream, so a line there can end up behind a piece of its text.
void Emit(const nlohmann::json& j);
void SetEventsFd(int fd);
std::string Hex(const std::uint8_t* p, std::size_t n);
Bytes FromHex(const std::string& text);

// The desktop end of the channel as a packet carrier, on the peer's message thread.
class PeerCarrier final : public VdiCommon::ILowLevelTransport, public iCore::MsgObject {
public:
    PeerCarrier(HostChannel& host, VdiCommon::ILowLevelTransportEvents& events);
    ~PeerCarrier() override;

    void SendPacket(const Utils::ByteArray& data, const SendCallback& callback) override;
    void Start() override;

private:
    HostChannel& m_host;
    VdiCommon::ILowLevelTransportEvents& m_events;
};

// The softphone in the desktop: the server end of the session over the channel; prints every
// session state and every control block that arrives as JSON lines.
class Softphone final : public VoxmereControl::IVxcTranspEvents {
public:
    Softphone(HostChannel& host, NyLogV2::Log& log);
    ~Softphone() override;

    void Send(const Bytes& block);
    // A StreamStartData request with name and a PCMU SDP pair whose remote side is 127.0.0.1 at
    // remotePort; its bytes.
    Bytes StreamStart(const std::string& name, int remotePort = 4002);

    void OnStateChanged() override;
    void OnRecvData(const Utils::ByteArray& data) override;

    // When set, received blocks go here instead of standard output (benchmarks).
    std::function<void(const Utils::ByteArray&)> m_onReply;

private:
    std::unique_ptr<VoxmereControl::IVxcTransp> m_adapter;
};

// The echo test's peer: raw channel messages, each printed with its size and bytes.
class EchoPeer final : public VdiCommon::ILowLevelTransportEvents {
public:
    explicit EchoPeer(HostChannel& host);
    void Send(const Bytes& message);
    void OnConnectionChanged(bool connected, std::uint32_t maxPacketSize) override;
    void OnDataRecv(const Utils::ByteArray& packet) override;

private:
    std::unique_ptr<PeerCarrier> m_carrier;
};

}  // namespace VcTestHost
