/*
 * Tests the shared-memory transport inside one process. The Side helper owns one transport on its
 * own message thread and records what its handler reported. Most tests pair a real server with a
 * real client and wait for the expected state strings. The others use FakeSegment to build the
 * segment by hand, with a wrong magic, an oversized ring, an out-of-range index, indices that keep
 * changing, or a peer that never ticks. Every wait goes through WaitUntil, and the tests check the
 * transport's reason texts verbatim.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QSharedMemory>
#include <unistd.h>

#include "ProtoTestSupport.h"
#include "QtSharedMemTransp/ITransp.h"
#include "QtSharedMemTransp/internal/Ring.h"
#include "Utils/TextEncodings.h"

namespace {

using namespace QtSharedMemTransp;
using ProtoTest::WaitUntil;
using QtSharedMemTransp::detail::StoreWord;

// The process id plus a counter keep segment names distinct across concurrent test processes and
// across tests within one run.
std::wstring UniqueName()
{
    static std::atomic<int> counter{0};
    return L"vx-shm-test-" + std::to_wstring(::getpid()) + L"-" + std::to_wstring(++counter);
}

// One transport on its own message thread, with what its handler received.
class Side {
public:
    explicit Side(const std::string& name) : m_thread(name) {}
    ~Side() { Destroy(); }

    // The handler is installed before the transport is created so that no early event is lost;
    // creation runs on the side's own thread, like every other transport call here.
    template <class TProfile>
    void Make(TProfile profile, std::unique_ptr<ITransp> (*create)(const TProfile&))
    {
        profile.m_eventHandler = [this](const Event& e) { OnEvent(e); };
        m_thread.RunSync([&] { m_transp = create(profile); });
    }
    void Send(const Utils::ByteArray& data)
    {
        m_thread.RunSync([&] { m_transp->Send(data); });
    }
    ITransp::State State()
    {
        ITransp::State s{};
        m_thread.RunSync([&] { s = m_transp->GetState(); });
        return s;
    }
    // The destructor calls this too; a second call resets an already-null pointer and does
    // nothing.
    void Destroy()
    {
        m_thread.RunSync([&] { m_transp.reset(); });
    }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Polls a copy of the event list until the exact string appears, or until WaitUntil gives up.
    bool WaitEvent(const std::string& e) const
    {
        return WaitUntil([&] {
            const auto events = Events();
            return std::find(events.begin(), events.end(), e) != events.end();
        });
    }
    std::string Received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    // Runs on the transport's thread while the test thread reads Events and Received, hence the
    // lock.
    void OnEvent(const Event& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::holds_alternative<Event::StateChanged>(e.m_value)) {
            const ITransp::State s = m_transp->GetState();
            std::string text = std::string("state:") + ITransp::StateName(s.m_state);
            if (!s.m_reason.empty())
                text += "; " + Utils::UnicodeToUtf8(s.m_reason);
            m_events.push_back(text);
        } else if (std::holds_alternative<Event::SendBuffEmpty>(e.m_value)) {
            m_events.push_back("empty");
        } else if (const auto* data = std::get_if<Event::Data>(&e.m_value)) {
            // Data is appended in arrival order, so Received can be compared with the whole string
            // that was sent.
            m_received.append(reinterpret_cast<const char*>(data->m_data.Data()), data->m_data.Size());
        }
    }

    ProtoTest::TestThread m_thread;
    std::unique_ptr<ITransp> m_transp;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::string m_received;
};

// The 10 ms tick sets the polling period; the default ring size is 4096 bytes in each direction.
ServerProfile Server(const std::wstring& name, std::int32_t size = 4096)
{
    ServerProfile p;
    p.m_name = name;
    p.m_tickPeriodMs = 10;
    p.m_serverToClientSize = size;
    p.m_clientToServerSize = size;
    return p;
}

ClientProfile Client(const std::wstring& name)
{
    ClientProfile p;
    p.m_name = name;
    p.m_tickPeriodMs = 10;
    return p;
}

// Cycles through 61 characters from seed; for example, Pattern(3, 'a') is "abc", and position 61
// repeats 'a'.
std::string Pattern(std::size_t size, char seed)
{
    std::string s(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i % 61);
    return s;
}

// A segment made by the test in place of a server.
class FakeSegment {
public:
    // Header words 0 to 2 hold the magic, then the server-to-client and client-to-server ring
    // sizes; all else starts at zero. The constructor throws if the segment cannot be created.
    FakeSegment(const std::wstring& name, std::uint32_t magic, std::uint32_t s, std::uint32_t c, int size)
    {
        m_mem.setKey(QString::fromStdWString(name));
        if (!m_mem.create(size))
            throw std::runtime_error("create");
        std::memset(m_mem.data(), 0, static_cast<std::size_t>(size));
        auto* words = static_cast<std::uint32_t*>(m_mem.data());
        words[0] = magic;
        words[1] = s;
        words[2] = c;
    }
    // Word 5 is the status word: the tests expect 0 on a refused segment, 1 after the client
    // connects and 2 after a timeout.
    std::uint32_t Status() const { return static_cast<const std::uint32_t*>(m_mem.constData())[5]; }
    // Word 6 is the first index of the server-to-client ring.
    void SetWord(int index, std::uint32_t value) { StoreWord(static_cast<std::uint32_t*>(m_mem.data()) + index, value); }
    std::uint8_t* Bytes() { return static_cast<std::uint8_t*>(m_mem.data()); }

private:
    QSharedMemory m_mem;
};

TEST(ShmTranspTest, ServerAndClientExchangeMoreThanARingBothWays)
{
    const std::wstring name = UniqueName();
    Side server("ShmServer");
    Side client("ShmClient");
    server.Make(Server(name), &CreateServer);
    EXPECT_EQ(server.State().m_state, ITransp::Initial);
    client.Make(Client(name), &CreateClient);
    ASSERT_TRUE(client.WaitEvent("state:Connected"));
    ASSERT_TRUE(server.WaitEvent("state:Connected"));

    // Both payloads exceed a 4096-byte ring, which holds 4095 bytes, so each must pass through the
    // send queue in several pieces.
    const std::string toClient = Pattern(10000, 'a');
    const std::string toServer = Pattern(9000, 'A');
    server.Send(Utils::ByteArray(toClient));
    client.Send(Utils::ByteArray(toServer));
    ASSERT_TRUE(WaitUntil([&] { return client.Received().size() >= toClient.size(); }));
    ASSERT_TRUE(WaitUntil([&] { return server.Received().size() >= toServer.size(); }));
    EXPECT_EQ(client.Received(), toClient);
    EXPECT_EQ(server.Received(), toServer);
    EXPECT_TRUE(server.WaitEvent("empty"));
    EXPECT_TRUE(client.WaitEvent("empty"));

    // The client going away is seen by the server through the status word.
    client.Destroy();
    EXPECT_TRUE(server.WaitEvent("state:Disconnected; Disc by header value"));
}

TEST(ShmTranspTest, ServerGoingAwayIsSeenByTheClient)
{
    const std::wstring name = UniqueName();
    Side server("ShmServer");
    Side client("ShmClient");
    server.Make(Server(name), &CreateServer);
    client.Make(Client(name), &CreateClient);
    ASSERT_TRUE(server.WaitEvent("state:Connected"));
    server.Destroy();
    EXPECT_TRUE(client.WaitEvent("state:Disconnected; Disc by header value"));
}

TEST(ShmTranspTest, ClientWithoutServerFailsAtOnce)
{
    const std::wstring name = UniqueName();
    Side client("ShmClient");
    client.Make(Client(name), &CreateClient);
    ASSERT_TRUE(WaitUntil([&] { return !client.Events().empty(); }));
    const std::string event = client.Events()[0];
    // rfind at position 0 tests for a prefix; the system's error text that follows it is not
    // fixed.
    EXPECT_EQ(event.rfind("state:Error; unable to attach to memory, name '" + Utils::UnicodeToUtf8(name) + "': ", 0),
              0u)
        << event;
}

TEST(ShmTranspTest, SendBeforeTheClientAttachedIsAnError)
{
    Side server("ShmServer");
    server.Make(Server(UniqueName()), &CreateServer);
    server.Send(Utils::ByteArray(std::string("early")));
    EXPECT_TRUE(server.WaitEvent("state:Error; Sending data in a wrong state 'Initial'"));
}

TEST(ShmTranspTest, SendQueueAboveItsLimitIsAnError)
{
    const std::wstring name = UniqueName();
    ServerProfile profile = Server(name);
    // With a factor of 1.0 and a 4096-byte ring, a single 4097-byte send is already over the
    // limit.
    profile.m_sendQueueFactor = 1.0;
    Side server("ShmServer");
    Side client("ShmClient");
    server.Make(profile, &CreateServer);
    client.Make(Client(name), &CreateClient);
    ASSERT_TRUE(server.WaitEvent("state:Connected"));
    server.Send(Utils::ByteArray(std::string(4097, 'x')));
    EXPECT_TRUE(server.WaitEvent("state:Error; send queue limit"));
    EXPECT_TRUE(client.WaitEvent("state:Disconnected; Disc by header value"));
}

TEST(ShmTranspTest, ForeignSegmentIsRefused)
{
    const std::wstring wrongMagic = UniqueName();
    // 168 bytes hold the 24-byte header plus, for each direction, two index words and 64 data
    // bytes.
    FakeSegment magic(wrongMagic, 0x12345678u, 64, 64, 168);
    Side a("ShmClientA");
    a.Make(Client(wrongMagic), &CreateClient);
    EXPECT_TRUE(a.WaitEvent("state:Error; wrong magic"));
    // The refused segment is left unmarked: the client never writes its status word.
    EXPECT_EQ(magic.Status(), 0u);

    const std::wstring tooBig = UniqueName();
    // A 1 MiB server-to-client ring cannot fit in 168 bytes.
    FakeSegment size(tooBig, kMagic, 1u << 20, 64, 168);
    Side b("ShmClientB");
    b.Make(Client(tooBig), &CreateClient);
    EXPECT_TRUE(b.WaitEvent("state:Error; wrong size"));
}

TEST(ShmTranspTest, RingIndexOutsideTheRingIsAnError)
{
    const std::wstring name = UniqueName();
    FakeSegment segment(name, kMagic, 64, 64, 168);
    Side client("ShmClient");
    client.Make(Client(name), &CreateClient);
    ASSERT_TRUE(client.WaitEvent("state:Connected"));
    // 1000 lies beyond the 64-byte ring, so the client's next load of the indices fails.
    segment.SetWord(6, 1000);
    EXPECT_TRUE(client.WaitEvent("state:Error; wrong ring index"));
}

// The server's side moves the two indices it owns to anything, all the time, while the client
// reads and writes: whatever passed the client's check, it reads nothing but the server-to-client
// ring's data and writes nothing outside its own ring, and it ends on a wrong index.
TEST(ShmTranspTest, IndicesMovedBetweenCheckAndUseStayInsideTheRings)
{
    // Header words 0-5; server-to-client indices at words 6 and 7, data at bytes 32-95;
    // client-to-server indices at words 24 and 25, data at bytes 104-167; a guard after them.
    constexpr std::uint32_t kRing = 64;
    // The segment is made larger than the rings so that the guard bytes after byte 168 can catch a
    // write past them.
    constexpr int kSize = 1024;
    constexpr std::uint32_t kS2cData = 32;
    constexpr std::uint32_t kGuard = 168;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::wstring name = UniqueName();
        FakeSegment segment(name, kMagic, kRing, kRing, kSize);
        // The server-to-client data is all 'S', so anything else received, or any change to these
        // bytes, means an access outside the ring.
        std::memset(segment.Bytes() + kS2cData, 'S', kRing);
        std::memset(segment.Bytes() + kGuard, 0xAB, kSize - kGuard);
        ClientProfile profile = Client(name);
        profile.m_tickPeriodMs = 1;
        Side client("ShmClient");
        client.Make(profile, &CreateClient);
        ASSERT_TRUE(client.WaitEvent("state:Connected"));

        std::atomic<bool> stop{false};
        std::thread server([&] {
            std::uint32_t x = static_cast<std::uint32_t>(round) + 1;
            while (!stop.load(std::memory_order_relaxed)) {
                x = x * 1664525u + 1013904223u;
                // Mostly inside the ring, now and then far outside it.
                const std::uint32_t value = (x >> 27) == 0 ? x | 0x80000000u : (x >> 8) % kRing;
                // Word 6 is the server-to-client write index and word 25 the client-to-server read
                // index: the two indices the server side owns.
                segment.SetWord((x & 1) != 0 ? 6 : 25, value);
            }
        });
        int polls = 0;
        // Sends 40 bytes on every eighth poll until the client leaves Connected.
        const bool ended = WaitUntil([&] {
            if (client.State().m_state != ITransp::Connected)
                return true;
            // Slower than the ring drains, so that the send queue stays below its limit.
            if (++polls % 8 == 0)
                client.Send(Utils::ByteArray(std::string(40, 'c')));
            return false;
        });
        stop = true;
        server.join();
        // The mover thread is joined before the transport is destroyed, so nothing changes the
        // segment after that point.
        client.Destroy();
        EXPECT_TRUE(ended);
        const auto events = client.Events();
        EXPECT_EQ(events.back(), "state:Error; wrong ring index");

        const auto* words = reinterpret_cast<const std::uint32_t*>(segment.Bytes());
        // The header words must be untouched by the client.
        EXPECT_EQ(words[0], kMagic);
        EXPECT_EQ(words[1], kRing);
        EXPECT_EQ(words[2], kRing);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(segment.Bytes()) + kS2cData, kRing), std::string(kRing, 'S'));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(segment.Bytes()) + kGuard, kSize - kGuard),
                  std::string(kSize - kGuard, '\xAB'));
        const std::string received = client.Received();
        EXPECT_EQ(received.find_first_not_of('S'), std::string::npos) << received.size();
    }
}

TEST(ShmTranspTest, PeerThatStopsTickingTimesOut)
{
    const std::wstring name = UniqueName();
    FakeSegment segment(name, kMagic, 64, 64, 168);
    ClientProfile profile = Client(name);
    // FakeSegment never ticks, so the client's 200 ms disconnect timeout must fire; the status
    // word moves from 1 to 2.
    profile.m_discTimeoutMs = 200;
    Side client("ShmClient");
    client.Make(profile, &CreateClient);
    ASSERT_TRUE(client.WaitEvent("state:Connected"));
    EXPECT_EQ(segment.Status(), 1u);
    EXPECT_TRUE(client.WaitEvent("state:Disconnected; Disc timeout"));
    EXPECT_EQ(segment.Status(), 2u);
}

}  // namespace
