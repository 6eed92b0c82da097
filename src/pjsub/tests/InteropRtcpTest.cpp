// RTCP with GStreamer's rtpbin on 127.0.0.1, media both ways: rtpbin learns the stream's CNAME
// and, at destroy, its BYE; its reports come back with the timing of our sender report, from
// which the stream measures the round trip, and ours carry the timing of its sender reports.
#include "InteropPeer.h"

using namespace StreamTest;

namespace {

const CodecSdp kPcmu{"PCMU", 0, nullptr, 8000, 1};

class InteropRtcpTest : public InteropPeerFixture {
protected:
    unsigned RttUpdates()
    {
        pj_mutex_lock(Stream()->rtcp_mutex);
        unsigned n = Stream()->rtcp.stat.rtt_update_cnt;
        pj_mutex_unlock(Stream()->rtcp_mutex);
        return n;
    }
};

// I11.
TEST_F(InteropRtcpTest, ReportsAreUnderstoodBothWaysAndByeEndsTheStream)
{
    const std::string python = GstPython();
    if (python.empty())
        GTEST_SKIP() << "GStreamer for Python is not installed (packages python3-gi gir1.2-gstreamer-1.0)";
    const std::uint16_t gstPort = FreeEvenPort();
    ASSERT_NE(gstPort, 0);
    ASSERT_TRUE(StartPeer({python, GstPeerScript(), "rtcp-peer", "--port", std::to_string(gstPort), "--rtp-dest",
                           std::to_string(m_end->port)}));
    ASSERT_TRUE(WaitUntil([&] { return m_peerProcess.Log().find("ready") != std::string::npos; }, kPeerStartMs))
        << m_peerProcess.Log();
    ASSERT_TRUE(WaitUntil([&] { return UdpPortBound(gstPort) && UdpPortBound(gstPort + 1); }, kPeerStartMs));

    ASSERT_EQ(MakeStream(m_end, gstPort, kPcmu), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(Stream()), PJ_SUCCESS);
    const std::uint32_t ssrc = Stream()->si.ssrc;
    const std::string cname(Stream()->cname.ptr, static_cast<std::size_t>(Stream()->cname.slen));

    // rtpbin sends to us too: after its tenth packet the stream sends a sender report, and
    // rtpbin reports about a second later. Send in real time until a report carries our
    // report's timing back.
    Samples tone = Tone(1000, 8000, -10, 160);
    auto next = std::chrono::steady_clock::now();
    auto deadline = next + std::chrono::seconds(8);
    for (unsigned i = 0; RttUpdates() == 0 && std::chrono::steady_clock::now() < deadline; ++i) {
        pjmedia_frame f = Frame(tone.data(), 320, std::uint64_t{i} * 160);
        ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
    EXPECT_GT(RttUpdates(), 0u) << "no report about our SR came back";
    pj_mutex_lock(Stream()->rtcp_mutex);
    const unsigned rttUsec = Stream()->rtcp.stat.rtt_usec;
    const unsigned reportsAboutUs = Stream()->rtcp.stat.tx.update_cnt;
    const bool heardTheirSr = Stream()->rtcp.rx_lsr_time.u64 != 0;
    pj_mutex_unlock(Stream()->rtcp_mutex);
    EXPECT_LT(rttUsec, 500000u) << "loopback";
    EXPECT_GT(reportsAboutUs, 0u);
    EXPECT_TRUE(heardTheirSr) << "rtpbin's sender reports were taken";
    EXPECT_FALSE(LogCapture::Contains("RTCP recv() error"));

    ASSERT_EQ(pjmedia_stream_destroy(Stream()), PJ_SUCCESS);
    m_end->stream = nullptr;
    const std::string bye = "BYE " + std::to_string(ssrc);
    EXPECT_TRUE(WaitUntil([&] { return m_peerProcess.Log().find(bye) != std::string::npos; }, kPeerStartMs))
        << m_peerProcess.Log();
    m_peerProcess.Stop(3000);
    EXPECT_NE(m_peerProcess.Log().find("SDES " + std::to_string(ssrc) + " " + cname), std::string::npos)
        << m_peerProcess.Log();
}

} // namespace
