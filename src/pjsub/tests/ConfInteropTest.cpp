// Three-party mix with independent peers on 127.0.0.1: two GStreamer processes each send a tone
// (440 Hz, 660 Hz) to one of two PCMU streams in the bridge and record what that stream sends
// back; the virtual microphone plays 1 kHz. Each peer must hear the microphone and the other peer,
// the speaker both peers. Skipped when gst-launch-1.0 is not installed.
#include "ConfLoopEnv.h"
#include "InteropEnv.h"

using namespace AudioTest;
using StreamTest::FindTool;
using StreamTest::GstLaunchArgs;
using StreamTest::PeerProcess;
using StreamTest::StreamEnd;
using StreamTest::TempDir;

namespace {

class ConfInteropTest : public BridgeStreamFixture {
protected:
    void SetUp() override
    {
        BridgeStreamFixture::SetUp();
        m_gst = FindTool("gst-launch-1.0");
        if (m_gst.empty())
            GTEST_SKIP() << "gst-launch-1.0 is not installed (package gstreamer1.0-tools)";
        ASSERT_TRUE(m_dir.Ok());
    }

    std::string m_gst;
    TempDir m_dir;
};

// One peer: a live tone sent to the stream from a port of its own, and a receiver on the port the
// stream sends to, writing a WAV file.
struct Peer {
    double hz;
    std::uint16_t recvPort = 0;
    StreamEnd *end = nullptr;
    std::string wav;
    PeerProcess process;
};

TEST_F(ConfInteropTest, ThreePartyMixWithTwoGstreamerPeers)
{
    Peer peers[2];
    peers[0].hz = 440;
    peers[1].hz = 660;
    ASSERT_EQ(m_bridge.Open(m_pool, 16000), PJ_SUCCESS);
    unsigned slots[2];
    for (int i = 0; i < 2; ++i) {
        Peer& p = peers[i];
        p.recvPort = StreamTest::FreeEvenPort();
        ASSERT_NE(p.recvPort, 0);
        // The peer sends from another port than it receives on: the stream keeps sending to the SDP's.
        m_ends.emplace_back();
        p.end = &m_ends.back();
        ASSERT_EQ(StreamTest::CreateTransport(m_endpt, &p.end->tp, &p.end->port, PJMEDIA_UDP_NO_SRC_ADDR_CHECKING),
                  PJ_SUCCESS);
        ASSERT_EQ(MakeStream(p.end, p.recvPort, kPcmu), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_stream_start(p.end->stream), PJ_SUCCESS);
        ASSERT_EQ(m_bridge.Add(p.end->Port(), kStreamRule, &slots[i]), PJ_SUCCESS);

        p.wav = m_dir.File("peer" + std::to_string(i) + ".wav");
        std::string pipeline =
            "audiotestsrc is-live=true wave=sine volume=0.3 freq=" + std::to_string(static_cast<int>(p.hz)) +
            " ! audioconvert ! audioresample ! audio/x-raw,rate=8000,channels=1 ! mulawenc"
            " ! rtppcmupay pt=0 min-ptime=20000000 max-ptime=20000000"
            " ! udpsink host=127.0.0.1 port=" + std::to_string(p.end->port) +
            "  udpsrc address=127.0.0.1 port=" + std::to_string(p.recvPort) +
            " caps=application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0"
            " ! rtpjitterbuffer latency=80 ! rtppcmudepay ! mulawdec ! audioconvert ! audio/x-raw,format=S16LE"
            " ! wavenc ! filesink buffer-mode=unbuffered location=" + p.wav;
        ASSERT_TRUE(p.process.Start(GstLaunchArgs(m_gst, pipeline), m_dir.File("gst" + std::to_string(i) + ".log")));
    }
    // Ready once its receiver is bound; a loaded machine may take many seconds to start GStreamer.
    for (Peer& p : peers) {
        WaitUntil([&] { return StreamTest::UdpPortBound(p.recvPort) || !p.process.Running(); }, StreamTest::kPeerStartMs);
        ASSERT_TRUE(StreamTest::UdpPortBound(p.recvPort)) << p.process.Log();
    }

    // Two and a half seconds of the call, counted on the speaker.
    const std::size_t start = m_speaker.Size();
    ASSERT_TRUE(WaitUntil([&] { return m_speaker.Size() >= start + 40000; }, 15000));
    Samples speaker = m_speaker.Take();
    for (Peer& p : peers)
        EXPECT_TRUE(p.process.Stop(5000)) << p.process.Log();

    // The bridge takes 15 members; the 16th is refused.
    for (unsigned n = 3; n <= 16; ++n) {
        StreamEnd *end = NewEnd();
        ASSERT_EQ(MakeStream(end, static_cast<std::uint16_t>(end->port + 2), kPcmu), PJ_SUCCESS);
        EXPECT_EQ(m_bridge.Add(end->Port(), kStreamRule), n <= 15 ? PJ_SUCCESS : PJ_ETOOMANY) << "member " << n;
    }

    const double full = 32767 * std::pow(10.0, -10 / 20.0);    // the microphone
    const double peer = 32767 * 0.3;                            // audiotestsrc volume 0.3
    Heard spk = MeasureMedian(speaker, 16000);
    EXPECT_NEAR(spk.a440, peer, peer * 0.3) << spk;
    EXPECT_NEAR(spk.a660, peer, peer * 0.3) << spk;
    EXPECT_LT(spk.a1000, full * 0.02) << spk;
    for (int i = 0; i < 2; ++i) {
        auto wav = StreamTest::ReadWav(peers[i].wav);
        ASSERT_TRUE(wav.has_value()) << peers[i].process.Log();
        ASSERT_GE(wav->samples.size(), 8000u) << "a second at least";
        Heard h = MeasureMedian(wav->samples, 8000);
        SCOPED_TRACE(testing::Message() << "peer " << i << ": " << h);
        const double own = i == 0 ? h.a440 : h.a660;
        const double other = i == 0 ? h.a660 : h.a440;
        EXPECT_NEAR(h.a1000, full, full * 0.3);
        EXPECT_NEAR(other, peer, peer * 0.3);
        EXPECT_LT(own, peer * 0.02) << "a peer never hears itself";
    }
}

} // namespace
