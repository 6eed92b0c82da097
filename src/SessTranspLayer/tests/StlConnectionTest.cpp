#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "NyLogV2/LogRoot.h"
#include "ProtoTestSupport.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "StlTestPeer.h"

namespace {

using SessTranspLayer::DiscCause;
using SessTranspLayer::StlCmd;
using SessTranspLayer::StlPacket;
using SessTranspLayer::StlPacketSerializer;
using St = SessTranspLayer::StlConnectionImpl::St;
using StlTest::Faults;
using StlTest::Heard;
using StlTest::LossyLink;
using StlTest::Peer;
using StlTest::Seen;

constexpr int kCli = 0;
constexpr int kSrv = 1;

Utils::ByteArray Wire(std::uint64_t src, std::uint32_t session, std::uint16_t num, StlCmd cmd,
                      const Utils::ByteArray& payload = {})
{
    return StlPacketSerializer::Serialize(StlPacket(src, session, num, cmd, payload));
}

Utils::ByteArray Join(const Utils::ByteArray& a, const Utils::ByteArray& b)
{
    Utils::ByteArray out(a.Data(), a.Size(), a.Size() + b.Size());
    out.Append(b.Data(), b.Size());
    return out;
}

Utils::ByteArray Payload(std::uint32_t size, std::uint8_t seed)
{
    Utils::ByteArray a(size, 0);
    for (std::uint32_t i = 0; i < size; ++i)
        a.MutableData()[i] = static_cast<std::uint8_t>(seed + i * 31);
    return a;
}

bool Same(const Utils::ByteArray& a, const Utils::ByteArray& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Data(), b.Data(), a.Size()) == 0);
}

std::vector<Seen> Sent(const LossyLink& link, int dir, StlCmd cmd)
{
    std::vector<Seen> out;
    for (const Seen& s : link.Log()) {
        if (s.m_dir == dir && s.m_cmd == cmd.CastToInt())
            out.push_back(s);
    }
    return out;
}

class StlConnectionTest : public ::testing::Test {
protected:
    StlConnectionTest() : m_log(NyLogV2::LogRoot::RootLog(), "Stl")
    {
        m_log.SetLevel(NyLogV2::LevelToMask(16), true);
    }

    std::unique_ptr<Peer> Server(int timerScale = 1) { return Make(kSrv, timerScale); }
    std::unique_ptr<Peer> Client(int timerScale = 1) { return Make(kCli, timerScale); }
    std::unique_ptr<Peer> Make(int side, int timerScale)
    {
        SessTranspLayer::StlConfig cfg = StlTest::TestConfig(side == kCli ? 1 : 0);
        cfg.m_respTimeoutMs *= timerScale;
        cfg.m_pingPeriodMs *= timerScale;
        return std::make_unique<Peer>(m_link, side, cfg, m_log);
    }

    ProtoTest::LogCapture m_capture;
    NyLogV2::Log m_log;
    LossyLink m_link{1600, 1234};
};

TEST_F(StlConnectionTest, ConnectThenPingNumberedPerDirection)
{
    auto server = Server();
    auto client = Client();
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));
    ASSERT_TRUE(server->WaitCount(Heard::Connected, 1));
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return !Sent(m_link, kSrv, StlCmd::cmdPong).empty(); }));

    const std::vector<Seen> log = m_link.Log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].m_dir, kCli);
    EXPECT_EQ(log[0].m_cmd, StlCmd::cmdConnect);
    EXPECT_EQ(log[0].m_num, 0);
    EXPECT_EQ(log[1].m_dir, kSrv);
    EXPECT_EQ(log[1].m_cmd, StlCmd::cmdConnected);
    EXPECT_EQ(log[1].m_num, 0);
    EXPECT_EQ(log[1].m_sessionId, log[0].m_sessionId);
    EXPECT_EQ(log[2].m_cmd, StlCmd::cmdPing);
    EXPECT_EQ(log[2].m_num, 1);
    EXPECT_EQ(log[3].m_cmd, StlCmd::cmdPong);
    EXPECT_EQ(log[3].m_num, 1);
    EXPECT_EQ(log[0].m_srcId, client->SrcId());
    EXPECT_EQ(log[1].m_srcId, server->SrcId());
    // The user hears the connection's own id.
    EXPECT_EQ(client->HeardSoFar()[0].m_id, client->SrcId());
    EXPECT_TRUE(m_capture.WaitFor("|Info|Session Connected"));
    EXPECT_FALSE(m_capture.Matching("Stl.StlClient|state|Change state: stWaitConnected->stConnected").empty());
}

