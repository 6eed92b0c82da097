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

namespace {

class OpusInteropFfmpeg : public StreamRxFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        m_ffmpeg = FindTool("ffmpeg");
        if (m_ffmpeg.empty())
            GTEST_SKIP() << "ffmpeg is not installed (package ffmpeg)";
        m_opus = PjOpus::IOpusCodec::Create({NyLogV2::LogRoot::RootLog(), nullptr, {}});
        StreamRxFixture::SetUp();
        ASSERT_TRUE(m_dir.Ok());
    }
    void TearDown() override
    {
        StreamRxFixture::TearDown();
        m_opus.reset();
    }

    bool StartFfmpeg(std::vector<std::string> args)
    {
        args.insert(args.begin(), {m_ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error"});
        return m_process.Start(args, m_dir.File("ffmpeg.log"));
    }

    std::string m_ffmpeg;
    std::unique_ptr<PjOpus::IOpusCodec> m_opus;
    TempDir m_dir;
    PeerProcess m_process;
};

// ffmpeg's libopus sends a sine (amplitude 1/8, raised by 8.06 dB to -10 dBFS peak) in 20 or
// 60 ms packets; the stream plays it at its frequency and level without a gap.
TEST_P(OpusInteropFfmpeg, StreamPlaysWhatFfmpegSends)
{
    ASSERT_EQ(Create({"opus", 105, "opus/48000", 48000, 1}), PJ_SUCCESS);
    const std::uint16_t peerPort = m_peer.rtp->Port();
    m_peer.rtp.reset();
    m_peer.rtcp.reset();
    ASSERT_TRUE(StartFfmpeg({"-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6", "-af",
                             "volume=8.06dB", "-ac", "1", "-c:a", "libopus", "-frame_duration",
                             std::to_string(GetParam()), "-payload_type", "105", "-f", "rtp",
                             "rtp://127.0.0.1:" + std::to_string(m_end->port) +
                                 "?localport=" + std::to_string(peerPort)}));
    const std::size_t want = 48000 * 3 / 2;
    Samples out = CollectArriving(want, /*minJbFrames=*/1);
    m_process.Stop(2000);
    ASSERT_EQ(out.size(), want) << m_process.Log();
    ExpectTone(out, 48000, 48000 / 5, 440, kToneRmsDb, 1.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(PacketMs, OpusInteropFfmpeg, ::testing::Values(20, 60));

TEST_F(OpusInteropFfmpeg, FfmpegDecodesWhatTheStreamSends)
{
    const std::uint16_t port = FreeEvenPort();
    ASSERT_NE(port, 0);
    const std::string sdp = m_dir.File("rx.sdp");
    {
        std::ofstream out(sdp);
        out << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " << port
            << " RTP/AVP 105\r\na=rtpmap:105 opus/48000/2\r\n";
    }
    const std::string wav = m_dir.File("out.wav");
    ASSERT_TRUE(StartFfmpeg({"-protocol_whitelist", "file,udp,rtp", "-i", sdp, "-t", "1.5", "-ac", "1", "-y", wav}));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortBound(port); }, 5000)) << m_process.Log();
    ASSERT_EQ(MakeStream(m_end, port, {"opus", 105, "opus/48000", 48000, 1}), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(Stream()), PJ_SUCCESS);
    Samples tone = Tone(1000, 48000, kTonePeakDb, 960 * 150);
    auto next = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < 150 && m_process.Running(); ++i) {
        pjmedia_frame f = Frame(tone.data() + i * 960, 1920, i * 960ull);
        ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
    ASSERT_TRUE(m_process.WaitExit(5000)) << m_process.Log();
    auto got = ReadWav(wav);
    ASSERT_TRUE(got) << m_process.Log();
    EXPECT_EQ(got->rate, 48000u);
    StreamTest::ExpectTone(got->samples, 48000, 48000 / 5, 1000, kToneRmsDb, 1.0, 1.0);
}

}  // namespace
