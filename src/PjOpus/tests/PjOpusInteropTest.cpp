// Interoperability of the Opus codec with GStreamer on 127.0.0.1, through a media-library stream
// made the engine's way (the factory made before the codec registration). Skipped when
// gst-launch-1.0 is not installed.
#include "InteropPeer.h"
#include "NyLogV2/LogRoot.h"
#include "PjOpus/IOpusCodec.h"

using namespace StreamTest;

namespace {

class OpusInteropGst : public InteropPeerFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        m_gst = FindTool("gst-launch-1.0");
        if (m_gst.empty())
            GTEST_SKIP() << "gst-launch-1.0 is not installed (package gstreamer1.0-tools)";
        m_opus = PjOpus::IOpusCodec::Create({NyLogV2::LogRoot::RootLog(), nullptr, {}});
        InteropPeerFixture::SetUp();
    }
    void TearDown() override
    {
        InteropPeerFixture::TearDown();
        m_opus.reset();
    }

    std::string m_gst;
    std::unique_ptr<PjOpus::IOpusCodec> m_opus;
};

const CodecSdp kOpus48 = {"opus", 105, "opus/48000", 48000, 1};

// GStreamer sends a 440 Hz tone in packets of 20, 40 or 60 ms: every one of them plays, at the
// tone's frequency and level, without a gap.
TEST_P(OpusInteropGst, StreamPlaysWhatGstreamerSends)
{
    const int ms = GetParam();
    ASSERT_EQ(Create(kOpus48), PJ_SUCCESS);
    const std::uint16_t peerPort = m_peer.rtp->Port();
    m_peer.rtp.reset();
    m_peer.rtcp.reset();
    ASSERT_TRUE(StartGst(m_gst, "audiotestsrc is-live=true freq=440 volume=0.31623 samplesperbuffer=960"
                                " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=" +
                                    std::to_string(ms) + " ! rtpopuspay pt=105 ! udpsink host=127.0.0.1 port=" +
                                    std::to_string(m_end->port) + " bind-port=" + std::to_string(peerPort)));
    const std::size_t want = 48000 * 3 / 2;
    Samples out = Collect(want, 8000);
    m_peerProcess.Stop(2000);
    ASSERT_EQ(out.size(), want) << m_peerProcess.Log();
    ExpectTone(out, 48000, 48000 / 5, 440, 1.0);
}

INSTANTIATE_TEST_SUITE_P(PacketMs, OpusInteropGst, ::testing::Values(20, 40, 60));

TEST_F(OpusInteropGst, GstreamerDecodesWhatTheStreamSends)
{
    const std::uint16_t gstPort = FreeEvenPort();
    ASSERT_NE(gstPort, 0);
    const std::string wav = m_dir.File("out.wav");
    ASSERT_TRUE(StartGst(m_gst, "udpsrc address=127.0.0.1 port=" + std::to_string(gstPort) +
                                    " caps=application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=105"
                                    " ! rtpjitterbuffer latency=80 ! rtpopusdepay ! opusdec ! audioconvert"
                                    " ! audio/x-raw,format=S16LE,channels=1 ! wavenc ! filesink buffer-mode=unbuffered"
                                    " location=" + wav));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortBound(gstPort); }, 5000)) << m_peerProcess.Log();
    ASSERT_EQ(MakeStream(m_end, gstPort, kOpus48), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(Stream()), PJ_SUCCESS);
    SendTone(1.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(m_peerProcess.Stop(5000)) << m_peerProcess.Log();
    auto got = ReadWav(wav);
    ASSERT_TRUE(got) << m_peerProcess.Log();
    EXPECT_EQ(got->rate, 48000u);
    StreamTest::ExpectTone(got->samples, 48000, 48000 / 5, 1000, kToneRmsDb, 1.0, 1.0);
}

}  // namespace
