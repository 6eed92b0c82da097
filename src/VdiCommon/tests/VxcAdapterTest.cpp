/*
 * Drives the adapter on a test thread named "Bridge", entering it through RunSync because the
 * adapter must live there. Each carrier factory keeps the adapter's event interface, so a test can
 * open and close the channel itself. ScriptedCarrier counts the packets sent and refuses as many
 * as the test asks. LoopCarrier joins a client and a server adapter so that whole sessions run
 * between them. The misuse cases check that contract breaches are fatal assertions with the
 * expected text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "iCore/MsgObject.h"
#include "ProtoTestSupport.h"
#include "Utils/TextEncodings.h"
#include "VdiCommon/VxcAdapter.h"

namespace {

using ProtoTest::WaitUntil;

// A carrier whose sends end as the test says; counts them.
class ScriptedCarrier final : public VdiCommon::ILowLevelTransport, public iCore::MsgObject {
public:
    // The counters are atomics because the test thread reads them while the Bridge thread changes
    // them.
    ScriptedCarrier(std::atomic<int>& sends, std::atomic<int>& failNext)
        : iCore::MsgObject(iCore::MsgObject::OwnedByCreator), m_sends(sends), m_failNext(failNext)
    {
    }
    void SendPacket(const Utils::ByteArray&, const SendCallback& callback) override
    {
        ++m_sends;
        // A countdown: with m_failNext at 1 only the next packet is refused and the ones after it
        // succeed.
        const bool fail = m_failNext > 0;
        if (fail)
            --m_failNext;
        // The result is posted, so the adapter hears it after SendPacket has returned, as with an
        // asynchronous host.
        PostLambda([callback, fail] { callback(fail ? VdiCommon::SendDataRes::Failed : VdiCommon::SendDataRes::Ok); });
    }
    void Start() override {}

private:
    std::atomic<int>& m_sends;
    std::atomic<int>& m_failNext;
};

class Sink final : public VoxmereControl::IVxcTranspEvents {
public:
    void OnStateChanged() override {}
    void OnRecvData(const Utils::ByteArray&) override {}
};

// The bridge's view of an adapter: each state it was told of, read back from the adapter.
class StateSink final : public VoxmereControl::IVxcTranspEvents {
public:
    void OnStateChanged() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // While CreateVxcAdapter is still running m_transp is null, so a state reported from the
        // constructor is recorded as the placeholder.
        m_states.push_back(m_transp != nullptr ? m_transp->GetState().m_state.ToString() : "(during construction)");
    }
    void OnRecvData(const Utils::ByteArray&) override {}
    std::vector<std::string> States() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }

    VoxmereControl::IVxcTransp* m_transp = nullptr;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_states;
};

class VxcAdapterTest : public ::testing::Test {
protected:
    VxcAdapterTest() : m_log(NyLogV2::LogRoot::RootLog(), "AdapterTest")
    {
        m_thread.RunSync([this] {
            const VdiCommon::VxcAdapterEnv env{m_thread.Thread(), m_log, false, m_sink,
                                               [this](const VdiCommon::LlEnvToCreate& ll) {
                                                   // Kept so tests can raise the carrier's events on
                                                   // the adapter directly.
                                                   m_events = &ll.m_events;
                                                   return std::make_unique<ScriptedCarrier>(m_sends, m_failNext);
                                               }};
            m_adapter = VdiCommon::CreateVxcAdapter(env);
        });
    }
    ~VxcAdapterTest() override
    {
        // Destroyed on its own thread, as the adapter's message object needs.
        m_thread.RunSync([this] { m_adapter.reset(); });
    }

    // Declared first, so it is destroyed after the thread and log that write to it.
    ProtoTest::LogCapture m_capture;
    ProtoTest::TestThread m_thread{"Bridge"};
    NyLogV2::Log m_log;
    Sink m_sink;
    std::atomic<int> m_sends{0};
    std::atomic<int> m_failNext{0};
    VdiCommon::ILowLevelTransportEvents* m_events = nullptr;
    std::unique_ptr<VoxmereControl::IVxcTransp> m_adapter;
};

TEST_F(VxcAdapterTest, ClosedChannelMeansNoSessionAndAnEmptyStatisticsLine)
{
    m_thread.RunSync([this] {
        const auto state = m_adapter->GetState();
        EXPECT_EQ(VoxmereControl::TranspState::Disconnected, state.m_state);
        EXPECT_TRUE(state.m_reason2.empty());
    });
    EXPECT_EQ(0, m_sends);
    // Opening the channel builds the session connection, which at once sends a first block; the
    // expected line pins it as one 32-byte send and no receive.
    m_thread.RunSync([this] { m_events->OnConnectionChanged(true, 1600); });
    EXPECT_TRUE(m_capture.WaitFor("Init StlConnection on Client, maxPacketSize: 1600, respTimeout: 8000"));
    EXPECT_TRUE(WaitUntil([&] { return m_sends > 0; }));
    m_thread.RunSync([this] {
        EXPECT_EQ(L"max packet 1600 bytes; sessions 1; send count 1, total 32bytes, avg 32bytes; recv N/A",
                  m_adapter->GetState().m_reason2);
    });
}

// A refused write fails the carrier; while the channel stays open it is offered again after
// kCarrierRetryMs, so the session tries again instead of waiting for a channel cut.
TEST_F(VxcAdapterTest, FailedWriteIsRetriedWhileTheChannelStaysOpen)
{
    // Only the session's first packet is refused, which fails the carrier and starts the retry
    // timer.
    m_failNext = 1;
    const auto start = std::chrono::steady_clock::now();
    m_thread.RunSync([this] { m_events->OnConnectionChanged(true, 1600); });
    // Either line shows that the refused write reached the session.
    EXPECT_TRUE(m_capture.WaitFor("Unrecoverable ll-transport error", 5000) ||
                m_capture.WaitFor("dcTranspErr", 5000));
    const int before = m_sends;
    // The wait allows the full retry period plus five seconds.
    ASSERT_TRUE(m_capture.WaitFor("LL transport retry after failure", VdiCommon::kCarrierRetryMs + 5000));
    // The retry must not come early; 100 ms of slack covers timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(VdiCommon::kCarrierRetryMs - 100));
    // After RetryCarrier tells the owner OnConnected, the session sends again.
    EXPECT_TRUE(WaitUntil([&] { return m_sends > before; }));
}

// Blocks the bridge sends while no session is up are dropped with a warning and never reach the
// channel: before the channel has opened, and while the session is still being set up.
TEST_F(VxcAdapterTest, BlocksOutsideASessionAreDropped)
{
    const Utils::ByteArray block(std::string("StreamStartData"));
    m_thread.RunSync([&] { m_adapter->Send(block); });
    // Before the channel opens there is no connection, so the block hits the first guard.
    EXPECT_EQ(1u, m_capture.Matching("|Warning|Try to SendData to a IVxcTransp that is not created").size());
    m_thread.RunSync([this] { m_events->OnConnectionChanged(true, 1600); });
    ASSERT_TRUE(WaitUntil([&] { return m_sends > 0; }));
    // ScriptedCarrier delivers nothing back, so no peer ever answers and the session never reaches
    // the connected state.
    m_thread.Drain();
    const int sends = m_sends;
    m_thread.RunSync([&] { m_adapter->Send(block); });
    EXPECT_EQ(1u, m_capture.Matching("|Warning|Try to SendData to a IVxcTransp that in not connected state").size());
    m_thread.Drain();
    // An unchanged count shows the refused block never reached the carrier.
    EXPECT_EQ(sends, m_sends);
}

// The channel reporting the state it is already in changes nothing: no second connection.
TEST_F(VxcAdapterTest, RepeatedChannelReportIsOnlyWarned)
{
    // The adapter starts with the carrier down, so a "closed" report repeats the current state.
    m_thread.RunSync([this] { m_events->OnConnectionChanged(false, 0); });
    EXPECT_EQ(1u, m_capture.Matching("|Warning|Double LL transport event!").size());
    m_thread.RunSync([this] { m_events->OnConnectionChanged(true, 1600); });
    m_thread.RunSync([this] { m_events->OnConnectionChanged(true, 1600); });
    EXPECT_EQ(2u, m_capture.Matching("|Warning|Double LL transport event!").size());
    EXPECT_EQ(1u, m_capture.Matching("Init StlConnection").size());
    // The second opening stops at the duplicate check, before SetupStlConnection is reached.
    EXPECT_TRUE(m_capture.Matching("SetupStlConnection ignored").empty());
}

// A factory that makes no carrier: the bridge hears "FatalError" while the adapter is still being
// made, and the adapter then drops blocks and disconnect requests.
TEST(VxcAdapterWithoutCarrier, IsAFatalErrorToldDuringConstruction)
{
    ProtoTest::LogCapture capture;
    ProtoTest::TestThread thread("Bridge");
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "AdapterTest");
    StateSink sink;
    std::unique_ptr<VoxmereControl::IVxcTransp> adapter;
    thread.RunSync([&] {
        adapter = VdiCommon::CreateVxcAdapter(
            {thread.Thread(), log, false, sink, [](const VdiCommon::LlEnvToCreate&) { return nullptr; }});
        EXPECT_EQ(VoxmereControl::TranspState::FatalError, adapter->GetState().m_state);
        adapter->Send(Utils::ByteArray(std::string("x")));
        adapter->Disconnect(true);
    });
    // Only the constructor's change is recorded; the Send and Disconnect that follow change no
    // state.
    EXPECT_EQ(std::vector<std::string>{"(during construction)"}, sink.States());
    EXPECT_EQ(1u, capture.Matching("|Info|Cannot create low level transport").size());
    EXPECT_EQ(1u, capture.Matching("|Info|State changed from: Disconnected, to: FatalError").size());
    EXPECT_EQ(1u, capture.Matching("|Warning|Try to SendData to a IVxcTransp that is not created").size());
    EXPECT_EQ(1u, capture.Matching("|Warning|Try to Disconnect when there is no stlConnection").size());
    thread.RunSync([&] { adapter.reset(); });
}

// An adapter whose channel has opened (so its session connection exists), handed to misuse on
// its thread.
void WithOpenAdapter(void (*misuse)(VoxmereControl::IVxcTransp& adapter))
{
    ProtoTest::TestThread thread("Bridge");
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "AdapterTest");
    Sink sink;
    std::atomic<int> sends{0};
    std::atomic<int> failNext{0};
    thread.RunSync([&] {
        VdiCommon::ILowLevelTransportEvents* events = nullptr;
        auto adapter = VdiCommon::CreateVxcAdapter({thread.Thread(), log, false, sink,
                                                    [&](const VdiCommon::LlEnvToCreate& ll) {
                                                        events = &ll.m_events;
                                                        return std::make_unique<ScriptedCarrier>(sends, failNext);
                                                    }});
        events->OnConnectionChanged(true, 1600);
        // The adapter is local to the lambda and is destroyed on the thread when it returns.
        misuse(*adapter);
    });
}

// An owner that does nothing, offered as a second user of the carrier.
class NoUser final : public SessTranspLayer::IStlTransport2Owner {
public:
    void OnConnected() override {}
    void OnDataRecv(const Utils::ByteArray&) override {}
    void OnTranspError(const std::wstring&) override {}
};

class VxcAdapterMisuseTest : public ::testing::TestWithParam<UtilsTest::ContractCase> {};

TEST_P(VxcAdapterMisuseTest, IsFatal)
{
    EXPECT_ASSERTION(GetParam().misuse(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Misuses, VxcAdapterMisuseTest,
    ::testing::Values(
        UtilsTest::ContractCase{"NoCarrierFactory",
                                [] {
                                    ProtoTest::TestThread thread("Bridge");
                                    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "AdapterTest");
                                    Sink sink;
                                    thread.RunSync([&] {
                                        // An empty factory fails the constructor's first
                                        // assertion.
                                        VdiCommon::CreateVxcAdapter({thread.Thread(), log, false, sink, {}});
                                    });
                                },
                                "env.m_createFn"},
        // The session connection is the carrier's one user.
        UtilsTest::ContractCase{"SecondCarrierUser",
                                [] {
                                    WithOpenAdapter([](VoxmereControl::IVxcTransp& adapter) {
                                        // Static, so the reference handed to the carrier cannot
                                        // outlive the object.
                                        static NoUser user;
                                        VdiCommon::detail::CarrierForTest(adapter).SetUser(user);
                                    });
                                },
                                "!IsStlTransport2OwnerSet()"},
        UtilsTest::ContractCase{"EmptyBlock",
                                [] {
                                    WithOpenAdapter([](VoxmereControl::IVxcTransp& adapter) {
                                        // A zero-length block trips SendBlock's size assertion
                                        // before anything reaches the low-level transport.
                                        VdiCommon::detail::CarrierForTest(adapter).Send(
                                            Utils::ByteArray(std::uint32_t{0}, 0, 16));
                                    });
                                },
                                "!data.IsEmpty()"}),
    UtilsTest::ContractCaseName);

// Two adapters back to back, the plug-in's client and a server as the desktop peer runs one, over
// a channel that each side's test opens and closes.
class VxcAdapterPairTest : public ::testing::Test {
protected:
    // A channel end: a packet goes to the other end while both ends are open.
    class LoopCarrier final : public VdiCommon::ILowLevelTransport, public iCore::MsgObject {
    public:
        LoopCarrier(VxcAdapterPairTest& test, int side)
            : iCore::MsgObject(iCore::MsgObject::OwnedByCreator), m_test(test), m_side(side)
        {
        }
        void SendPacket(const Utils::ByteArray& data, const SendCallback& callback) override
        {
            // A packet passes only while both ends are open; otherwise the sender hears
            // RemoteNotReady and the packet is lost.
            const bool through = m_test.m_open[0] && m_test.m_open[1];
            if (through) {
                // 1 - m_side picks the other end: 0 gives 1 and 1 gives 0.
                VdiCommon::ILowLevelTransportEvents* peer = m_test.m_events[1 - m_side];
                PostLambda([peer, data] { peer->OnDataRecv(data); });
            }
            PostLambda([callback, through] {
                callback(through ? VdiCommon::SendDataRes::Ok : VdiCommon::SendDataRes::RemoteNotReady);
            });
        }
        void Start() override {}

    private:
        VxcAdapterPairTest& m_test;
        const int m_side;
    };

    static constexpr int kClient = 0;
    static constexpr int kServer = 1;

    VxcAdapterPairTest()
    {
        m_thread.RunSync([this] {
            for (int side : {kClient, kServer}) {
                // Separate logs named "Client" and "Server" let captured lines be matched per
                // side, such as "Client.VxcAdapter".
                const VdiCommon::VxcAdapterEnv env{m_thread.Thread(), *m_logs[side], side == kServer, m_sinks[side],
                                                   [this, side](const VdiCommon::LlEnvToCreate& ll) {
                                                       m_events[side] = &ll.m_events;
                                                       return std::make_unique<LoopCarrier>(*this, side);
                                                   }};
                m_adapters[side] = VdiCommon::CreateVxcAdapter(env);
                // Set after creation, so later states are read back through the adapter.
                m_sinks[side].m_transp = m_adapters[side].get();
            }
        });
    }
    ~VxcAdapterPairTest() override
    {
        m_thread.RunSync([this] {
            m_adapters[kClient].reset();
            m_adapters[kServer].reset();
        });
    }

    void Channel(int side, bool open)
    {
        m_thread.RunSync([this, side, open] {
            // The flag is set before the event, so packets the session sends in reply to the
            // opening already see this end open.
            m_open[side] = open;
            m_events[side]->OnConnectionChanged(open, open ? 1600 : 0);
        });
    }
    bool WaitStates(int side, const std::vector<std::string>& states)
    {
        return WaitUntil([&] { return m_sinks[side].States() == states; });
    }
    std::wstring Statistics(int side)
    {
        std::wstring text;
        m_thread.RunSync([&] { text = m_adapters[side]->GetState().m_reason2; });
        return text;
    }
    // Both channel ends open and the session up on both sides.
    void Connect()
    {
        // The server end opens first, so the client's first packets find both ends open.
        Channel(kServer, true);
        Channel(kClient, true);
        ASSERT_TRUE(WaitStates(kClient, {"Connected"}));
        ASSERT_TRUE(WaitStates(kServer, {"Connected"}));
    }

    ProtoTest::LogCapture m_capture;
    ProtoTest::TestThread m_thread{"Bridge"};
    std::unique_ptr<NyLogV2::Log> m_logs[2] = {std::make_unique<NyLogV2::Log>(NyLogV2::LogRoot::RootLog(), "Client"),
                                              std::make_unique<NyLogV2::Log>(NyLogV2::LogRoot::RootLog(), "Server")};
    StateSink m_sinks[2];
    std::atomic<bool> m_open[2] = {false, false};
    VdiCommon::ILowLevelTransportEvents* m_events[2] = {nullptr, nullptr};
    std::unique_ptr<VoxmereControl::IVxcTransp> m_adapters[2];
};

// The bridge's request after an engine loss while restarts remain: the session ends in order and
// a new one follows at once.
TEST_F(VxcAdapterPairTest, DisconnectWithRestartEndsTheSessionAndStartsANewOne)
{
    Connect();
    // Disconnect(true) sets m_reconnect, and the session end it causes posts a Connect on the same
    // connection.
    m_thread.RunSync([this] { m_adapters[kClient]->Disconnect(true); });
    ASSERT_TRUE(WaitStates(kClient, {"Connected", "Disconnected", "Connected"}));
    EXPECT_EQ(1u, m_capture.Matching("|Info|Disconnect by command").size());
    EXPECT_EQ(1u, m_capture.Matching("Client.VxcAdapter|Info|Disconnected: ").size());
    EXPECT_NE(std::string::npos, m_capture.Matching("Client.VxcAdapter|Info|Disconnected: ")[0].find("dcDiscByUser"));
    EXPECT_EQ(1u, m_capture.Matching("|Info|Trying to reconnect").size());
    // "sessions 2" shows the second session ran on the first connection rather than a new one.
    EXPECT_NE(std::wstring::npos, Statistics(kClient).find(L"sessions 2;")) << Statistics(kClient);
    EXPECT_TRUE(WaitStates(kServer, {"Connected", "Disconnected", "Connected"}));
}

// With no restart left the session stays down until the channel closes and opens again; the
// reopened channel keeps its connection ("SetupStlConnection ignored") and starts a session on it.
TEST_F(VxcAdapterPairTest, DisconnectWithoutRestartWaitsForTheChannel)
{
    Connect();
    m_thread.RunSync([this] { m_adapters[kClient]->Disconnect(false); });
    ASSERT_TRUE(WaitStates(kClient, {"Connected", "Disconnected"}));
    // A second's pause and a drain give a posted reconnect every chance to appear before the test
    // checks that none did.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    m_thread.Drain();
    EXPECT_EQ((std::vector<std::string>{"Connected", "Disconnected"}), m_sinks[kClient].States());
    EXPECT_TRUE(m_capture.Matching("Trying to reconnect").empty());

    // Reopening with the same size of 1600 keeps the connection, and OnConnected starts a new
    // session on it.
    Channel(kClient, false);
    Channel(kClient, true);
    EXPECT_TRUE(m_capture.WaitFor("Client.VxcAdapter|Info|SetupStlConnection ignored because packet size is not changed"));
    ASSERT_TRUE(WaitStates(kClient, {"Connected", "Disconnected", "Connected"}));
    // One "Init StlConnection" line in all shows that the reopening built no second connection.
    EXPECT_EQ(1u, m_capture.Matching("Client.VxcAdapter|Info|Init StlConnection").size());
    EXPECT_NE(std::wstring::npos, Statistics(kClient).find(L"sessions 2;")) << Statistics(kClient);
}

}  // namespace
