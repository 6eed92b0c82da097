// Malformed RTP and RTCP datagrams sent to a running stream: each is dropped without harm (the
// sanitizers watch every read), nothing of it reaches the jitter buffer, and the stream goes on
// with the next good packet.
#include "StreamRxEnv.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace StreamTest;

namespace {

using Bytes = std::vector<std::uint8_t>;

const CodecSdp kPcmu{"PCMU", 0, nullptr, 8000, 1};
constexpr std::uint32_t kSsrc = 0xB0B0B0B0;

Bytes Header(std::uint8_t first, std::uint8_t second = 0)
{
    Bytes h = RtpPacket(second, 700, 0, kSsrc, {});
    h[0] = first;
    return h;
}

Bytes Append(Bytes b, const Bytes& tail)
{
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

struct BadCase {
    const char* name;
    Bytes packet;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

const Bytes kAudio(160, 0x55);

class StreamBadRtpTest : public StreamRxFixture, public ::testing::WithParamInterface<BadCase> {};

TEST_P(StreamBadRtpTest, IsDroppedAndTheStreamGoesOn)
{
    ASSERT_EQ(Create(kPcmu), PJ_SUCCESS);
    // The same socket is read in order, so once both good packets are in the bad one was
    // handled. Had it been taken (its timestamp is 0), the buffer would span 24 frames.
    ASSERT_TRUE(m_peer.rtp->SendTo(m_end->port, GetParam().packet));
    ASSERT_TRUE(m_peer.rtp->SendTo(m_end->port, RtpPacket(0, 701, 1600, kSsrc, kAudio)));
    ASSERT_TRUE(m_peer.rtp->SendTo(m_end->port, RtpPacket(0, 702, 1760, kSsrc, kAudio)));
    EXPECT_TRUE(WaitUntil([&] { return JbSize(Stream()) == 4; })) << JbSize(Stream());
    pjmedia_frame_type type;
    EXPECT_EQ(Get(&type).size(), 160u);
    EXPECT_EQ(type, PJMEDIA_FRAME_TYPE_AUDIO);
}

INSTANTIATE_TEST_SUITE_P(Packets, StreamBadRtpTest, ::testing::Values(
    BadCase{"OneByte", {0x80}},
    BadCase{"ShortHeader", Bytes(11, 0x80)},
    BadCase{"VersionZero", Append(Header(0x00), kAudio)},
    BadCase{"VersionOne", Append(Header(0x40), kAudio)},
    BadCase{"VersionThree", Append(Header(0xC0), kAudio)},
    BadCase{"FifteenCsrcsInTwentyBytes", Append(Header(0x8F), Bytes(20, 1))},
    BadCase{"FifteenCsrcsNoPayload", Append(Header(0x8F), Bytes(60, 1))},
    BadCase{"ExtensionHeadMissing", Append(Header(0x90), Bytes(2, 0))},
    BadCase{"ExtensionLongerThanPacket", Append(Header(0x90), Bytes{0xBE, 0xDE, 0xFF, 0xFF, 1, 2, 3, 4})},
    BadCase{"CsrcsAndExtensionPastTheEnd", Append(Header(0x9F), Bytes(60, 0))},
    BadCase{"PaddingWithoutPayload", Header(0xA0)},
    BadCase{"PaddingIsThePayload", Append(Header(0xA0), Bytes{0, 0, 0, 4})},
    BadCase{"EmptyPayload", Header(0x80)},
    BadCase{"OtherPayloadType", Append(Header(0x80, 8), kAudio)},
    BadCase{"LargerThanTheReceiveBuffer", Append(Header(0x80), Bytes(3000, 0x55))}),
    [](const auto& info) { return std::string(info.param.name); });

class StreamBadRtcpTest : public StreamRxFixture, public ::testing::WithParamInterface<BadCase> {
protected:
    unsigned ReportsAboutUs()
    {
        pj_mutex_lock(Stream()->rtcp_mutex);
        unsigned n = Stream()->rtcp.stat.tx.update_cnt;
        pj_mutex_unlock(Stream()->rtcp_mutex);
        return n;
    }
};

// A receiver report with one block about ssrc.
Bytes ReceiverReport(std::uint32_t ssrc)
{
    Bytes rr = {0x81, 201, 0, 7};
    for (std::uint32_t v : {kSsrc, ssrc, 0u, 0u, 0u, 0u, 0u})
        for (int s = 24; s >= 0; s -= 8)
            rr.push_back(static_cast<std::uint8_t>(v >> s));
    return rr;
}

TEST_P(StreamBadRtcpTest, IsIgnoredAndTheNextReportStillCounts)
{
    pjmedia_stream_info si{};
    ASSERT_EQ(Create(kPcmu, [&](pjmedia_stream_info& info) { si = info; }), PJ_SUCCESS);
    const auto rtcpPort = static_cast<std::uint16_t>(m_end->port + 1);
    ASSERT_TRUE(m_peer.rtcp->SendTo(rtcpPort, GetParam().packet));
    ASSERT_TRUE(m_peer.rtcp->SendTo(rtcpPort, ReceiverReport(si.ssrc)));
    ASSERT_TRUE(WaitUntil([&] { return ReportsAboutUs() >= 1; }));
    EXPECT_EQ(ReportsAboutUs(), 1u);
    // RTP still plays.
    ASSERT_TRUE(Deliver(RtpPacket(0, 1, 0, kSsrc, kAudio)));
    EXPECT_EQ(JbSize(Stream()), 2u);
}

INSTANTIATE_TEST_SUITE_P(Packets, StreamBadRtcpTest, ::testing::Values(
    BadCase{"ThreeBytes", {0x81, 201, 0}},
    BadCase{"WrongVersion", {0x41, 201, 0, 1, 0, 0, 0, 1}},
    BadCase{"LengthBeyondTheDatagram", {0x81, 201, 0, 100, 0, 0, 0, 1, 0, 0, 0, 0}},
    BadCase{"SenderReportWithoutSenderInfo", {0x9F, 200, 0, 1, 0, 0, 0, 1}},
    BadCase{"ThirtyOneBlocksAnnouncedNoneThere", {0x9F, 201, 0, 1, 0, 0, 0, 1}},
    BadCase{"SdesItemLongerThanThePacket", {0x81, 202, 0, 2, 0, 0, 0, 1, 1, 255, 'a', 'b'}},
    BadCase{"ZeroLengthThenGarbage", {0x80, 201, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    BadCase{"LargerThanTheReceiveBuffer", Append(ReceiverReport(0), Bytes(1000, 0))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

class StreamChurnTest : public StreamRxFixture {};

// Runs body on a thread until the owner goes.
class Loop {
public:
    template <typename Body>
    explicit Loop(Body body) : m_thread([this, body] {
        while (!m_stop)
            body();
    })
    {
    }
    ~Loop()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Streams come and go on one transport while a peer floods it with RTP and RTCP and a second
// thread plays: no callback may reach a destroyed stream (the sanitizers would see it).
TEST_F(StreamChurnTest, StreamsComeAndGoUnderAFlood)
{
    const std::uint16_t port = m_end->port;
    std::uint16_t seq = 0;
    Loop flood([&] {
        m_peer.rtp->SendTo(port, RtpPacket(0, seq, seq * 160u, kSsrc, kAudio));
        m_peer.rtcp->SendTo(static_cast<std::uint16_t>(port + 1), ReceiverReport(0));
        if (++seq % 16 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(Create(kPcmu), PJ_SUCCESS);
        bool received = false;
        {
            pjmedia_port* played = Port();
            std::vector<std::int16_t> buf(160);
            Loop player([&] {
                pjmedia_frame f = Frame(buf.data(), 320);
                pjmedia_port_get_frame(played, &f);
            });
            received = WaitUntil([&] { return RxPackets(Stream()) > 5; });
        }
        ASSERT_TRUE(received);
        ASSERT_EQ(pjmedia_stream_destroy(Stream()), PJ_SUCCESS);
        m_end->stream = nullptr;
    }
}

}  // namespace