TEST_F(StlConnectionTest, DataBothWaysIntactInOrderAndCutIntoBlocks)
{
    auto server = Server();
    auto client = Client();
    ASSERT_TRUE(server->WaitCount(Heard::Connected, 1));
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));

    const std::vector<std::uint32_t> sizes = {1, 100, 1568, 1569, 3000, 10000, 0};
    client->Do([&](SessTranspLayer::StlConnection& c) {
        for (std::size_t i = 0; i < sizes.size(); ++i)
            c.SendData(Payload(sizes[i], static_cast<std::uint8_t>(i)));
    });
    server->Do([&](SessTranspLayer::StlConnection& c) {
        for (std::size_t i = 0; i < sizes.size(); ++i)
            c.SendData(Payload(sizes[i], static_cast<std::uint8_t>(100 + i)));
    });
    ASSERT_TRUE(server->WaitCount(Heard::Data, sizes.size()));
    ASSERT_TRUE(client->WaitCount(Heard::Data, sizes.size()));
    for (auto [peer, seed] : {std::pair{server.get(), 0}, std::pair{client.get(), 100}}) {
        std::size_t i = 0;
        for (const Heard& h : peer->HeardSoFar()) {
            if (h.m_kind == Heard::Data) {
                EXPECT_TRUE(Same(h.m_data, Payload(sizes[i], static_cast<std::uint8_t>(seed + i)))) << i;
                ++i;
            }
        }
    }
    EXPECT_EQ(m_link.Oversized(), 0);
    client->Do([](SessTranspLayer::StlConnection& c) {
        const SessTranspLayer::StlStatistics stat = c.GetStatistics();
        EXPECT_EQ(stat.m_send.Max(), 10032);
        EXPECT_EQ(stat.m_sessions, 1);
        EXPECT_EQ(stat.m_maxPacketSize, 1600);
    });
    EXPECT_TRUE(client->Causes().empty());
}

TEST_F(StlConnectionTest, SendOutsideSessionAndAboveLimitIsRefused)
{
    auto client = Client();
    ASSERT_TRUE(client->WaitState(St::stWaitConnected));
    client->Do([](SessTranspLayer::StlConnection& c) { c.SendData(Payload(10, 1)); });
    EXPECT_FALSE(m_capture.Matching("|Warning|User try Send data in state stWaitConnected. Ignore.").empty());
    EXPECT_TRUE(Sent(m_link, kCli, StlCmd::cmdData).empty());

    auto server = Server();
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));
    client->Do([](SessTranspLayer::StlConnection& c) { c.SendData(Utils::ByteArray(StlPacket::kMaxDataSize + 1, 0)); });
    EXPECT_FALSE(m_capture.Matching("|Warning|User data of 16777243 bytes is above the limit").empty());
    EXPECT_TRUE(Sent(m_link, kCli, StlCmd::cmdData).empty());
}

// Either side begins an orderly disconnect; neither reconnects by itself.
class StlDisconnectTest : public StlConnectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(StlDisconnectTest, OrderlyDisconnect)
{
    auto server = Server();
    auto client = Client();
    ASSERT_TRUE(server->WaitCount(Heard::Connected, 1));
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));
    Peer& initiator = GetParam() == kCli ? *client : *server;
    Peer& answerer = GetParam() == kCli ? *server : *client;
    initiator.Do([](SessTranspLayer::StlConnection& c) { c.Disconnect(); });
    ASSERT_TRUE(initiator.WaitCount(Heard::Disconnected, 1));
    ASSERT_TRUE(answerer.WaitCount(Heard::Disconnected, 1));
    EXPECT_EQ(initiator.Causes(), std::vector<DiscCause>{DiscCause::dcDiscByUser});
    EXPECT_EQ(answerer.Causes(), std::vector<DiscCause>{DiscCause::dcDiscRemote});
    EXPECT_TRUE(m_capture.WaitFor("|FsmEv|Begin Disc flow"));

    // Longer than the watchdog: nobody starts again on their own.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(client->State(), St::stInitialCli);
    EXPECT_EQ(server->State(), St::stInitialSrv);
    EXPECT_EQ(client->Count(Heard::Connected), 1u);

    client->Do([](SessTranspLayer::StlConnection& c) { c.Connect(); });
    EXPECT_TRUE(client->WaitCount(Heard::Connected, 2));
    EXPECT_TRUE(server->WaitCount(Heard::Connected, 2));
}

