/*
 * Tests the TCP transport against a raw peer socket and against a second transport. Each Side owns
 * a message thread, a log, a Sink and a transport, and every transport call runs through RunSync
 * on that thread. The Sink records state changes and received bytes under a mutex, so the test
 * thread can poll them with WaitUntil. The cases cover connecting, data in both directions,
 * refused and closed connections, and the "TcpTranspCmd Disc" chunk in both directions. They also
 * cover an orderly shutdown between two transports, remote address selection, and a flood whose
 * waiting bytes must stay within a bound while requests are handled in order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/make_shared.hpp>

#include "NyLogV2/LogRoot.h"
#include "NyNet/NetThread.h"
#include "ProtoTestSupport.h"
#include "Controller.h"
#include "TcpPeer.h"
#include "Utils/TextEncodings.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/TranspTcp.h"

namespace {

using namespace VoxmereControl;
using ProtoTest::WaitUntil;

// Records what a transport reports, as "state:<text>" and "data:<bytes>".
class Sink final : public IVxcTranspEvents {
public:
    // Relies on m_transp, which Side sets in the same thread message that constructs the
    // transport.
    void OnStateChanged() override { Record("state:" + Utils::UnicodeToUtf8(m_transp->GetState().ToString())); }
    void OnRecvData(const Utils::ByteArray& data) override
    {
        // Copied with an explicit size, so embedded zero bytes are kept.
        Record("data:" + std::string(reinterpret_cast<const char*>(data.Data()), data.Size()));
    }

    // Returns a copy taken under the lock, so callers can iterate it while the transport's thread
    // keeps appending.
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // True once the event appears anywhere in the list; WaitUntil's timeout decides when to give
    // up.
    bool WaitFor(const std::string& event) const
    {
        return WaitUntil([&] {
            const auto events = Events();
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }

    // Not owned; set by whoever creates the transport.
    IVxcTransp* m_transp = nullptr;

private:
    void Record(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }

    // Mutable so that the const Events can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// One side of a transport on its own message thread.
class Side {
public:
    // The name is used both for the thread and for the log, giving log paths such as
    // R.TcpEngine.VxcTcpTransp.
    explicit Side(const std::string& name) : m_thread(name), m_log(NyLogV2::LogRoot::RootLog(), name) {}
    // Resets the transport on its own thread before the members are destroyed; otherwise the
    // unique_ptr would destroy it on the test thread.
    ~Side() { Destroy(); }

    // then runs in the same message as the construction, before any socket event.
    void Connect(const NyNet::HostAddr& addr, const std::function<void(TranspTcp&)>& then = nullptr)
    {
        // RunSync waits until the work is done, so capturing addr and then by reference is sound.
        m_thread.RunSync([&] {
            m_transp = std::make_unique<TranspTcp>(m_log, addr, m_sink);
            m_sink.m_transp = m_transp.get();
            if (then)
                then(*m_transp);
        });
    }
    void Run(const std::function<void(TranspTcp&)>& fn)
    {
        m_thread.RunSync([&] { fn(*m_transp); });
    }
    // Reads the state on the transport's thread and returns a copy.
    TranspStateChange State()
    {
        TranspStateChange s;
        Run([&](TranspTcp& t) { s = t.GetState(); });
        return s;
    }
    void Destroy()
    {
        // Resetting an empty pointer does nothing, so calling this again from the destructor is
        // harmless.
        m_thread.RunSync([&] { m_transp.reset(); });
    }

    ProtoTest::TestThread m_thread;
    NyLogV2::Log m_log;
    Sink m_sink;
    std::unique_ptr<TranspTcp> m_transp;
};

// m_capture is declared first, so it exists before the peer and engine and outlives both, catching
// their log lines.
class TranspTcpTest : public ::testing::Test {
protected:
    // Connects the engine side to the peer and waits until both see the connection.
    void ConnectToPeer()
    {
        m_engine.Connect(NyNet::HostAddr("127.0.0.1", m_peer.Port()));
        ASSERT_TRUE(m_peer.Accept());
        ASSERT_TRUE(m_engine.m_sink.WaitFor("state:Connected"));
    }

    ProtoTest::LogCapture m_capture;
    ProtoTest::TcpPeer m_peer;
    Side m_engine{"TcpEngine"};
};

TEST_F(TranspTcpTest, ConnectsAndCarriesBytesBothWays)
{
    ConnectToPeer();
    // Exactly these three info lines, in this order, with the log's own spelling.
    EXPECT_EQ(m_capture.Matching("R.TcpEngine.VxcTcpTransp|Info|"),
              (std::vector<std::string>{"R.TcpEngine.VxcTcpTransp|Info|Socket binded",
                                        "R.TcpEngine.VxcTcpTransp|Info|Socket created",
                                        "R.TcpEngine.VxcTcpTransp|Info|connected"}));
    m_engine.Run([](TranspTcp& t) { t.Send(Utils::ByteArray(std::string("to peer"))); });
    // 7 is the length of "to peer".
    const Utils::ByteArray got = m_peer.Read(7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.Data()), got.Size()), "to peer");
    m_peer.Send("to engine");
    EXPECT_TRUE(m_engine.m_sink.WaitFor("data:to engine"));
    EXPECT_EQ(m_engine.State().ToString(), L"Connected");
}

TEST_F(TranspTcpTest, SendBeforeTheConnectionIsDropped)
{
    // Send runs in the constructing message, before the connection exists; nothing is sent, and
    // the warning is logged once.
    m_engine.Connect(NyNet::HostAddr("127.0.0.1", m_peer.Port()),
                     [](TranspTcp& t) { t.Send(Utils::ByteArray(std::string("early"))); });
    EXPECT_EQ(m_capture.Matching("R.TcpEngine.VxcTcpTransp|Warning|send data ignored due to state!").size(), 1u);
}

TEST_F(TranspTcpTest, RefusedConnectionIsFatalError)
{
    // The port is taken first and listening is then stopped, so nothing listens on it when the
    // engine connects.
    const std::uint16_t port = m_peer.Port();
    m_peer.StopListening();
    m_engine.Connect(NyNet::HostAddr("127.0.0.1", port));
    ASSERT_TRUE(WaitUntil([&] { return !m_engine.m_sink.Events().empty(); }));
    const std::string event = m_engine.m_sink.Events()[0];
    // Only the prefix is checked, because the socket error text after it comes from the system.
    EXPECT_EQ(event.rfind("state:FatalError sock error: ", 0), 0u) << event;
    EXPECT_EQ(m_engine.State().m_state, TranspState::FatalError);
}

TEST_F(TranspTcpTest, PeerClosingIsFatalError)
{
    ConnectToPeer();
    m_peer.Close();
    // The Connected event first, then the failure.
    ASSERT_TRUE(WaitUntil([&] { return m_engine.m_sink.Events().size() == 2; }));
    EXPECT_EQ(m_engine.m_sink.Events()[1].rfind("state:FatalError sock error: ", 0), 0u);
    // Late calls change nothing but the log; a disconnect then releases the failed socket.
    m_engine.Run([](TranspTcp& t) { t.Send(Utils::ByteArray(std::string("late"))); });
    m_engine.Run([](TranspTcp& t) { t.Disconnect(false); });
    EXPECT_EQ(m_engine.State().ToString(), L"Disconnected Disconnected by user");
    EXPECT_EQ(m_engine.m_sink.Events().size(), 2u);
}

TEST_F(TranspTcpTest, AbandonSendsTheRequestClosesAndReadsNothingMore)
{
    ConnectToPeer();
    // Abandon writes the 17-byte command, and the 8192 bytes the peer then sends are refused: the
    // socket closes, the reason is "after refused data", and no warning is logged.
    m_engine.Run([](TranspTcp& t) { t.Abandon(); });
    const Utils::ByteArray command = m_peer.Read(17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.Data()), command.Size()), "TcpTranspCmd Disc");
    m_peer.Send(std::string(8192, 'x'));
    EXPECT_TRUE(m_peer.WaitClosed());
    ASSERT_TRUE(WaitUntil([&] { return m_engine.m_sink.Events().size() == 2; }));
    EXPECT_EQ(m_engine.m_sink.Events()[1], "state:Disconnected Disconnected after refused data");
    EXPECT_TRUE(m_capture.Matching("|Warning|").empty());
}

TEST_F(TranspTcpTest, DisconnectCommandChunkResetsTheSocket)
{
    ConnectToPeer();
    // A chunk exactly equal to the command text is taken as the command, not as data.
    m_peer.Send("TcpTranspCmd Disc");
    ASSERT_TRUE(m_engine.m_sink.WaitFor("state:Disconnected Disconnected by TcpTranspCmd from remote side"));
    EXPECT_TRUE(m_peer.WaitClosed());
    EXPECT_EQ(m_capture.Matching("Info|On TcpTranspCmd disconnect. Reset socket..").size(), 1u);
    // Without a socket a disconnect does nothing at all.
    m_engine.Run([](TranspTcp& t) { t.Disconnect(true); });
    EXPECT_TRUE(m_capture.Matching("Restart isn`t supported").empty());
}

TEST_F(TranspTcpTest, CommandWithMoreBytesInTheChunkIsData)
{
    ConnectToPeer();
    // One extra byte makes the same text ordinary data, and the state stays Connected.
    m_peer.Send("TcpTranspCmd Disc!");
    ASSERT_TRUE(m_engine.m_sink.WaitFor("data:TcpTranspCmd Disc!"));
    EXPECT_EQ(m_engine.State().ToString(), L"Connected");
}

TEST_F(TranspTcpTest, DisconnectWhileConnectedSendsTheCommandAndKeepsTheSocket)
{
    ConnectToPeer();
    // Restart is logged as unsupported and the disconnect proceeds as if false; the command is
    // sent, but the socket stays Connected until the peer closes it, which then gives FatalError.
    m_engine.Run([](TranspTcp& t) { t.Disconnect(/*restart=*/true); });
    EXPECT_EQ(m_capture.Matching("R.TcpEngine.VxcTcpTransp|Warning|Restart isn`t supported").size(), 1u);
    EXPECT_EQ(m_capture.Matching("R.TcpEngine.VxcTcpTransp|Info|Send TcpTranspCmd disconnect false").size(), 1u);
    const Utils::ByteArray got = m_peer.Read(17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.Data()), got.Size()), "TcpTranspCmd Disc");
    EXPECT_EQ(m_engine.State().ToString(), L"Connected");
    m_peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return m_engine.State().m_state == TranspState::FatalError; }));
}

