/*
 * Runs the channel echo test on the channel driver. EchoServerRunner starts a low-priority message
 * thread, and on that thread a VdiTestEchoServer is made with new and left to the thread. The
 * server builds its transport through the given factory and passes itself as the event sink. Each
 * received packet is checked at once against the running counter sequence. The echo is then posted
 * to run later on the same thread and goes back whole, or cut to the channel's largest packet.
 * Each send's result is only logged.
 */
#include "Tests/Vdi/Client/VdiTestEchoServer.h"

#include <iostream>

#include <fmt/format.h>

#include "ESS/Assert.h"
#include "NyLogV2/LogRoot.h"
#include "VMware/Client/Driver.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadRunnerFunc.h"

namespace Tests::Vdi::Client {

namespace {

std::uint32_t ReadLe32(const std::uint8_t* p)
{
    // Byte 0 is the lowest. Bytes 01 02 00 00 read as 0x0201 = 513.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

class EchoServerRunner final : public Utils::IVirtualDestroy {
public:
    EchoServerRunner()
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.name = "EchoServer";
        profile.priority = QThread::LowPriority;
        profile.anyThreadWaits = true;
        // The server pointer is not kept: an OwnedByThread object is left to its message thread.
        m_runner = std::make_unique<iCore::ThreadRunnerFunc>(profile, [](iCore::MsgThread&) {
            new VdiTestEchoServer([](const VdiCommon::LlEnvToCreate& env) {
                return VMware::Client::CreateLowLevelTransport(env.m_thread, env.m_log, env.m_events);
            });
        });
    }

private:
    std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
};

}  // namespace

VdiTestEchoServer::VdiTestEchoServer(const VdiCommon::LlTransportFactory& factory)
    : iCore::MsgObject(iCore::MsgObject::OwnedByThread), m_log(NyLogV2::LogRoot::RootLog(), "EchoServer")
{
    ESS_ASSERT(factory && "llCreateCallback");
    // The transport gets this thread, the log and *this as its events, so OnConnectionChanged and
    // OnDataRecv come back to this object.
    m_transport = factory(VdiCommon::LlEnvToCreate{getMsgThread(), m_log, *this});
    if (!m_transport) {
        Line("Something went wrong, cannot create Citrix env", false);
        // Without a transport there is nothing to start, so the thread is stopped instead of
        // idling.
        getMsgThread().Stop();
        return;
    }
    m_transport->Start();
    Line("EchoServer starting.", true);
}

// Members are destroyed in reverse order, and m_log comes after m_transport, so it would go first.
// Resetting here ends the transport, which was given m_log, while the log is still alive.
VdiTestEchoServer::~VdiTestEchoServer() { m_transport.reset(); }

void VdiTestEchoServer::Line(const std::string& text, bool console)
{
    m_log.Add(NyLogV2::TagInfo, text.c_str());
    if (console)
        std::wcout << std::wstring(text.begin(), text.end()) << std::endl;
}

void VdiTestEchoServer::OnConnectionChanged(bool connected, std::uint32_t maxPacketSize)
{
    Line(fmt::format("OnConnected: {}", connected), true);
    Line(fmt::format("Client side max buffer lenght: {}", maxPacketSize), false);
    // Any change of connection starts the counter check again from 0.
    m_expected = 0;
    // A disconnect reports 0 here, which makes Echo drop packets until a channel reports a size.
    m_maxPacketSize = maxPacketSize;
}

void VdiTestEchoServer::OnDataRecv(const Utils::ByteArray& packet)
{
    Line(fmt::format("OnDataReceived, packet size: {}", packet.Size()), false);
    CheckSequence(packet);
    // The check runs now and the echo later on this thread. The lambda holds its own copy of the
    // packet, which may share the same block.
    PostLambda([this, packet] { Echo(packet); });
}

void VdiTestEchoServer::CheckSequence(const Utils::ByteArray& packet)
{
    packet.AssertIsNotNull();
    // Only whole counters count: a 6-byte packet yields 1, and the 2 trailing bytes are ignored.
    const std::uint32_t n = packet.Size() / 4;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t v = ReadLe32(packet.Data() + 4 * i);
        if (v != m_expected) {
            Line(fmt::format("Test failed. Invalid number sequence, expected {}, actual {}.", m_expected, v), true);
            // m_expected is left as it was, so the next packet is still checked against the same
            // number. After 0 then 5, the failure reads "expected 1, actual 5".
            break;
        }
        if (++m_expected == kCycle) {
            Line(fmt::format("Packet received, percent: {}", m_expected * 100.0 / kCycle), true);
            Line("===========================", true);
            m_expected = 0;
            // Counters after the one that completes the cycle, in the same packet, are not
            // checked.
            return;
        }
    }
    // Progress with one decimal. 400 counters from 0 give 400 * 100.0 / 10000, logged as 4.0.
    Line(fmt::format("Packet received, percent: {:.{}f}", m_expected * 100.0 / kCycle, 1), true);
}

void VdiTestEchoServer::Echo(const Utils::ByteArray& packet)
{
    if (packet.Size() == 0)
        return;
    const auto done = [this](const VdiCommon::SendDataRes& res) { OnSendDataRes(res); };
    if (m_maxPacketSize == 0) {
        // No channel to cut for: the packet would never be sent whole or in pieces.
        Line(fmt::format("Echo dropped, no channel: packet size {}", packet.Size()), false);
        return;
    }
    if (packet.Size() <= m_maxPacketSize) {
        m_transport->SendPacket(packet, done);
        return;
    }
    // Each piece gets its own completion callback. 4000 bytes with a size of 1600 go as 1600, 1600
    // and 800.
    for (std::uint32_t at = 0; at < packet.Size(); at += m_maxPacketSize) {
        const std::uint32_t n = std::min(m_maxPacketSize, packet.Size() - at);
        m_transport->SendPacket(Utils::ByteArray(packet.Data() + at, n), done);
    }
}

void VdiTestEchoServer::OnSendDataRes(const VdiCommon::SendDataRes& res)
{
    Line(fmt::format("SendDataRes: {}", res.ToString()), false);
}

std::unique_ptr<Utils::IVirtualDestroy> CreateEchoServer() { return std::make_unique<EchoServerRunner>(); }

}  // namespace Tests::Vdi::Client
