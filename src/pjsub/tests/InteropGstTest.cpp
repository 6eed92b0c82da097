// Interoperability with GStreamer on 127.0.0.1: a gst-launch pipeline decodes what a stream
// sends (tone frequency, level and continuity checked in its WAV file), and a stream decodes
// what a pipeline sends. Skipped when gst-launch-1.0 is not installed.
#include "InteropPeer.h"

using namespace StreamTest;

namespace {

struct GstCodec {
    const char* label;
    CodecSdp sdp;
    const char* rtpCaps;    // what udpsrc receives
    const char* decode;     // depayloader ! decoder
    const char* encode;     // raw format ! encoder ! payloader, 20 ms packets
    double levelToleranceDb;
};

void PrintTo(const GstCodec& c, std::ostream* os) { *os << c.label; }

const GstCodec kCodecs[] = {
    {"PCMU", {"PCMU", 0, nullptr, 8000, 1},
     "application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0",
     "rtppcmudepay ! mulawdec",
     "audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay pt=0", 1.0},
    {"PCMA", {"PCMA", 8, nullptr, 8000, 1},
     "application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMA,payload=8",
     "rtppcmadepay ! alawdec",
     "audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay pt=8", 1.0},
    {"L16_16k", {"L16_16k", 96, "L16/16000", 16000, 1},
     "application/x-rtp,media=audio,clock-rate=16000,encoding-name=L16,encoding-params=1,channels=1,payload=96",
     "rtpL16depay",
     "audio/x-raw,format=S16BE,rate=16000,channels=1 ! rtpL16pay pt=96", 0.5},
};

constexpr const char* kPtime = " min-ptime=20000000 max-ptime=20000000";

class InteropGstTest : public InteropPeerFixture, public ::testing::WithParamInterface<GstCodec> {
protected:
    void SetUp() override
    {
        InteropPeerFixture::SetUp();
        m_gst = FindTool("gst-launch-1.0");
        if (m_gst.empty())
            GTEST_SKIP() << "gst-launch-1.0 is not installed (package gstreamer1.0-tools)";
    }

    bool StartGst(const std::string& pipeline) { return InteropPeerFixture::StartGst(m_gst, pipeline); }

    std::string m_gst;
};

// I1, I3, I7: the stream sends 1.5 s of a 1 kHz tone in real time; GStreamer writes a WAV.
TEST_P(InteropGstTest, GstreamerDecodesWhatTheStreamSends)
{
    const GstCodec& c = GetParam();
    const std::uint16_t gstPort = FreeEvenPort();
    ASSERT_NE(gstPort, 0);
    const std::string wav = m_dir.File("out.wav");
    ASSERT_TRUE(StartGst("udpsrc address=127.0.0.1 port=" + std::to_string(gstPort) + " caps=" + c.rtpCaps +
                         " ! rtpjitterbuffer latency=80 ! " + c.decode +
                         " ! audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink buffer-mode=unbuffered location=" + wav));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortBound(gstPort); }, kPeerStartMs)) << m_peerProcess.Log();

    ASSERT_EQ(MakeStream(m_end, gstPort, c.sdp), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(Stream()), PJ_SUCCESS);
    const unsigned rate = c.sdp.clock;
    ASSERT_EQ(PJMEDIA_PIA_SPF(&Port()->info), rate / 50);
    SendTone(1.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(m_peerProcess.Stop(kPeerStartMs)) << m_peerProcess.Log();

    auto got = ReadWav(wav);
    std::error_code ec;
    ASSERT_TRUE(got) << "WAV of " << std::filesystem::file_size(wav, ec) << " bytes, exit status "
                     << m_peerProcess.ExitStatus() << "\n" << m_peerProcess.Log();
    EXPECT_EQ(got->rate, rate);
    EXPECT_EQ(got->channels, 1u);
    StreamTest::ExpectTone(got->samples, rate, rate / 10, 1000, kToneRmsDb, c.levelToleranceDb, 1.0);
}

// I2, I3, I7: a live GStreamer source sends a 440 Hz tone from the port our SDP names; the
// stream's port gives the tone back whenever a frame is buffered.
TEST_P(InteropGstTest, StreamDecodesWhatGstreamerSends)
{
    const GstCodec& c = GetParam();
    ASSERT_EQ(Create(c.sdp), PJ_SUCCESS);
    const std::uint16_t peerPort = m_peer.rtp->Port();
    // The peer's sockets only reserved the SDP's ports: GStreamer sends from the RTP one.
    m_peer.rtp.reset();
    m_peer.rtcp.reset();
    const unsigned rate = c.sdp.clock;
    ASSERT_TRUE(StartGst("audiotestsrc is-live=true freq=440 volume=0.31623 samplesperbuffer=" +
                         std::to_string(rate / 50) + " ! audioconvert ! audioresample ! " + c.encode + kPtime +
                         " ! udpsink host=127.0.0.1 port=" + std::to_string(m_end->port) +
                         " bind-port=" + std::to_string(peerPort)));

    const std::size_t want = rate * 3 / 2;
    Samples out = Collect(want, 8000);
    m_peerProcess.Stop(2000);
    ASSERT_EQ(out.size(), want) << m_peerProcess.Log();
    StreamTest::ExpectTone(out, rate, rate / 5, 440, kToneRmsDb, c.levelToleranceDb, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, InteropGstTest, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.label); });

// I2 variant: GStreamer sends from a port the SDP does not name. The first nine packets are
// dropped, the tenth plays and the switch is logged.
TEST_F(InteropGstTest, SenderFromAnotherPortIsFollowedOnItsTenthPacket)
{
    const GstCodec& c = kCodecs[0];
    ASSERT_EQ(Create(c.sdp), PJ_SUCCESS);
    ASSERT_TRUE(StartGst("audiotestsrc is-live=true freq=440 volume=0.31623 samplesperbuffer=160"
                         " ! audioconvert ! audioresample ! " + std::string(c.encode) + kPtime +
                         " seqnum-offset=1000 ! udpsink host=127.0.0.1 port=" + std::to_string(m_end->port)));
    ASSERT_TRUE(WaitUntil([&] { return JbSize(Stream()) > 0; }, kPeerStartMs)) << m_peerProcess.Log();
    m_peerProcess.Stop(2000);

    EXPECT_TRUE(LogCapture::Contains("Remote RTP address switched to 127.0.0.1:"));
    // The first packet the stream saw is the sender's tenth.
    EXPECT_EQ(Stream()->dec.rtp.seq_ctrl.base_seq, 1009u);
}

}  // namespace