// The orderly shutdown between two transports, the plug-in's over an accepted socket.
TEST_F(TranspTcpTest, OrderlyShutdownBetweenTwoTransports)
{
    namespace asio = boost::asio;
    // The acceptor lives on the net thread's io_service, and every call to it runs there through
    // InvokeBlocking.
    auto net = NyNet::NetThread::Instance();
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(net->GetIoService());
    auto accepted = boost::make_shared<asio::ip::tcp::socket>(net->GetIoService());
    std::promise<bool> acceptedPromise;
    std::uint16_t port = 0;
    NyNet::NetThread::InvokeBlocking(net, [&] {
        acceptor->open(asio::ip::tcp::v4());
        // Port 0 lets the system choose a port, which is read back from local_endpoint.
        acceptor->bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        acceptor->listen();
        port = acceptor->local_endpoint().port();
        // The promise carries whether the accept succeeded; the test thread blocks on it before
        // building the plugin side.
        acceptor->async_accept(*accepted, [&](const boost::system::error_code& ec) { acceptedPromise.set_value(!ec); });
    });
    m_engine.Connect(NyNet::HostAddr("127.0.0.1", port));
    ASSERT_TRUE(acceptedPromise.get_future().get());

    Side plugin("TcpPlugin");
    plugin.m_thread.RunSync([&] {
        auto socket = std::make_shared<NyNet::TcpSocket>(&plugin.m_thread.Thread(), accepted);
        // With alreadyConnected true the plugin side reports Connected without logging
        // "connected".
        plugin.m_transp = std::make_unique<TranspTcp>(plugin.m_log, socket, plugin.m_sink, /*alreadyConnected=*/true);
        plugin.m_sink.m_transp = plugin.m_transp.get();
    });
    ASSERT_TRUE(m_engine.m_sink.WaitFor("state:Connected"));
    ASSERT_TRUE(plugin.m_sink.WaitFor("state:Connected"));
    EXPECT_TRUE(m_capture.Matching("R.TcpPlugin.VxcTcpTransp|Info|connected").empty());

    plugin.Run([](TranspTcp& t) { t.Send(Utils::ByteArray(std::string("hello engine"))); });
    ASSERT_TRUE(m_engine.m_sink.WaitFor("data:hello engine"));

    // The engine sends the command; the plugin resets its socket on receipt, and the engine then
    // sees a socket error and FatalError.
    m_engine.Run([](TranspTcp& t) { t.Disconnect(false); });
    ASSERT_TRUE(plugin.m_sink.WaitFor("state:Disconnected Disconnected by TcpTranspCmd from remote side"));
    ASSERT_TRUE(WaitUntil([&] { return m_engine.State().m_state == TranspState::FatalError; }));
    EXPECT_EQ(Utils::UnicodeToUtf8(m_engine.State().m_reason).rfind("sock error: ", 0), 0u);
    // The plugin transport is destroyed before the acceptor is closed on the net thread.
    plugin.Destroy();
    NyNet::NetThread::InvokeBlocking(net, [&] { acceptor->close(); });
}