INSTANTIATE_TEST_SUITE_P(Initiator, StlDisconnectTest, ::testing::Values(kCli, kSrv),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == kCli ? std::string("Client") : std::string("Server");
                         });

TEST_F(StlConnectionTest, UnansweredDisconnectRestartsClient)
{
    auto server = Server();
    auto client = Client();
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));
    m_link.SetFaults(kSrv, Faults{.m_dropAll = true});
    client->Do([](SessTranspLayer::StlConnection& c) { c.Disconnect(); });
    ASSERT_TRUE(client->WaitCount(Heard::Disconnected, 1));
    EXPECT_EQ(client->Causes()[0], DiscCause::dcRspTimeout);
    m_link.SetFaults(kSrv, Faults{});
    EXPECT_TRUE(client->WaitCount(Heard::Connected, 2));
}

TEST_F(StlConnectionTest, PingTimeoutRestartsClientWithNewSession)
{
    auto server = Server();
    auto client = Client();
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));
    const std::uint32_t first = Sent(m_link, kCli, StlCmd::cmdConnect).at(0).m_sessionId;
    m_link.SetFaults(kSrv, Faults{.m_dropAll = true});
    ASSERT_TRUE(client->WaitCount(Heard::Disconnected, 1));
    EXPECT_EQ(client->Causes()[0], DiscCause::dcRspTimeout);
    EXPECT_TRUE(m_capture.WaitFor("Stl.StlClient|FsmEv|Restart new session. Try connect again."));
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return Sent(m_link, kCli, StlCmd::cmdConnect).size() >= 2; }));
    EXPECT_NE(Sent(m_link, kCli, StlCmd::cmdConnect)[1].m_sessionId, first);

    m_link.SetFaults(kSrv, Faults{});
    EXPECT_TRUE(client->WaitCount(Heard::Connected, 2));
    EXPECT_TRUE(server->WaitCount(Heard::Connected, 2));
}

struct TimerOrder {
    const char* name;
    int pingMs;
    int respMs;
};

class StlPongTimeoutTest : public StlConnectionTest, public ::testing::WithParamInterface<TimerOrder> {};

