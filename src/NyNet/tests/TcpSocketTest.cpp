/*
 * Tests TcpSocket against plain POSIX peers on 127.0.0.1. It covers connecting, receiving and
 * sending, error reports, disconnect, destruction with a read pending, adopting an already
 * accepted socket and the names of the connection states. The fixture builds a TcpUser on a
 * TestThread and reaches it through RunSync, so socket calls happen on the owner's thread while
 * the test thread waits. Each recorded event notes whether it arrived on that owner thread. Tests
 * poll with WaitFor for expected events, and call Drain before their final counts.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ESS/tests/AssertionDeath.h"
#include "NetFixture.h"
#include "NyNet/NetThread.h"
#include "NyNet/TcpSocket.h"
#include "Peer.h"
#include "TcpUser.h"

namespace NyNetTest {
namespace {

using NyNet::HostAddr;
using NyNet::TcpSocketBase;

class TcpSocketTest : public ::testing::Test {
protected:
    TcpSocketTest()
    {
        // The user is made on its owner thread and, in the destructor, destroyed there too.
        m_thread.RunSync([this] { m_user.reset(new TcpUser(m_thread.Thread())); });
    }
    ~TcpSocketTest() override
    {
        m_thread.RunSync([this] { m_user.reset(); });
    }

    void Connect(const HostAddr& addr)
    {
        m_thread.RunSync([this, addr] { m_user->Connect(addr); });
    }

    TcpSocketBase::ConnectionState State()
    {
        // Overwritten on the owner thread; RunSync returns only after that has happened.
        TcpSocketBase::ConnectionState state = TcpSocketBase::stDisc;
        m_thread.RunSync([this, &state] { state = m_user->Socket().State(); });
        return state;
    }

    // Connects to the listener and accepts there.
    std::unique_ptr<PeerConnection> ConnectTo(PeerListener& listener)
    {
        // Counting first lets a second ConnectTo on the same socket wait for the next Connected
        // event, not the earlier one.
        const std::size_t before = m_user->Count(TcpEvent::Connected);
        Connect(HostAddr(HostAddr::shLocalhost, listener.Port()));
        // Accept waits up to its default ten seconds; on time-out the connection is invalid and
        // the check below fails.
        auto peer = std::make_unique<PeerConnection>(listener.Accept());
        EXPECT_TRUE(peer->Valid());
        EXPECT_TRUE(WaitFor([this, before] { return m_user->Count(TcpEvent::Connected) == before + 1; }));
        return peer;
    }

    TestThread m_thread;
    std::unique_ptr<TcpUser> m_user;
};

TEST_F(TcpSocketTest, ConnectsAndReportsOnTheOwnersThread)
{
    PeerListener listener;
    auto peer = ConnectTo(listener);
    const TcpEvent connected = m_user->m_events.Items().front();
    EXPECT_EQ(connected.kind, TcpEvent::Connected);
    EXPECT_TRUE(connected.onOwnerThread);
    EXPECT_EQ(connected.id, m_user->Socket().Id());
    EXPECT_EQ(State(), TcpSocketBase::stConn);

    HostAddr local;
    HostAddr remote;
    m_thread.RunSync([&] {
        EXPECT_TRUE(m_user->Socket().IsConnected());
        local = m_user->Socket().LocalHostInf();
        remote = m_user->Socket().PeerHostInf();
    });
    EXPECT_EQ(local.Host(), "127.0.0.1");
    // The socket's local port is the port the peer sees as remote.
    EXPECT_EQ(local.Port(), peer->RemotePort());
    EXPECT_EQ(remote.Host(), "127.0.0.1");
    EXPECT_EQ(remote.Port(), listener.Port());
}

TEST_F(TcpSocketTest, ReceivesBytesInWhateverChunksTheyArrive)
{
    PeerListener listener;
    auto peer = ConnectTo(listener);

    std::string sent;
    // The sizes straddle 4096, the read buffer capacity that the data events are checked against.
    for (std::size_t size : {1u, 7u, 4095u, 4096u, 4097u, 10000u, 3u}) {
        std::string chunk(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            chunk[i] = static_cast<char>((sent.size() + i) * 31 % 251);
        peer->Send(chunk);
        sent += chunk;
        // The pause makes the chunks tend to arrive apart rather than in one read.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(WaitFor([&] { return m_user->Received().size() >= sent.size(); }));
    EXPECT_EQ(m_user->Received(), sent);
    for (const TcpEvent& e : m_user->m_events.Items()) {
        if (e.kind != TcpEvent::Data)
            continue;
        EXPECT_TRUE(e.onOwnerThread);
        EXPECT_GE(e.bytes.size(), 1u);
        // Every read fills at most the 4096-byte buffer.
        EXPECT_LE(e.bytes.size(), 4096u);
        EXPECT_EQ(e.capacity, 4096u);
        EXPECT_EQ(e.peer.Host(), "127.0.0.1");
        EXPECT_EQ(e.peer.Port(), listener.Port());
    }
}

TEST_F(TcpSocketTest, SendsQueuedBuffersInOrderAndReportsAllSentAfterTheLast)
{
    // A small receive buffer at the peer keeps the first write from finishing early.
    PeerListener listener(/*receiveBuffer=*/65536);
    auto peer = ConnectTo(listener);

    // Far beyond any default socket buffer, so the first write cannot finish before the peer
    // reads and the other two wait in the queue.
    constexpr std::uint32_t kSize = 6 << 20;
    std::vector<Utils::ByteArray> buffers;
    std::string expected;
    for (char fill : {'a', 'b', 'c'}) {
        buffers.emplace_back(kSize, static_cast<std::uint8_t>(fill));
        expected += std::string(kSize, fill);
    }
    m_thread.RunSync([&] {
        for (const Utils::ByteArray& buffer : buffers)
            m_user->Socket().SendData(buffer);
    });
    // Reads all 18 MiB, three buffers of 6 << 20 bytes each.
    const std::string got = peer->Receive(expected.size());
    EXPECT_EQ(got.size(), expected.size());
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print two 18 MiB strings.
    EXPECT_TRUE(got == expected);
    ASSERT_TRUE(WaitFor([this] { return m_user->Count(TcpEvent::AllSent) >= 1; }));
    m_thread.Drain();
    // Three queued buffers must give exactly one AllSent, after the last one.
    EXPECT_EQ(m_user->Count(TcpEvent::AllSent), 1u) << "events " << m_user->m_events.Size();
    EXPECT_TRUE(m_user->m_events.Items().back().onOwnerThread);
}

