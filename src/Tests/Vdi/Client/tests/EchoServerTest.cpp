/*
 * Drives VdiTestEchoServer on a test thread, with RecordingTransport in place of the channel
 * driver. The transport copies every sent packet into the shared Sent record under its mutex and
 * posts an Ok completion. Connect and Receive run the server's event methods synchronously on that
 * thread. Receive then drains the thread, so the posted echo and its sends have happened before
 * the test looks. Results are read from the recorded packet sizes and bytes, and from log lines
 * caught by the LogCapture.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "ProtoTestSupport.h"
#include "Tests/Vdi/Client/VdiTestEchoServer.h"

namespace {

using Tests::Vdi::Client::VdiTestEchoServer;

// Records the sizes of sent packets; every send completes "Ok".
struct Sent {
    std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_packets;
};

class RecordingTransport final : public VdiCommon::ILowLevelTransport, public iCore::MsgObject {
public:
    // OwnedByCreator: the server's unique_ptr holds this transport.
    explicit RecordingTransport(Sent& sent) : iCore::MsgObject(iCore::MsgObject::OwnedByCreator), m_sent(sent) {}
    void SendPacket(const Utils::ByteArray& data, const SendCallback& callback) override
    {
        {
            std::lock_guard<std::mutex> lock(m_sent.m_mutex);
            // The bytes are copied out, so later checks do not depend on the caller's array.
            m_sent.m_packets.emplace_back(data.Data(), data.Data() + data.Size());
        }
        // The completion is posted, not called inline, so "SendDataRes: Ok" shows up a step later
        // and the tests wait for it.
        PostLambda([callback] { callback(VdiCommon::SendDataRes::Ok); });
    }
    void Start() override {}

private:
    Sent& m_sent;
};

// Little-endian counters from first, count of them, then tail extra bytes.
Utils::ByteArray Counters(std::uint32_t first, std::uint32_t count, std::uint32_t tail = 0)
{
    // Tail bytes keep the fill 0xEE. Counters(0, 1, 2) gives 00 00 00 00 EE EE.
    Utils::ByteArray data(count * 4 + tail, 0xEE);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = first + i;
        for (int b = 0; b < 4; ++b)
            data.MutableData()[4 * i + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
    return data;
}

class EchoServerTest : public ::testing::Test {
protected:
    EchoServerTest()
    {
        m_thread.RunSync([this] {
            // The factory ignores the environment. Every transport it makes records into this
            // fixture's m_sent.
            m_server = new VdiTestEchoServer([this](const VdiCommon::LlEnvToCreate&) {
                return std::make_unique<RecordingTransport>(m_sent);
            });
        });
    }

    void Connect(std::uint32_t max = 1600)
    {
        // max doubles as the connected flag. Connect(0) reports a disconnect with size 0.
        m_thread.RunSync([this, max] { m_server->OnConnectionChanged(max != 0, max); });
    }
    void Receive(const Utils::ByteArray& data)
    {
        m_thread.RunSync([this, data] { m_server->OnDataRecv(data); });
        // Drain runs the Echo that OnDataRecv posted, and its sends, before Receive returns.
        m_thread.Drain();
    }
    std::vector<std::size_t> SentSizes()
    {
        // Locked because the transport appends from the server thread.
        std::lock_guard<std::mutex> lock(m_sent.m_mutex);
        std::vector<std::size_t> sizes;
        for (const auto& p : m_sent.m_packets)
            sizes.push_back(p.size());
        return sizes;
    }

    ProtoTest::LogCapture m_capture;
    Sent m_sent;
    // Declared after m_sent, so it is destroyed before the Sent its transport writes into.
    ProtoTest::TestThread m_thread{"EchoServer"};
    VdiTestEchoServer* m_server = nullptr;  // owned by its thread
};

TEST_F(EchoServerTest, CountersComeBackIntactAndProgressIsLogged)
{
    Connect();
    const Utils::ByteArray packet = Counters(0, 400);
    Receive(packet);
    // 400 counters are 1600 bytes, exactly the default channel size, so the packet goes back
    // whole.
    ASSERT_EQ(std::vector<std::size_t>{1600}, SentSizes());
    EXPECT_EQ(0, std::memcmp(packet.Data(), m_sent.m_packets[0].data(), 1600));
    EXPECT_TRUE(m_capture.WaitFor("OnDataReceived, packet size: 1600"));
    EXPECT_TRUE(m_capture.WaitFor("Packet received, percent: 4.0"));
    EXPECT_TRUE(m_capture.WaitFor("SendDataRes: Ok"));
}

TEST_F(EchoServerTest, FullCycleEndsWithHundredAndStartsAgain)
{
    Connect();
    for (std::uint32_t i = 0; i < 25; ++i)
        Receive(Counters(i * 400, 400));
    EXPECT_EQ(1u, m_capture.Matching("Packet received, percent: 100").size());
    EXPECT_EQ(1u, m_capture.Matching("===========================").size());
    // After the reset at 100 %, a counter 0 is what the check expects, so no failure follows.
    Receive(Counters(0, 1));
    EXPECT_TRUE(m_capture.Matching("Test failed").empty());
}

TEST_F(EchoServerTest, WrongNumberFailsButIsEchoedAndTrailingBytesAreIgnored)
{
    Connect();
    // 6 bytes hold one counter plus 2 ignored bytes. 1 / 10000 of the cycle logs as 0.0.
    Receive(Counters(0, 1, 2));
    EXPECT_TRUE(m_capture.WaitFor("Packet received, percent: 0.0"));
    Receive(Counters(5, 1));
    EXPECT_TRUE(m_capture.WaitFor("Test failed. Invalid number sequence, expected 1, actual 5."));
    // Both packets are echoed unchanged, the failing one included, tail bytes and all.
    EXPECT_EQ((std::vector<std::size_t>{6, 4}), SentSizes());
}

TEST_F(EchoServerTest, LargePacketGoesBackCutToTheChannelSize)
{
    Connect();
    Receive(Counters(0, 1000));
    EXPECT_EQ((std::vector<std::size_t>{1600, 1600, 800}), SentSizes());
    std::vector<std::uint8_t> joined;
    for (const auto& p : m_sent.m_packets)
        joined.insert(joined.end(), p.begin(), p.end());
    const Utils::ByteArray original = Counters(0, 1000);
    EXPECT_EQ(std::vector<std::uint8_t>(original.Data(), original.Data() + 4000), joined);
    // Three pieces, so three posted completions.
    EXPECT_TRUE(ProtoTest::WaitUntil([&] { return m_capture.Matching("SendDataRes: Ok").size() == 3; }));
}

TEST_F(EchoServerTest, PacketWithoutAChannelIsDroppedWithALine)
{
    // No Connect, so the channel size is still 0. The sequence check runs, but the echo is
    // dropped.
    Receive(Counters(0, 3));
    EXPECT_TRUE(SentSizes().empty());
    EXPECT_TRUE(m_capture.WaitFor("Echo dropped, no channel: packet size 12"));
    Connect(0);
    EXPECT_TRUE(m_capture.WaitFor("Client side max buffer lenght: 0"));
}

}  // namespace