// A ping lost on the way makes the server end its session at the next one ("Wrong packet num") and
// go silent. The client ends its session a response time-out after that first unanswered ping,
// whether the time-out is shorter than the ping period or longer (pings keep going meanwhile).
TEST_P(StlPongTimeoutTest, SessionEndsAResponseTimeOutAfterTheFirstUnansweredPing)
{
    SessTranspLayer::StlConfig cfg = StlTest::TestConfig(0);
    cfg.m_pingPeriodMs = GetParam().pingMs;
    cfg.m_respTimeoutMs = GetParam().respMs;
    auto server = std::make_unique<Peer>(m_link, kSrv, cfg, m_log);
    cfg.m_mode = 1;
    auto client = std::make_unique<Peer>(m_link, kCli, cfg, m_log);
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return !Sent(m_link, kSrv, StlCmd::cmdPong).empty(); }));

    const auto armed = std::chrono::steady_clock::now();
    m_link.SetFaults(kCli, Faults{.m_dropNext = 1});
    ASSERT_TRUE(client->WaitCount(Heard::Disconnected, 1, 4 * (cfg.m_pingPeriodMs + cfg.m_respTimeoutMs)));
    ASSERT_EQ(client->Causes()[0], DiscCause::dcRspTimeout);
    // The server ended too: at the next ping (out of sequence), or, when the time-out is the
    // shorter, by its watchdog or at the client's next session.
    EXPECT_TRUE(server->WaitCount(Heard::Disconnected, 1));

    std::optional<Seen> lost;
    for (const Seen& s : Sent(m_link, kCli, StlCmd::cmdPing)) {
        if (s.m_at >= armed) {
            lost = s;
            break;
        }
    }
    ASSERT_TRUE(lost);
    std::optional<Heard> end;
    for (const Heard& h : client->HeardSoFar()) {
        if (h.m_kind == Heard::Disconnected)
            end = h;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end->m_at - lost->m_at).count();
    std::printf("ping %d ms, response time-out %d ms: dcRspTimeout %lld ms after the lost ping\n", cfg.m_pingPeriodMs,
                cfg.m_respTimeoutMs, static_cast<long long>(ms));
    EXPECT_GE(ms, cfg.m_respTimeoutMs - 5);
    // From a later ping it would be at least one ping period more.
    EXPECT_LT(ms, cfg.m_respTimeoutMs + cfg.m_pingPeriodMs / 2);
    EXPECT_TRUE(client->WaitCount(Heard::Connected, 2));
}

INSTANTIATE_TEST_SUITE_P(Timers, StlPongTimeoutTest,
                         ::testing::Values(TimerOrder{"TimeOutShorterThanPing", 400, 250},
                                           TimerOrder{"TimeOutLongerThanPing", 300, 800}),
                         [](const ::testing::TestParamInfo<TimerOrder>& info) { return info.param.name; });

TEST_F(StlConnectionTest, ServerWatchdogEndsSilentSession)
{
    auto server = Server();
    auto client = Client();
    ASSERT_TRUE(server->WaitCount(Heard::Connected, 1));
    m_link.SetFaults(kCli, Faults{.m_dropAll = true});
    ASSERT_TRUE(server->WaitCount(Heard::Disconnected, 1));
    EXPECT_EQ(server->Causes()[0], DiscCause::dcRspTimeout);
    EXPECT_TRUE(m_capture.WaitFor("Stl.StlServer|FsmWarning|RxPing timeout"));
    EXPECT_TRUE(server->WaitState(St::stInitialSrv));
    m_link.SetFaults(kCli, Faults{});
    EXPECT_TRUE(server->WaitCount(Heard::Connected, 2));
    EXPECT_TRUE(client->WaitCount(Heard::Connected, 2));
}

TEST_F(StlConnectionTest, ConnectRetriesKeepSessionIdAndCountUp)
{
    auto client = Client();
    ASSERT_TRUE(iCoreTest::WaitFor([&] { return Sent(m_link, kCli, StlCmd::cmdConnect).size() >= 4; }));
    const std::vector<Seen> connects = Sent(m_link, kCli, StlCmd::cmdConnect);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(connects[i].m_sessionId, connects[0].m_sessionId);
        EXPECT_EQ(connects[i].m_num, i);
    }
    EXPECT_TRUE(client->HeardSoFar().empty());
    EXPECT_FALSE(m_capture.Matching("Connection timeout. Try connect again.").empty());

    auto server = Server();
    EXPECT_TRUE(client->WaitCount(Heard::Connected, 1));
    EXPECT_TRUE(client->HeardSoFar().size() == 1);
}

TEST_F(StlConnectionTest, CarrierErrorWaitsForCarrierThenReconnects)
{
    auto server = Server();
    auto client = Client();
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));
    m_link.SetUp(false);
    ASSERT_TRUE(client->WaitCount(Heard::Disconnected, 1));
    ASSERT_TRUE(server->WaitCount(Heard::Disconnected, 1));
    EXPECT_EQ(client->Causes()[0], DiscCause::dcTranspErr);
    EXPECT_EQ(server->Causes()[0], DiscCause::dcTranspErr);
    EXPECT_TRUE(client->WaitState(St::stWaitTranspCli));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(client->State(), St::stWaitTranspCli);

    m_link.SetUp(true);
    EXPECT_TRUE(client->WaitCount(Heard::Connected, 2));
    EXPECT_TRUE(server->WaitCount(Heard::Connected, 2));
}