TEST_F(TcpSocketTest, PeerCloseArrivesAsOneErrorAndTheSocketConnectsAgain)
{
    PeerListener listener;
    auto peer = ConnectTo(listener);
    // Closing the peer gives the socket end of file.
    peer->Close();
    ASSERT_TRUE(WaitFor([this] { return m_user->Count(TcpEvent::Error) == 1; }));
    const TcpEvent error = m_user->m_events.Items().back();
    EXPECT_TRUE(error.onOwnerThread);
    EXPECT_EQ(error.code, boost::asio::error::eof);
    EXPECT_EQ(error.message, L"End of file");
    EXPECT_EQ(State(), TcpSocketBase::stDisc);

    // The same socket connects again; ConnectTo counts first, so it waits for the second Connected
    // event.
    auto second = ConnectTo(listener);
    second->Send("again");
    ASSERT_TRUE(WaitFor([this] { return m_user->Received() == "again"; }));
    m_thread.Drain();
    // The second connection adds no further error.
    EXPECT_EQ(m_user->Count(TcpEvent::Error), 1u);
}

TEST_F(TcpSocketTest, RefusedConnectionArrivesAsError)
{
    // Nothing listens on this port, so the connect is refused.
    Connect(HostAddr(HostAddr::shLocalhost, UnusedTcpPort()));
    ASSERT_TRUE(WaitFor([this] { return m_user->Count(TcpEvent::Error) == 1; }));
    const TcpEvent error = m_user->m_events.Items().back();
    EXPECT_TRUE(error.onOwnerThread);
    // The code is compared with the plain errno value.
    EXPECT_EQ(error.code, ECONNREFUSED);
    EXPECT_EQ(error.message, L"Connection refused");
    EXPECT_EQ(State(), TcpSocketBase::stDisc);
    EXPECT_EQ(m_user->Count(TcpEvent::Connected), 0u);
}

TEST_F(TcpSocketTest, HostNameIsResolved)
{
    PeerListener listener;
    // Connects by name, so the name must resolve to the loopback listener.
    Connect(HostAddr("localhost", listener.Port()));
    PeerConnection peer(listener.Accept());
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(WaitFor([this] { return m_user->Count(TcpEvent::Connected) == 1; }));
    peer.Send("by name");
    ASSERT_TRUE(WaitFor([this] { return m_user->Received() == "by name"; }));
}

TEST_F(TcpSocketTest, AbandonedAttemptReachesTheUserWithNothing)
{
    PeerListener first;
    PeerListener second;
    m_thread.RunSync([&] {
        m_user->Connect(HostAddr(HostAddr::shLocalhost, first.Port()));
        // In stGoesConn a new connect abandons the running one without an assertion.
        m_user->Socket().ConnectToHost(HostAddr(HostAddr::shLocalhost, second.Port()));
    });
    // An accept on the second listener shows that the second attempt is the one that went on.
    PeerConnection peer(second.Accept());
    ASSERT_TRUE(WaitFor([this] { return m_user->Count(TcpEvent::Connected) == 1; }));
    m_thread.RunSync([this] { m_user->Socket().SendData(Utils::ByteArray(std::string("to second"))); });
    EXPECT_EQ(peer.Receive(9), "to second");

    // The first listener may have seen the abandoned connection; its close must not reach the user.
    PeerConnection abandoned(first.Accept(200));
    abandoned.Close();
    m_thread.Drain();
    EXPECT_EQ(m_user->Count(TcpEvent::Connected), 1u);
    EXPECT_EQ(m_user->Count(TcpEvent::Error), 0u);
}