struct AddrCase {
    const char* name;
    TransportArg arg;
    std::optional<std::string> configured;
    // "host:port", "none", or the start of the error text.
    std::string expected;
};

void PrintTo(const AddrCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoteServerAddrTest : public ::testing::TestWithParam<AddrCase> {};

TEST_P(RemoteServerAddrTest, PicksTheAddress)
{
    const AddrCase& c = GetParam();
    std::string got;
    try {
        // An empty result is shown as "none", and a thrown ESS::BaseException is shown as its
        // message, so both can be compared with the same text.
        const auto addr = RemoteServerAddr(c.arg, c.configured);
        got = addr ? addr->Host() + ":" + std::to_string(addr->Port()) : "none";
    } catch (const ESS::BaseException& e) {
        got = Utils::UnicodeToUtf8(e.Message());
    }
    // Only a prefix is compared, because error messages may continue past the expected start.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << got;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RemoteServerAddrTest,
    ::testing::Values(
        AddrCase{"ArgumentAddress", TcpClientArg{NyNet::HostAddr("127.0.0.1", 4000)}, std::nullopt, "127.0.0.1:4000"},
        AddrCase{"KeyWinsOverArgument", TcpClientArg{NyNet::HostAddr("127.0.0.1", 4000)}, "10.0.0.2:5000",
                 "10.0.0.2:5000"},
        AddrCase{"KeyWithoutArgument", std::monostate{}, "localhost:17", "localhost:17"},
        AddrCase{"NoArgument", std::monostate{}, std::nullopt, "none"},
        AddrCase{"TextArgument", std::string("pipe"), std::nullopt, "none"},
        AddrCase{"KeyWithoutColon", std::monostate{}, "5000", "Default IP is empty for 5000"},
        AddrCase{"KeyWithBadPort", std::monostate{}, "127.0.0.1:port", "Can't cast"}),
    [](const ::testing::TestParamInfo<AddrCase>& info) { return std::string(info.param.name); });

// Bytes of the process's resident memory not backed by a file: heap, stacks, anonymous maps.
std::int64_t AnonResidentBytes()
{
    // statm gives the total, resident and shared sizes in pages; for example 5000 resident and
    // 1000 shared pages of 4096 bytes give 16384000 bytes. Failing to open or parse the file gives
    // 0.
    long pages = 0, resident = 0, shared = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    if (std::fscanf(f, "%ld %ld %ld", &pages, &resident, &shared) != 3)
        resident = shared = 0;
    std::fclose(f);
    return static_cast<std::int64_t>(resident - shared) * ::sysconf(_SC_PAGESIZE);
}

// The engine's side of a flood: parses the stream as the control client does and counts the
// requests, whose levels must come as 0, 1, 2, ...
class RequestCounter final : public IVxcTranspEvents {
public:
    // The proto parses the stream as a responder, and the n-th dispatched packet must be a
    // SetSpkDigitalLevel with level n. Any other type counts as out of order.
    explicit RequestCounter(NyLogV2::Log& log)
        : m_proto(
              /*responder=*/true, log, [](const Utils::ByteArray&) {},
              [this](const VoxmereControlTest::PacketPtr& packet) {
                  const auto msg = packet->As<VoxmereControl::SetSpkDigitalLevel>();
                  if (!msg || msg->m_level != m_handled.load())
                      ++m_outOfOrder;
                  ++m_handled;
                  return true;
              })
    {
    }

    void OnStateChanged() override {}
    // Every chunk is fed to the parser, which keeps partial packets across calls.
    void OnRecvData(const Utils::ByteArray& data) override { m_proto.PutData(data); }

    // Declared before m_proto, so both counters are initialized before the callback that uses them
    // is built.
    std::atomic<int> m_handled{0};
    std::atomic<int> m_outOfOrder{0};

private:
    VoxmereControlTest::Proto m_proto;
};

// A controller that sends small requests far faster than the engine's thread takes them in, and
// never reads: the bytes waiting for that thread stay within the bound (one read more at most),
// the rest waits in TCP, so the process grows by no more than that and its working set; every
// request is still handled, in order.
TEST(TranspTcpReceiveBoundTest, FloodIsHeldBackAndHandledInOrder)
{
    // Still many times the bound where sanitizers or a debug build slow the parsing down.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kRequests = 20000;
#elif !defined(NDEBUG)
    constexpr int kRequests = 100000;
#else
    constexpr int kRequests = 1000000;
#endif
    // The receive bound passed to the transport: 64 KiB of bytes may wait for the engine's thread.
    constexpr std::uint32_t kBound = 64 * 1024;
    ProtoTest::LogCapture capture;
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Flooded");

    std::string flood;
    {
        // Builds the whole flood once, with levels 0, 1, 2, ..., as the bytes a requester would
        // write.
        VoxmereControlTest::Proto requester(
            /*responder=*/false, log,
            [&](const Utils::ByteArray& b) { flood.append(reinterpret_cast<const char*>(b.Data()), b.Size()); },
            [](const VoxmereControlTest::PacketPtr&) { return true; });
        VoxmereControl::SetSpkDigitalLevel request;
        for (int i = 0; i < kRequests; ++i) {
            request.m_level = i;
            requester.Send(VxProtocol::ContextId(0), VxProtocol::ContextId(0), request);
        }
    }

    ProtoTest::TcpPeer controller;
    ProtoTest::TestThread engine("Voxmere");
    RequestCounter counter(log);
    std::shared_ptr<NyNet::TcpSocket> socket;
    std::unique_ptr<TranspTcp> transp;
    engine.RunSync([&] {
        // The transport takes over a socket that is still connecting, so alreadyConnected is
        // false.
        socket = std::make_shared<NyNet::TcpSocket>(&engine.Thread(), Utils::SafeRef<NyNet::ITcpSocketToUser>());
        socket->ConnectToHost(NyNet::HostAddr("127.0.0.1", controller.Port()));
        transp = std::make_unique<TranspTcp>(log, socket, counter, /*alreadyConnected=*/false, kBound);
    });
    ASSERT_TRUE(controller.Accept());
    // The state is read on the engine thread on each poll.
    ASSERT_TRUE(WaitUntil([&] {
        bool connected = false;
        engine.RunSync([&] { connected = transp->GetState().m_state == TranspState::Connected; });
        return connected;
    }));

    // The engine is busy until the controller can send no more.
    std::promise<void> busy;
    std::shared_future<void> busyDone = busy.get_future().share();
    // Blocks the engine thread, so nothing is parsed. Received bytes pile up only to the bound,
    // and the rest backs up in TCP until the controller's Send blocks.
    engine.RunAsync([busyDone] { busyDone.wait(); });
    const std::int64_t residentBefore = AnonResidentBytes();
    std::atomic<std::size_t> sent{0};
    std::thread sender([&] {
        // The flood is sent in 64 KiB slices, and sent is counted after each slice.
        constexpr std::size_t kChunk = 64 * 1024;
        for (std::size_t offset = 0; offset < flood.size(); offset += kChunk) {
            const std::string chunk = flood.substr(offset, kChunk);
            controller.Send(chunk);
            sent += chunk.size();
        }
    });
    std::size_t last = 0;
    auto still = std::chrono::steady_clock::now();
    // Stops once everything is sent, or once sent has not moved for 300 ms, which means the
    // controller is being held back.
    WaitUntil([&] {
        const std::size_t now = sent.load();
        if (now != last) {
            last = now;
            still = std::chrono::steady_clock::now();
        }
        return now == flood.size() || std::chrono::steady_clock::now() - still > std::chrono::milliseconds(300);
    });
    // Both the amount sent and the growth are measured while the engine is still blocked.
    const std::size_t heldAt = sent.load();
    const std::int64_t grown = AnonResidentBytes() - residentBefore;
    busy.set_value();
    sender.join();

    // The longer timeout allows for parsing the whole flood once the engine is released.
    EXPECT_TRUE(WaitUntil([&] { return counter.m_handled.load() == kRequests; }, 120000));
    EXPECT_EQ(counter.m_handled.load(), kRequests);
    EXPECT_EQ(counter.m_outOfOrder.load(), 0);
    std::uint64_t peak = 0;
    engine.RunSync([&] {
        peak = socket->ReceivedWaitingPeak();
        // The transport holds the last reference to its socket.
        socket.reset();
        transp.reset();
    });
    std::printf("%d requests, %zu bytes: the busy engine let the controller send %zu; at most %llu bytes waited "
                "for the engine's thread (bound %u); the process grew by %.1f MiB meanwhile\n",
                kRequests, flood.size(), heldAt, static_cast<unsigned long long>(peak), kBound,
                static_cast<double>(grown) / (1024.0 * 1024.0));
    // With a 64 KiB bound, the peak may exceed it by at most one read of kReadSize.
    EXPECT_LE(peak, kBound + NyNet::TcpSocketImpl::kReadSize);
    // Unbounded, the flood's tens of MiB would have been read into the process.
    constexpr std::int64_t kWorkingSet = 8 * 1024 * 1024;
    // Growth must stay within the bound, one read and 8 MiB.
    EXPECT_LE(grown, static_cast<std::int64_t>(kBound + NyNet::TcpSocketImpl::kReadSize) + kWorkingSet);
}

TEST(CreateTranspTcpTest, NoAddressNoTransport)
{
    struct NullSink final : IVxcTranspEvents {
        void OnStateChanged() override {}
        void OnRecvData(const Utils::ByteArray&) override {}
    } sink;
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "NoTransp");
    // A string argument with no configured key gives no transport, and so does a default
    // TcpClientArg.
    EXPECT_EQ(CreateTranspTcp(log, sink, std::string("x"), std::nullopt), nullptr);
    EXPECT_EQ(CreateTranspTcp(log, sink, TcpClientArg{}, std::nullopt), nullptr);
}

}  // namespace