TEST_F(StlConnectionTest, ClientBuiltWithCarrierDownWaits)
{
    m_link.SetUp(false);
    auto client = Client();
    EXPECT_TRUE(client->WaitState(St::stWaitTranspCli));
    auto server = Server();
    m_link.SetUp(true);
    EXPECT_TRUE(client->WaitCount(Heard::Connected, 1));
}

// Packets of the current session's peer, changed in one header field, injected at the client.
struct ForeignCase {
    const char* name;
    int field;  // 0 session id, 1 source id, 2 packet number
    bool ends;
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class StlForeignTest : public StlConnectionTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(StlForeignTest, HeaderChecks)
{
    auto server = Server();
    auto client = Client();
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));
    const Seen connected = Sent(m_link, kSrv, StlCmd::cmdConnected).at(0);
    std::uint64_t src = connected.m_srcId;
    std::uint32_t session = connected.m_sessionId;
    std::uint16_t num = 40000;  // far from any number this short session reaches
    const ForeignCase& c = GetParam();
    if (c.field == 0)
        session += 1;
    else if (c.field == 1)
        src += 1;
    m_link.Inject(kCli, Wire(src, session, num, StlCmd::cmdData, Payload(5, 1)));
    if (c.ends) {
        ASSERT_TRUE(client->WaitCount(Heard::Disconnected, 1));
        EXPECT_EQ(client->Causes()[0], DiscCause::dcWrongHeader);
        EXPECT_TRUE(client->WaitCount(Heard::Connected, 2));
    } else {
        EXPECT_TRUE(m_capture.WaitFor("Stl.StlClient|FsmErr|Unexpected session id " + std::to_string(session)));
        // The session goes on: pings are still answered.
        const std::size_t pongs = Sent(m_link, kSrv, StlCmd::cmdPong).size();
        ASSERT_TRUE(iCoreTest::WaitFor([&] { return Sent(m_link, kSrv, StlCmd::cmdPong).size() > pongs + 1; }));
        EXPECT_TRUE(client->Causes().empty());
        EXPECT_EQ(client->Count(Heard::Data), 0u);
    }
}

const ForeignCase kForeign[] = {
    {"OtherSessionIsOnlyLogged", 0, false},
    {"OtherSourceEndsSession", 1, true},
    {"NumberOutOfSequenceEndsSession", 2, true},
};

INSTANTIATE_TEST_SUITE_P(Fields, StlForeignTest, ::testing::ValuesIn(kForeign),
                         [](const ::testing::TestParamInfo<ForeignCase>& info) { return info.param.name; });

TEST_F(StlConnectionTest, ServerEndsSessionOnConnectOfNewSessionThenAcceptsRetry)
{
    auto server = Server();
    auto client = Client();
    ASSERT_TRUE(server->WaitCount(Heard::Connected, 1));
    const Seen connect = Sent(m_link, kCli, StlCmd::cmdConnect).at(0);
    m_link.Inject(kSrv, Wire(connect.m_srcId, connect.m_sessionId + 1, 0, StlCmd::cmdConnect));
    ASSERT_TRUE(server->WaitCount(Heard::Disconnected, 1));
    EXPECT_EQ(server->Causes()[0], DiscCause::dcWrongHeader);
    // The client notices at its next ping and starts a new session, which the server accepts.
    EXPECT_TRUE(client->WaitCount(Heard::Connected, 2));
    EXPECT_TRUE(server->WaitCount(Heard::Connected, 2));
}

TEST_F(StlConnectionTest, ConnectedNoticeOfEndedSessionIsDropped)
{
    auto server = Server();
    const Utils::ByteArray both =
        Join(Wire(77, 5, 0, StlCmd::cmdConnect), Wire(77, 5, 1, StlCmd::cmdDisc));
    m_link.Inject(kSrv, both);
    ASSERT_TRUE(server->WaitCount(Heard::Disconnected, 1));
    server->Do([](SessTranspLayer::StlConnection&) {});
    EXPECT_EQ(server->Causes(), std::vector<DiscCause>{DiscCause::dcDiscRemote});
    EXPECT_EQ(server->Count(Heard::Connected), 0u);
    EXPECT_EQ(server->State(), St::stInitialSrv);
}