TEST_F(TcpSocketTest, DisconnectAbandonsTheConnectionWithoutACallback)
{
    PeerListener listener;
    auto peer = ConnectTo(listener);
    m_thread.RunSync([this] { m_user->Socket().Disconnect(); });
    EXPECT_EQ(State(), TcpSocketBase::stDisc);
    // The old network half closed its socket.
    EXPECT_EQ(peer->Receive(1, 5000), "");
    // Sent after the close; it is expected to reach no callback, and MSG_NOSIGNAL keeps a failed
    // send from raising SIGPIPE.
    peer->Send("late");
    m_thread.Drain();
    EXPECT_EQ(m_user->Count(TcpEvent::Error), 0u);
    EXPECT_EQ(m_user->Count(TcpEvent::Data), 0u);
}

TEST_F(TcpSocketTest, DestroyingTheSocketWithAReadPendingGivesNoCallback)
{
    PeerListener listener;
    auto peer = ConnectTo(listener);
    // The socket is dropped while its read is still pending.
    m_thread.RunSync([this] { m_user->DropSocket(); });
    EXPECT_EQ(peer->Receive(1, 5000), "");
    m_thread.Drain();
    // Only the Connected event recorded by ConnectTo remains.
    EXPECT_EQ(m_user->m_events.Size(), 1u);
}

TEST_F(TcpSocketTest, AcceptedConnectionIsConnectedAtOnce)
{
    namespace ip = boost::asio::ip;
    const auto net = NyNet::NetThread::Instance();
    // The acceptor is made on the network thread with that thread's io service, bound to port 0.
    auto acceptor = NyNet::NetThread::InvokeBlockingWithResult<std::shared_ptr<ip::tcp::acceptor>>(net, [net] {
        return std::make_shared<ip::tcp::acceptor>(net->GetIoService(),
                                                   ip::tcp::endpoint(ip::make_address("127.0.0.1"), 0));
    });
    const std::uint16_t port = acceptor->local_endpoint().port();
    // The peer's connect completes in the kernel's backlog; the accept below then returns at once.
    PeerConnection client(ConnectTcp(port));
    ASSERT_TRUE(client.Valid());
    auto accepted = NyNet::NetThread::InvokeBlockingWithResult<boost::shared_ptr<ip::tcp::socket>>(net, [net, acceptor] {
        boost::shared_ptr<ip::tcp::socket> socket(new ip::tcp::socket(net->GetIoService()));
        // A synchronous accept; it returns at once because the connection already waits in the
        // backlog.
        acceptor->accept(*socket);
        return socket;
    });

    m_thread.RunSync([&] {
        // A TcpSocket built around an accepted socket starts connected, so no Connected event is
        // expected.
        m_user->Adopt(std::make_unique<NyNet::TcpSocket>(&m_thread.Thread(), accepted));
        EXPECT_TRUE(m_user->Socket().IsConnected());
        m_user->Socket().SendData(Utils::ByteArray(std::string("hello")));
    });
    EXPECT_EQ(client.Receive(5), "hello");
    client.Send("world");
    ASSERT_TRUE(WaitFor([this] { return m_user->Received() == "world"; }));
    EXPECT_EQ(m_user->Count(TcpEvent::Connected), 0u);
    // The acceptor is closed on the network thread, where it was made.
    NyNet::NetThread::InvokeBlocking(net, [acceptor] { acceptor->close(); });
}

TEST_F(TcpSocketTest, SocketsAreClosedOnExec)
{
    PeerListener listener;
    auto peer = ConnectTo(listener);
    std::string offender;
    // On failure the message names the descriptor without the flag and its link target.
    EXPECT_TRUE(AllSocketsCloseOnExec(offender)) << offender;
}

TEST_F(TcpSocketTest, StateNamesAndMisuse)
{
    EXPECT_EQ(TcpSocketBase::ResolveState(TcpSocketBase::stDisc), "stDisc");
    EXPECT_EQ(TcpSocketBase::ResolveState(TcpSocketBase::stGoesConn), "stGoesConn");
    EXPECT_EQ(TcpSocketBase::ResolveState(TcpSocketBase::stConn), "stConn");
    // 3 lies outside the three states, so ResolveState is expected to throw.
    EXPECT_THROW(TcpSocketBase::ResolveState(static_cast<TcpSocketBase::ConnectionState>(3)), ESS::BaseException);
}

}  // namespace
}  // namespace NyNetTest
