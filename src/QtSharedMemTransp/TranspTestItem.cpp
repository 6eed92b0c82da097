/*
 * Runs a soak test of the shared-memory transport with the packet layer on one side, server or
 * client, of a pair of processes. The constructor creates the transport and starts two periodic
 * timers: one prints statistics and one stops the thread on a key press. Transport events drive
 * the rest. Connected schedules a burst of packets. Incoming bytes go to the protocol, which calls
 * OnTestPacket to check sequence numbers. An emptied send buffer schedules the next burst. Any
 * state other than Connected stops the message thread, and that ends TranspTestEntry.
 */
#include "QtSharedMemTransp/TranspTestItem.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include <QMutexLocker>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyMeta/Info.h"
#include "Platform/WinImpl/Console.h"
#include "QtSharedMemTransp/ITransp.h"
#include "Utils/EnvNumber.h"
#include "Utils/GlobalMutex.h"
#include "Utils/LexicalCast.h"
#include "Utils/StatisticElement.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"
#include "VxProtocol/CommandList.h"
#include "VxProtocol/Message.h"
#include "VxProtocol/VxProto.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgSimple.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadRunnerFunc.h"

namespace QtSharedMemTransp {

namespace {

// The single message type both sides exchange; CreateInfo registers its two fields by name with
// NyMeta.
struct TestPacket : VxProtocol::Message {
    // Sequence number within the sender's stream, from 0.
    std::int32_t m_packetNum = 0;
    Utils::ByteArray m_payload;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_packetNum", &m_packetNum);
        info->AddField("m_payload", &m_payload);
        return info;
    }
};

// TestPacket is listed as a request here and as a response in RespList, so the server (the
// responder) and the client can both send it.
struct RequestList final : VxProtocol::CommandList {
    RequestList() : CommandList(/*isRequest=*/true) { Add<TestPacket>(false); }
};

struct RespList final : VxProtocol::CommandList {
    RespList() : CommandList(/*isRequest=*/false) { Add<TestPacket>(false); }
};

using Proto = VxProtocol::VxProto<1, RequestList, RespList>;
using Stats = Utils::StatisticElement<std::int32_t, std::int64_t, std::uint32_t>;

// The generator of Utils::Random with a seed of its own, so that the two sides draw different
// sizes and delays.
class SeededRandom {
public:
    explicit SeededRandom(std::uint32_t seed) : m_seed(seed) {}
    std::uint32_t Next(std::uint32_t bound)
    {
        // A linear congruential step; unsigned arithmetic wraps modulo 2^32.
        m_seed = m_seed * 134775813u + 1u;
        // Scales the 32-bit state into [0, bound) by taking the high half of state × bound; for
        // example, Next(6) yields 0 to 5.
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(m_seed) * bound) >> 32);
    }

private:
    std::uint32_t m_seed;
};

void PrintLine(const std::string& text)
{
    // Holding the global mutex keeps each line whole when several threads print.
    QMutexLocker lock(&Utils::GlobalMutex());
    std::cout << text << std::endl;
}

// The statistics period; a test shortens it with VX_SHM_TEST_STATS_MS (a positive decimal), as the
// item runs only in debug mode.
int StatsPeriodMs() { return Utils::PositiveEnvInt("VX_SHM_TEST_STATS_MS", /*fallback=*/15000); }

std::string StatsText(const Stats& s)
{
    if (s.Empty())
        return "(empty)";
    return "packets " + std::to_string(s.Count()) + ", size " +
           Utils::BytesToText(static_cast<std::uint64_t>(s.Sum()), 1024, 1, "%1%2").toStdString();
}

class Test final : public iCore::MsgObject {
public:
    // m_proto's send callback goes through m_transp, which is only created in the body below;
    // packets are sent only after a Connected event, so the pointer is set by then.
    Test(bool isServer, const std::wstring& name)
        : MsgObject(OwnedByThread),
          m_log(NyLogV2::LogRoot::RootLog(), "Test"),
          m_isServer(isServer),
          m_proto(
              /*responder=*/isServer, m_log, [this](const Utils::ByteArray& bytes) { m_transp->Send(bytes); },
              [this](const std::shared_ptr<const VxProtocol::Packet>& p) { return OnTestPacket(*p); }),
          m_random(isServer ? 1 : 10)
    {
        if (m_isServer) {
            ServerProfile profile;
            profile.m_name = name;
            profile.m_eventHandler = [this](const Event& e) { OnEvent(e); };
            // Only the server sets the ring sizes; both sides set the same send queue factor.
            profile.m_sendQueueFactor = 32.0;
            profile.m_serverToClientSize = 4096;
            profile.m_clientToServerSize = 4096;
            m_transp = CreateServer(profile);
        } else {
            ClientProfile profile;
            profile.m_name = name;
            profile.m_eventHandler = [this](const Event& e) { OnEvent(e); };
            profile.m_sendQueueFactor = 32.0;
            m_transp = CreateClient(profile);
        }
        // The statistics timer and the key-poll timer (every 1000 ms, stopping on any key; GetKey
        // returns -1 when none is pressed) are started from posted messages.
        PostLambda([this] { RunDelayed([this] { PrintStats(); }, StatsPeriodMs(), /*periodic=*/true); });
        PostLambda([this] {
            RunDelayed(
                [this] {
                    if (Platform::GetKey() != -1)
                        Stop();
                },
                1000, /*periodic=*/true);
        });
    }