// A waiting server holding part of a long packet, or a header that claims 4 GiB, answers the
// first connect at once.
class StlDeafnessTest : public StlConnectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(StlDeafnessTest, FirstConnectIsAnswered)
{
    auto server = Server();
    Utils::ByteArray junk;
    if (GetParam() == 0) {
        const Utils::ByteArray big = Wire(9, 9, 0, StlCmd::cmdData, Payload(3000, 3));
        junk = Utils::ByteArray(big.Data(), 1600);
    } else {
        Utils::ByteArray header = Wire(9, 9, 0, StlCmd::cmdConnect);
        std::uint8_t* h = header.MutableData();
        h[20] = h[21] = h[22] = h[23] = 0xFF;
        const std::uint32_t crc = SessTranspLayer::StlCrc(h, 28);
        for (int i = 0; i < 4; ++i)
            h[28 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        junk = header;
    }
    m_link.Inject(kSrv, junk);
    server->Do([](SessTranspLayer::StlConnection&) {});
    auto client = Client();
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));
    EXPECT_EQ(Sent(m_link, kCli, StlCmd::cmdConnect).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Junk, StlDeafnessTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("FirstBlockOf3032BytePacket")
                                                    : std::string("VerifiedHeaderClaiming4GiB");
                         });

TEST_F(StlConnectionTest, PacketNumbersWrapInStep)
{
    m_log.SetLevel(NyLogV2::LevelToMask(7), true);
    // Long timers: the bursts below keep both threads busy longer than a test ping lasts.
    auto server = Server(50);
    auto client = Client(50);
    ASSERT_TRUE(server->WaitCount(Heard::Connected, 1));
    constexpr std::uint32_t kCount = 65600;
    for (std::uint32_t done = 0; done < kCount; done += 4100) {
        client->Do([&](SessTranspLayer::StlConnection& c) {
            for (std::uint32_t i = done; i < std::min(kCount, done + 4100); ++i) {
                const std::uint8_t b[2] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
                c.SendData(Utils::ByteArray(b, 2));
            }
        });
    }
    ASSERT_TRUE(server->WaitCount(Heard::Data, kCount, 60000));
    std::uint32_t i = 0;
    for (const Heard& h : server->HeardSoFar()) {
        if (h.m_kind == Heard::Data) {
            ASSERT_EQ(h.m_data[0] | (h.m_data[1] << 8), static_cast<int>(i & 0xFFFF));
            ++i;
        }
    }
    EXPECT_TRUE(server->Causes().empty());
    EXPECT_TRUE(client->Causes().empty());
}

// Kept as it is: a server that has accepted a session ignores the client's repeated connect of it,
// so a lost "cmdConnected" costs the client the server's watchdog and then its next retry.
TEST_F(StlConnectionTest, CostOfLostConnectedAnswer)
{
    auto server = Server();
    m_link.SetFaults(kSrv, Faults{.m_dropNext = 1});
    const auto start = std::chrono::steady_clock::now();
    auto client = Client();
    ASSERT_TRUE(client->WaitCount(Heard::Connected, 1));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const SessTranspLayer::StlConfig cfg = StlTest::TestConfig(1);
    const int watchdog = cfg.m_pingPeriodMs + cfg.m_respTimeoutMs;
    std::printf("lost cmdConnected: client connected after %lld ms (watchdog %d ms, retry every %d ms); with the "
                "system's 12000/8000 ms timers that is about %d ms\n",
                static_cast<long long>(ms), watchdog, cfg.m_respTimeoutMs,
                static_cast<int>(ms * 20000 / watchdog));
    EXPECT_GE(ms, watchdog);
    EXPECT_LE(ms, watchdog + cfg.m_respTimeoutMs + 2000);
    EXPECT_EQ(server->Causes(), std::vector<DiscCause>{DiscCause::dcRspTimeout});
}

}  // namespace
