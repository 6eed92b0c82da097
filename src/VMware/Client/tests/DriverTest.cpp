/*
 * Tests the plug-in driver against FakeHost, covering registration, connection events, chunk
 * reassembly, contract breaks, write queueing and results, and termination. Each DriverTest resets
 * the fake host and initializes a driver instance. Transports are created, used and destroyed on
 * the "Transport" test thread through RunSync. Sink collects what the transport reports under its
 * own mutex, so the test thread can poll it with WaitUntil. Send files each packet's result string
 * under its index, and Result gives an empty string for any index not yet reported.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "NyLogV2/LogRoot.h"
#include "ProtoTestSupport.h"
#include "VMware/Client/Driver.h"
#include "VMware/Client/DriverCore.h"

namespace {

using namespace VMware::Client;
using ProtoTest::WaitUntil;
using Fault = detail::DriverCore::Fault;

// Records what the carrier reports, on the test thread.
class Sink final : public VdiCommon::ILowLevelTransportEvents {
public:
    void OnConnectionChanged(bool connected, std::uint32_t maxPacketSize) override
    {
        Record("conn:" + std::to_string(connected) + ":" + std::to_string(maxPacketSize));
    }
    void OnDataRecv(const Utils::ByteArray& packet) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copies the bytes, so a stored packet does not depend on the ByteArray after the call.
        m_packets.emplace_back(packet.Data(), packet.Data() + packet.Size());
    }
    void Record(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    // Returns a copy taken under the lock, so WaitUntil can poll while the transport thread
    // appends.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<std::vector<std::uint8_t>> Packets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packets;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<std::vector<std::uint8_t>> m_packets;
};

class DriverTest : public ::testing::Test {
protected:
    // Every test starts from a fresh fake host and an initialized driver. The destructor undoes
    // this in reverse.
    DriverTest() : m_log(NyLogV2::LogRoot::RootLog(), "DriverTest")
    {
        FakeHost::Reset();
        const CHANNEL_ENTRY_POINTS ep = FakeHost::EntryPoints();
        EXPECT_TRUE(InitDriverInstance(&ep));
    }
    ~DriverTest() override
    {
        // The transport is destroyed on the thread that made it, and that thread is joined before
        // the driver instance is destroyed.
        m_thread.RunSync([this] { m_transport.reset(); });
        m_thread.Join();
        DestroyDriverInstanceForTest();
    }

    void CreateTransport(bool start = true)
    {
        m_thread.RunSync([this, start] {
            m_transport = CreateLowLevelTransport(m_thread.Thread(), m_log, m_sink);
            if (start)
                m_transport->Start();
        });
    }

    // Sends a packet of size bytes; its result lands in m_results[index].
    void Send(std::size_t index, std::uint32_t size = 10)
    {
        m_thread.RunSync([this, index, size] {
            Utils::ByteArray data(size, static_cast<std::uint8_t>(index));
            // The flag turns false only after SendPacket returns. A callback run inside SendPacket
            // still sees true and fails the test. The shared_ptr keeps the flag alive for a
            // callback that runs later.
            auto inside = std::make_shared<bool>(true);
            m_transport->SendPacket(data, [this, index, inside](const VdiCommon::SendDataRes& res) {
                EXPECT_FALSE(*inside) << "a result inside SendPacket";
                std::lock_guard<std::mutex> lock(m_resultMutex);
                // Strings seen in these tests are "Ok", "Failed" and "RemoteNotReady".
                m_results[index] = res.ToString();
            });
            *inside = false;
        });
    }
    std::string Result(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        const auto it = m_results.find(index);
        return it == m_results.end() ? std::string() : it->second;
    }

    // Dereferences without a check, so a driver must exist.
    detail::DriverCore& Core() { return *detail::CurrentDriver(); }

    // Declared first, so it exists before the constructor body initializes the driver and it
    // captures the registration lines.
    ProtoTest::LogCapture m_capture;
    ProtoTest::TestThread m_thread{"Transport"};
    NyLogV2::Log m_log;
    Sink m_sink;
    std::unique_ptr<VdiCommon::ILowLevelTransport> m_transport;
    std::mutex m_resultMutex;
    std::map<std::size_t, std::string> m_results;
};

TEST_F(DriverTest, RegistersTheOneChannelAndIgnoresEventsDuringRegistration)
{
    // The fake Init copies this name from the channel definition it is given.
    EXPECT_STREQ("NyTvVCh", FakeHost::Host().m_name);
    EXPECT_TRUE(m_capture.WaitFor("CreateDriver VirtualChannelInit 'NyTvVCh' OK"));
    // The fake Init sends CHANNEL_EVENT_INITIALIZED during registration. The missing line shows
    // that the event was ignored.
    EXPECT_TRUE(m_capture.Matching("Remote side initialized").empty());
}

TEST_F(DriverTest, ConnectionBeforeTheTransportIsReportedAfterItsStart)
{
    // Connects before any transport exists. The driver logs this and opens the channel anyway, and
    // the transport learns of it only once it starts.
    FakeHost::Connect();
    EXPECT_TRUE(m_capture.WaitFor("Connection happened before listener connected"));
    EXPECT_TRUE(m_capture.WaitFor("VirtualChannelOpen 'NyTvVCh' OK, server: vchost-desktop"));
    CreateTransport();
    // 1600 is the largest packet size.
    EXPECT_TRUE(WaitUntil([&] { return m_sink.Events() == std::vector<std::string>{"conn:1:1600"}; }));
    FakeHost::Disconnect();
    EXPECT_TRUE(WaitUntil([&] { return m_sink.Events().size() == 2; }));
    // A close is reported with size 0.
    EXPECT_EQ("conn:0:0", m_sink.Events()[1]);
}

TEST_F(DriverTest, StartWhileClosedReportsNothing)
{
    CreateTransport();
    m_thread.Drain();
    // Draining runs all queued messages first. The host never connected, so nothing is reported.
    EXPECT_TRUE(m_sink.Events().empty());
}

class ChunkSizeTest : public DriverTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(ChunkSizeTest, MessageOf1600BytesArrivesWholeOnce)
{
    CreateTransport();
    FakeHost::Connect();
    std::vector<std::uint8_t> message(1600);
    std::iota(message.begin(), message.end(), 0);
    // For example, chunk size 400 gives four chunks: FIRST, two with no flag, then LAST. Chunk
    // size 7 gives 229 chunks, the last of 4 bytes. Chunk size 1600 gives one chunk carrying both
    // flags.
    FakeHost::Deliver(message, GetParam());
    EXPECT_TRUE(WaitUntil([&] { return m_sink.Packets().size() == 1; }));
    // After draining, exactly one packet proves the message was not delivered twice.
    m_thread.Drain();
    ASSERT_EQ(1u, m_sink.Packets().size());
    EXPECT_EQ(message, m_sink.Packets()[0]);
}

INSTANTIATE_TEST_SUITE_P(Chunks, ChunkSizeTest, ::testing::Values(1u, 7u, 400u, 1599u, 1600u));

TEST_F(DriverTest, NewFirstChunkDropsTheIncompleteMessageSilently)
{
    CreateTransport();
    FakeHost::Connect();
    const std::uint8_t a[] = {1, 2, 3};
    const std::uint8_t b[] = {9, 8};
    // The first message announces 10 bytes but gets 3. A new FIRST chunk then starts, and only the
    // new two-byte message arrives.
    FakeHost::Chunk(a, 3, 10, CHANNEL_FLAG_FIRST);
    FakeHost::Chunk(b, 2, 2, CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST);
    EXPECT_TRUE(WaitUntil([&] { return m_sink.Packets().size() == 1; }));
    EXPECT_EQ((std::vector<std::uint8_t>{9, 8}), m_sink.Packets()[0]);
}

// A test name, the fault counter it must raise, and a function that delivers the bad chunk.
struct BadChunk {
    const char* m_name;
    Fault m_fault;
    void (*m_deliver)();
};

class ContractBreakTest : public DriverTest, public ::testing::WithParamInterface<BadChunk> {};

// Each break is logged once and drops its message; the next good message still arrives.
TEST_P(ContractBreakTest, BreakIsDroppedAndLoggedOnce)
{
    CreateTransport();
    FakeHost::Connect();
    // Delivered twice: the counter reaches 2 while the log line appears once.
    GetParam().m_deliver();
    GetParam().m_deliver();
    const std::uint8_t good[] = {7};
    FakeHost::Chunk(good, 1, 1, CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST);
    EXPECT_TRUE(WaitUntil([&] { return m_sink.Packets().size() == 1; }));
    m_thread.Drain();
    ASSERT_EQ(1u, m_sink.Packets().size());
    EXPECT_EQ(std::vector<std::uint8_t>{7}, m_sink.Packets()[0]);
    EXPECT_EQ(2u, Core().FaultCount(GetParam().m_fault));
    EXPECT_EQ(1u, m_capture.Matching("Host broke the channel contract").size());
}

// Zero-filled and large enough for the 1601-byte chunk.
const std::uint8_t kBytes[1700] = {};

// TotalAbove1600 announces 1601 bytes. NoData passes a null buffer with length 4. ZeroLength sends
// a 0-byte first chunk. NoFirstChunk begins with LAST only. StaleHandle uses 77 instead of the
// open handle, which is 100 for the first open.
INSTANTIATE_TEST_SUITE_P(
    Breaks, ContractBreakTest,
    ::testing::Values(
        BadChunk{"TotalAbove1600", Fault::TotalTooLong,
                 [] { FakeHost::Chunk(kBytes, 1601, 1601, CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST); }},
        BadChunk{"NoData", Fault::NoData, [] { FakeHost::Chunk(nullptr, 4, 4, CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST); }},
        BadChunk{"ZeroLength", Fault::ZeroLength, [] { FakeHost::Chunk(kBytes, 0, 4, CHANNEL_FLAG_FIRST); }},
        BadChunk{"NoFirstChunk", Fault::NoFirstChunk, [] { FakeHost::Chunk(kBytes, 4, 8, CHANNEL_FLAG_LAST); }},
        BadChunk{"Overrun", Fault::Overrun,
                 [] {
                     // Announces 8 bytes and sends 4, then 5 more: 9 is more than 8.
                     FakeHost::Chunk(kBytes, 4, 8, CHANNEL_FLAG_FIRST);
                     FakeHost::Chunk(kBytes, 5, 8, CHANNEL_FLAG_LAST);
                 }},
        BadChunk{"StaleHandle", Fault::StaleHandle,
                 [] { FakeHost::Chunk(kBytes, 4, 4, CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST, 77); }}),
    [](const ::testing::TestParamInfo<BadChunk>& info) { return std::string(info.param.m_name); });

TEST_F(DriverTest, ThousandWritesPendThenFailedAndCompletionsInAnyOrder)
{
    CreateTransport();
    FakeHost::Connect();
    // 1000 writes is the most the host may hold at one time.
    for (std::size_t i = 0; i < 1000; ++i)
        Send(i);
    EXPECT_EQ(1000u, FakeHost::PendingWrites());
    // The warning is logged once even though the list keeps growing.
    EXPECT_EQ(1u, m_capture.Matching("List to send size > 32").size());
    Send(1000);
    EXPECT_TRUE(WaitUntil([&] { return Result(1000) == "Failed"; }));
    EXPECT_EQ(1000u, FakeHost::PendingWrites());
    EXPECT_TRUE(m_capture.WaitFor("SendPacket cannot send packet, ll queue is full"));
    // The newest first, every other one cancelled.
    for (std::size_t i = 1000; i-- > 0;)
        FakeHost::Report(i, i % 2 == 0);
    EXPECT_TRUE(WaitUntil([&] { return !Result(1).empty() && !Result(0).empty(); }));
    m_thread.Drain();
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(i % 2 == 0 ? "Ok" : "RemoteNotReady", Result(i)) << i;
    Send(1001);
    // Once every report is in, the queue takes writes again.
    EXPECT_EQ(1u, FakeHost::PendingWrites());
    EXPECT_EQ(1u, m_capture.Matching("List to send size > 32").size());
}

TEST_F(DriverTest, RefusedWriteFailsOnlyItsOwnEntry)
{
    CreateTransport();
    FakeHost::Connect();
    Send(0);
    // The fake write returns 5 for every call until this is reset.
    FakeHost::Host().m_writeResult = 5;
    Send(1);
    EXPECT_TRUE(WaitUntil([&] { return Result(1) == "Failed"; }));
    EXPECT_TRUE(m_capture.WaitFor("VirtualChannelWrite to channel 'NyTvVCh', handle: 100 failed: 5"));
    FakeHost::Host().m_writeResult = 0;
    // Write 0 is still pending at the host, at the front of its list.
    FakeHost::Report(0, true);
    EXPECT_TRUE(WaitUntil([&] { return Result(0) == "Ok"; }));
}

// Writes left pending when their transport is destroyed are retired by their reports, with no
// callback and no "cannot find" line.
TEST_F(DriverTest, ReportsForAGoneTransportRetireTheirWritesWithoutACall)
{
    CreateTransport();
    FakeHost::Connect();
    Send(0);
    Send(1);
    m_thread.RunSync([this] { m_transport.reset(); });
    EXPECT_TRUE(m_capture.WaitFor("Send data list isn't empty"));
    FakeHost::Report(0, true);
    // A new transport's write is found, the old ones are gone from the list.
    CreateTransport();
    Send(2);
    FakeHost::Report(1, true);  // the second old write
    FakeHost::Report(0, true);  // the new one
    EXPECT_TRUE(WaitUntil([&] { return Result(2) == "Ok"; }));
    m_thread.Drain();
    // The destroyed transport's callbacks never ran.
    EXPECT_EQ("", Result(0));
    EXPECT_EQ("", Result(1));
    EXPECT_TRUE(m_capture.Matching("cannot find SendData").empty());
}

// Appends its id to the shared list when destroyed, recording destruction order.
class Tracked final : public Utils::IVirtualDestroy {
public:
    Tracked(std::vector<int>& order, int id) : m_order(order), m_id(id) {}
    ~Tracked() override { m_order.push_back(m_id); }

private:
    std::vector<int>& m_order;
    int m_id;
};

TEST_F(DriverTest, TerminationDestroysClientObjectsInInsertionOrder)
{
    std::vector<int> order;
    for (int i = 1; i <= 3; ++i)
        AddClientObject(std::make_unique<Tracked>(order, i));
    // CHANNEL_EVENT_TERMINATED destroys the added objects before this returns.
    FakeHost::Terminate();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
    EXPECT_TRUE(m_capture.WaitFor("The client has been terminated"));
}

TEST(DriverStart, IncompleteEntryPointsOrARefusedRegistrationFail)
{
    ProtoTest::LogCapture capture;
    EXPECT_FALSE(InitDriverInstance(nullptr));
    CHANNEL_ENTRY_POINTS ep = FakeHost::EntryPoints();
    // One missing function is enough to reject the entry points.
    ep.VirtualChannelClose = nullptr;
    EXPECT_FALSE(InitDriverInstance(&ep));
    EXPECT_EQ(2u, capture.Matching("InitDriverInstance pEntryPoints is invalid").size());
    FakeHost::Reset();
    // A non-zero m_initResult makes the fake Init return it before doing anything else.
    FakeHost::Host().m_initResult = 9;
    ep = FakeHost::EntryPoints();
    EXPECT_FALSE(InitDriverInstance(&ep));
    EXPECT_TRUE(capture.WaitFor("InitDriverInstance cannot create Core: CreateDriver VirtualChannelInit 'NyTvVCh' failed: 9"));
    // A failed start leaves no current driver.
    EXPECT_EQ(nullptr, detail::CurrentDriver());
}

}  // namespace