    // Members are destroyed in reverse order, which would destroy m_proto before m_transp;
    // resetting the transport first means its handler can no longer reach m_proto.
    ~Test() override { m_transp.reset(); }

private:
    void OnEvent(const Event& e)
    {
        CheckContext();
        if (std::holds_alternative<Event::StateChanged>(e.m_value)) {
            const ITransp::State state = m_transp->GetState();
            std::string line = std::string("state: ") + ITransp::StateName(state.m_state);
            if (!state.m_reason.empty())
                line += "; " + Utils::UnicodeToUtf8(state.m_reason);
            PrintLine(line);
            // Connected starts the send cycle; every other state, Error or Disconnected included,
            // ends the test.
            if (state.m_state == ITransp::Connected)
                SendMore();
            else
                Stop();
        } else if (const auto* data = std::get_if<Event::Data>(&e.m_value)) {
            m_proto.PutData(data->m_data);
        } else if (std::holds_alternative<Event::SendBuffEmpty>(e.m_value)) {
            // A new burst is scheduled only after the send buffer has drained, so sending is paced
            // by the reader.
            SendMore();
        }
    }

    void SendMore()
    {
        // Next(91) gives 0 to 90, so the delay is 30 to 120 ms.
        const int delayMs = static_cast<int>(m_random.Next(91)) + 30;
        PostLambda([this, delayMs] { RunDelayed([this] { SendBurst(); }, delayMs, /*periodic=*/false); });
    }

    void SendBurst()
    {
        CheckContext();
        // One to six packets per burst, each sent from its own posted message.
        const std::uint32_t count = m_random.Next(6) + 1;
        for (std::uint32_t i = 0; i < count; ++i)
            Post(std::make_unique<iCore::MsgSimple<Test>>(this, &Test::SendOnePacket));
    }

    void SendOnePacket()
    {
        CheckContext();
        // Next(5326) gives 0 to 5325, so payloads are 819 to 6144 bytes, filled with one random
        // byte value.
        const std::uint32_t size = m_random.Next(5326) + 819;
        const auto value = static_cast<std::uint8_t>(m_random.Next(256));
        TestPacket packet;
        packet.m_packetNum = m_sendNum++;
        packet.m_payload = Utils::ByteArray(size, value);
        m_proto.Send(VxProtocol::ContextId(1), VxProtocol::ContextId(1), packet);
        m_sent.Add(static_cast<std::int32_t>(size));
    }

    bool OnTestPacket(const VxProtocol::Packet& p)
    {
        CheckContext();
        const std::shared_ptr<TestPacket> packet = p.As<TestPacket>();
        // Packets of any other type are ignored and still reported as handled.
        if (!packet)
            return true;
        // A gap or repeat stops the thread, but counting continues, so m_expectedNum still moves
        // past the wrong packet.
        if (packet->m_packetNum != m_expectedNum) {
            PrintLine("Recv wrong num " + std::to_string(packet->m_packetNum) + ", excpected " +
                      std::to_string(m_expectedNum));
            Stop();
        }
        ++m_expectedNum;
        m_received.Add(static_cast<std::int32_t>(packet->m_payload.Size()));
        return true;
    }

    void PrintStats() { PrintLine("recv " + StatsText(m_received) + "; send " + StatsText(m_sent)); }

    void Stop() { getMsgThread().Stop(); }

    NyLogV2::Log m_log;
    const bool m_isServer;
    std::unique_ptr<ITransp> m_transp;
    Proto m_proto;
    SeededRandom m_random;
    std::int32_t m_expectedNum = 0;
    std::int32_t m_sendNum = 0;
    Stats m_received;
    Stats m_sent;
};

}  // namespace

// Returns 0 in every case, including the usage error.
int TranspTestEntry(const Utils::ArgStringList& params)
{
    if (params.size() != 2) {
        PrintLine("usage: boolIsServer memName");
        return 0;
    }
    const bool isServer = LexicalCastImpl<bool>(params[0]);
    const std::wstring name = Utils::Utf8ToUnicode(params[1]);
    iCore::ThreadRunnerFuncProfile profile;
    profile.selfEnding = 1;
    profile.name = "Test";
    // The runner waits until the test's thread has stopped.
    iCore::ThreadRunnerFunc runner(profile, [isServer, name](iCore::MsgThread&) { new Test(isServer, name); });
    return 0;
}

}  // namespace QtSharedMemTransp
