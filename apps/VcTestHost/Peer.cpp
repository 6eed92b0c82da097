/*
 * Carries the desktop side of the channel on the peer's message thread. PeerCarrier turns
 * HostChannel's desktop callbacks, which come on the host's threads, into posted calls to its
 * transport events, and passes outgoing packets to DesktopSend. Softphone builds a session adapter
 * whose low-level transport is such a carrier, and EchoPeer drives a carrier directly. Emit is the
 * only output path, and g_outMutex serialises every event line together with the descriptor it
 * goes to.
 */
#include "Peer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "VdiCommon/VxcAdapter.h"
#include "VoxmereControl/ControlRequests.h"
#include "VxProtocol/MakePacket.h"
#include "iCore/MsgThread.h"

namespace VcTestHost {

namespace {

// Guards g_eventsFd and each whole line's output, so lines from different threads never mix with
// one another.
std::mutex g_outMutex;
int g_eventsFd = -1;

const char* const kLocalSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

std::string RemoteSdp(int port)
{
    return "v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " + std::to_string(port) +
           " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
}

}  // namespace

void SetEventsFd(int fd)
{
    const std::lock_guard<std::mutex> lock(g_outMutex);
    g_eventsFd = fd;
}

void Emit(const nlohmann::json& j)
{
    const std::string line = j.dump() + "\n";
    const std::lock_guard<std::mutex> lock(g_outMutex);
    if (g_eventsFd < 0) {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    // Loops because a write may take only part of the line; EINTR retries, while an error or a
    // zero write drops the rest of the line.
    for (std::size_t at = 0; at < line.size();) {
        const ssize_t n = ::write(g_eventsFd, line.data() + at, line.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += static_cast<std::size_t>(n);
    }
}

std::string Hex(const std::uint8_t* p, std::size_t n)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // High nibble first: 0xA5 gives "a5".
        s.push_back(kDigits[p[i] >> 4]);
        s.push_back(kDigits[p[i] & 15]);
    }
    return s;
}

Bytes FromHex(const std::string& text)
{
    Bytes out;
    // Reads whole pairs only, so an odd last character is ignored: "abc" gives the single byte
    // 0xab.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

PeerCarrier::PeerCarrier(HostChannel& host, VdiCommon::ILowLevelTransportEvents& events)
    : iCore::MsgObject(iCore::MsgObject::OwnedByCreator), m_host(host), m_events(events)
{
    HostChannel::Desktop desktop;
    // Reports a packet size of 0 on disconnect, and CHANNEL_MAX_MESSAGE on connect.
    desktop.m_onConnection = [this](bool connected) {
        PostLambda([this, connected] { m_events.OnConnectionChanged(connected, connected ? CHANNEL_MAX_MESSAGE : 0); });
    };
    desktop.m_onMessage = [this](const Bytes& message) {
        // Copied on the host's thread, because the posted lambda runs after this callback has
        // returned.
        const Utils::ByteArray packet(message.data(), static_cast<std::uint32_t>(message.size()));
        PostLambda([this, packet] { m_events.OnDataRecv(packet); });
    };
    m_host.SetDesktop(std::move(desktop));
}

// Clears the host's callbacks, which capture this, so nothing is posted to a destroyed carrier.
PeerCarrier::~PeerCarrier() { m_host.SetDesktop({}); }

void PeerCarrier::SendPacket(const Utils::ByteArray& data, const SendCallback& callback)
{
    const bool sent = m_host.DesktopSend(Bytes(data.Data(), data.Data() + data.Size()));
    // The result reaches the callback later, on the message thread, never inside SendPacket; a
    // closed channel gives RemoteNotReady.
    PostLambda([callback, sent] {
        callback(sent ? VdiCommon::SendDataRes::Ok : VdiCommon::SendDataRes::RemoteNotReady);
    });
}

void PeerCarrier::Start()
{
    // Reports a channel that is already open when the carrier starts.
    if (m_host.IsConnected())
        PostLambda([this] { m_events.OnConnectionChanged(true, CHANNEL_MAX_MESSAGE); });
}

Softphone::Softphone(HostChannel& host, NyLogV2::Log& log)
{
    const VdiCommon::VxcAdapterEnv env{iCore::CurrentMsgThread(), log, true, *this,
                                       [&host](const VdiCommon::LlEnvToCreate& ll) {
                                           return std::make_unique<PeerCarrier>(host, ll.m_events);
                                       }};
    m_adapter = VdiCommon::CreateVxcAdapter(env);
}

Softphone::~Softphone() { m_adapter.reset(); }

void Softphone::Send(const Bytes& block)
{
    m_adapter->Send(Utils::ByteArray(block.data(), static_cast<std::uint32_t>(block.size())));
}

Bytes Softphone::StreamStart(const std::string& name, int remotePort)
{
    VoxmereControl::StreamStartData msg;
    msg.m_name = name;
    msg.m_localSdp = kLocalSdp;
    msg.m_remoteSdp = RemoteSdp(remotePort);
    VxProtocol::PackHeader header;
    header.isRequest = 1;
    header.cmd = VxProtocol::CommandId(0);
    header.ver = 1;
    const Utils::ByteArray packet = VxProtocol::MakePacket(header, msg);
    return Bytes(packet.Data(), packet.Data() + packet.Size());
}

void Softphone::OnStateChanged()
{
    // m_adapter is empty while CreateVxcAdapter is still running and after the destructor's reset,
    // so those calls report FatalError.
    Emit({{"event", "session"}, {"state", m_adapter ? m_adapter->GetState().m_state.ToString() : "FatalError"}});
}

void Softphone::OnRecvData(const Utils::ByteArray& data)
{
    // A set m_onReply takes every block, and nothing is printed.
    if (m_onReply) {
        m_onReply(data);
        return;
    }
    Emit({{"event", "reply"}, {"size", data.Size()}, {"hex", Hex(data.Data(), data.Size())}});
}

EchoPeer::EchoPeer(HostChannel& host) : m_carrier(std::make_unique<PeerCarrier>(host, *this)) { m_carrier->Start(); }

void EchoPeer::Send(const Bytes& message)
{
    m_carrier->SendPacket(Utils::ByteArray(message.data(), static_cast<std::uint32_t>(message.size())),
                          [](const VdiCommon::SendDataRes&) {});
}

void EchoPeer::OnConnectionChanged(bool connected, std::uint32_t maxPacketSize)
{
    Emit({{"event", "channel"}, {"connected", connected}, {"max", maxPacketSize}});
}

void EchoPeer::OnDataRecv(const Utils::ByteArray& packet)
{
    Emit({{"event", "raw"}, {"size", packet.Size()}, {"hex", Hex(packet.Data(), packet.Size())}});
}

}  // namespace VcTestHost
