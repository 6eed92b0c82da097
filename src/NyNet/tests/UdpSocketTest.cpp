/*
 * Tests UdpSocket from a message thread. A UdpUser created on the TestThread owns the socket and
 * appends each data or error callback, with the thread it arrived on, to a shared event list that
 * the test thread polls. The fixture creates and destroys the user inside RunSync, so the socket
 * lives only on that thread. BindAndLearnPort binds an ephemeral localhost port and learns it from
 * the source of a first datagram sent to the PeerDatagram. Parameterised cases check how the
 * receive buffer grows and that each misuse fails its named assertion.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ESS/tests/AssertionDeath.h"
#include "NetFixture.h"
#include "NyNet/UdpSocket.h"
#include "Peer.h"
#include "Platform/WinImpl/Thread.h"

namespace NyNetTest {
namespace {

using NyNet::HostAddr;

// One callback: isError tells an OnError record from an OnData one, and id is the socket that
// reported it.
struct UdpEvent {
    bool isError = false;
    std::string bytes;
    std::uint32_t capacity = 0;
    HostAddr peer;
    std::wstring message;
    std::int32_t code = 0;
    bool onOwnerThread = false;
    const NyNet::SocketIdBase* id = nullptr;
};

// A message object on a test thread that owns a UDP socket and records its callbacks.
class UdpUser final : public iCore::MsgObject, public NyNet::IUdpSocketToUser {
public:
    // The thread that runs the constructor becomes the owner each callback is checked against, so
    // the fixture builds the user inside RunSync.
    explicit UdpUser(iCore::MsgThread& thread)
        : MsgObject(thread, OwnedByCreator),
          m_owner(Platform::Thread::GetCurrentThreadID()),
          m_socket(new NyNet::UdpSocket(thread, Utils::SafeRef<NyNet::IUdpSocketToUser>(this, this)))
    {
    }
    // Destroys the socket in the body, before the event list and the MsgObject base are torn down.
    ~UdpUser() override { m_socket.reset(); }

    NyNet::UdpSocket& Socket() const { return *m_socket; }
    void DropSocket() { m_socket.reset(); }

    Shared<UdpEvent> m_events;

private:
    void OnData(boost::shared_ptr<NyNet::SocketData> data) override
    {
        UdpEvent e = Make(data->m_id);
        e.bytes.assign(reinterpret_cast<const char*>(data->m_data.Data()), data->m_data.Size());
        e.capacity = data->m_data.Capacity();
        e.peer = data->m_peer;
        m_events.Add(e);
    }
    void OnError(boost::shared_ptr<NyNet::SocketError> error) override
    {
        UdpEvent e = Make(error->m_id);
        e.isError = true;
        e.message = error->m_message;
        e.code = error->m_code;
        m_events.Add(e);
    }
    // onOwnerThread is false whenever a callback runs on any thread but the one that built the
    // user.
    UdpEvent Make(const NyNet::SocketIdBase* id) const
    {
        UdpEvent e;
        e.id = id;
        e.onOwnerThread = Platform::Thread::GetCurrentThreadID() == m_owner;
        return e;
    }

    const Platform::ThreadId m_owner;
    std::unique_ptr<NyNet::UdpSocket> m_socket;
};

class UdpSocketTest : public ::testing::Test {
protected:
    UdpSocketTest()
    {
        // Building on the message thread makes that thread the owner recorded by UdpUser.
        m_thread.RunSync([this] { m_user.reset(new UdpUser(m_thread.Thread())); });
    }
    ~UdpSocketTest() override
    {
        m_thread.RunSync([this] { m_user.reset(); });
    }

    void Send(const std::string& bytes, const HostAddr& dest)
    {
        // Copies bytes and dest into the closure that runs on the message thread.
        m_thread.RunSync([this, bytes, dest] { m_user->Socket().SendData(Utils::ByteArray(bytes), dest); });
    }

    // Binds to 127.0.0.1 with a port the system chooses and learns the port from a first datagram.
    std::uint16_t BindAndLearnPort()
    {
        bool bound = false;
        // Port 0 lets the system choose. The chosen port is never read back from the socket; it is
        // learned only from what the peer sees.
        m_thread.RunSync([&] { bound = m_user->Socket().Bind(HostAddr(HostAddr::shLocalhost, 0)); });
        EXPECT_TRUE(bound);
        Send("hello", HostAddr(HostAddr::shLocalhost, m_peer.Port()));
        std::uint16_t port = 0;
        // Receive fills port with the datagram's source port, which is the port the socket bound.
        EXPECT_EQ(m_peer.Receive(port), "hello");
        return port;
    }

    TestThread m_thread;
    std::unique_ptr<UdpUser> m_user;
    PeerDatagram m_peer;
};

struct DatagramCase {
    std::uint32_t size;
    std::uint32_t capacity;
};

void PrintTo(const DatagramCase& c, std::ostream* os) { *os << c.size; }

class UdpDatagramTest : public UdpSocketTest, public ::testing::WithParamInterface<DatagramCase> {};

TEST_P(UdpDatagramTest, ArrivesWholeInOneCallOnTheOwnersThread)
{
    const std::uint16_t port = BindAndLearnPort();
    std::string datagram(GetParam().size, '\0');
    for (std::size_t i = 0; i < datagram.size(); ++i)
        datagram[i] = static_cast<char>(i * 7 % 253);
    m_peer.SendTo(port, datagram);
    // Waits for exactly one event: the whole datagram must arrive in a single OnData call.
    ASSERT_TRUE(WaitFor([this] { return m_user->m_events.Size() == 1; }));
    const UdpEvent e = m_user->m_events.Items().front();
    EXPECT_FALSE(e.isError);
    EXPECT_TRUE(e.onOwnerThread);
    // The id passed to callbacks is the socket itself, seen as its SocketIdBase.
    EXPECT_EQ(e.id, static_cast<const NyNet::SocketIdBase*>(&m_user->Socket()));
    EXPECT_TRUE(e.bytes == datagram);
    EXPECT_EQ(e.capacity, GetParam().capacity);
    EXPECT_EQ(e.peer.Host(), "127.0.0.1");
    EXPECT_EQ(e.peer.Port(), m_peer.Port());
}

// Up to 6144 bytes fit the first buffer; a bigger datagram grows it by 6144 bytes at a time.
INSTANTIATE_TEST_SUITE_P(Sizes, UdpDatagramTest,
                         ::testing::Values(DatagramCase{1, 6144}, DatagramCase{6144, 6144}, DatagramCase{6145, 12288},
                                           DatagramCase{20000, 24576}),
                         [](const ::testing::TestParamInfo<DatagramCase>& info) {
                             // Names the cases Bytes1, Bytes6144, Bytes6145 and Bytes20000.
                             return "Bytes" + std::to_string(info.param.size);
                         });

TEST_F(UdpSocketTest, SuccessfulSendsGiveNoCallbackAndDatagramsKeepTheirOrder)
{
    BindAndLearnPort();
    for (const char* text : {"one", "two", "three"})
        Send(text, HostAddr(HostAddr::shLocalhost, m_peer.Port()));
    std::uint16_t from = 0;
    EXPECT_EQ(m_peer.Receive(from), "one");
    EXPECT_EQ(m_peer.Receive(from), "two");
    EXPECT_EQ(m_peer.Receive(from), "three");
    // Draining the message thread first ensures that any late callback would already be recorded
    // before the count.
    m_thread.Drain();
    EXPECT_EQ(m_user->m_events.Size(), 0u);
}

TEST_F(UdpSocketTest, HostNameIsResolvedForSending)
{
    BindAndLearnPort();
    Send("by name", HostAddr("localhost", m_peer.Port()));
    std::uint16_t from = 0;
    EXPECT_EQ(m_peer.Receive(from), "by name");
}

TEST_F(UdpSocketTest, UnresolvableNameGivesOneErrorAndTheSocketStaysUsable)
{
    BindAndLearnPort();
    // A name with an empty label cannot resolve. The failure must arrive as one OnError on the
    // owner thread, and later sends must still work.
    Send("lost", HostAddr("bad..name", m_peer.Port()));
    ASSERT_TRUE(WaitFor([this] { return m_user->m_events.Size() == 1; }));
    const UdpEvent e = m_user->m_events.Items().front();
    EXPECT_TRUE(e.isError);
    EXPECT_TRUE(e.onOwnerThread);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.message, L"Cannot resolve DNS name");

    Send("still here", HostAddr(HostAddr::shLocalhost, m_peer.Port()));
    std::uint16_t from = 0;
    EXPECT_EQ(m_peer.Receive(from), "still here");
}

TEST_F(UdpSocketTest, AnyAddressWithPortZeroLetsTheSystemChoose)
{
    bool bound = false;
    m_thread.RunSync([&] { bound = m_user->Socket().Bind(HostAddr(HostAddr::shAny, 0)); });
    ASSERT_TRUE(bound);
    Send("any", HostAddr(HostAddr::shLocalhost, m_peer.Port()));
    std::uint16_t from = 0;
    EXPECT_EQ(m_peer.Receive(from), "any");
    EXPECT_NE(from, 0);
}

TEST_F(UdpSocketTest, BindToATakenPortFails)
{
    bool bound = true;
    // The peer already holds this localhost port, so Bind returns false and raises no error
    // callback.
    m_thread.RunSync([&] { bound = m_user->Socket().Bind(HostAddr(HostAddr::shLocalhost, m_peer.Port())); });
    EXPECT_FALSE(bound);
    m_thread.Drain();
    EXPECT_EQ(m_user->m_events.Size(), 0u);
}

TEST_F(UdpSocketTest, DestroyedSocketReportsNothing)
{
    const std::uint16_t port = BindAndLearnPort();
    // Sending and dropping in one step leaves the send pending while the socket is destroyed.
    // Neither that send nor the later incoming datagram may reach the user.
    m_thread.RunSync([this] {
        m_user->Socket().SendData(Utils::ByteArray(std::string("pending")), HostAddr(HostAddr::shLocalhost, m_peer.Port()));
        m_user->DropSocket();
    });
    m_peer.SendTo(port, "nobody listens");
    m_thread.Drain();
    EXPECT_EQ(m_user->m_events.Size(), 0u);
}

TEST_F(UdpSocketTest, SocketsAreClosedOnExec)
{
    BindAndLearnPort();
    std::string offender;
    // On failure, the description of the offending descriptor is streamed into the failure
    // message.
    EXPECT_TRUE(AllSocketsCloseOnExec(offender)) << offender;
}

// One contract case: misuse is run on a fresh socket, and message is the start of the assertion
// text that must fail.
struct Misuse {
    const char* name;
    void (*misuse)(NyNet::UdpSocket& socket);
    const char* message;
};

void PrintTo(const Misuse& c, std::ostream* os) { *os << c.name; }

class UdpSocketContractTest : public ::testing::TestWithParam<Misuse> {};

TEST_P(UdpSocketContractTest, FailsTheAssertion)
{
    // The thread, the user and the misuse are all built inside the checked block, so each case
    // sets up and tears down within the expected assertion.
    EXPECT_ASSERTION_PREFIX(
        {
            TestThread thread;
            std::unique_ptr<UdpUser> user;
            thread.RunSync([&] {
                user.reset(new UdpUser(thread.Thread()));
                GetParam().misuse(user->Socket());
            });
        },
        GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UdpSocketContractTest,
    ::testing::Values(
        Misuse{"SendBeforeBind",
               [](NyNet::UdpSocket& s) { s.SendData(Utils::ByteArray(std::string("x")), HostAddr("127.0.0.1", 9)); },
               "m_binded"},
        Misuse{"SendNothing",
               [](NyNet::UdpSocket& s) {
                   // Binds first, so that only the empty payload breaks the contract.
                   s.Bind(HostAddr(HostAddr::shLocalhost, 0));
                   s.SendData(Utils::ByteArray(), HostAddr("127.0.0.1", 9));
               },
               "!data.IsEmpty()"},
        Misuse{"BindToAName", [](NyNet::UdpSocket& s) { s.Bind(HostAddr("localhost", 0)); },
               "TryConvertUdpEndPoint(host, localEp)"}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace NyNetTest
