// Interoperability with ffmpeg on 127.0.0.1, a second independent RTP implementation: ffmpeg
// decodes a stream's PCMU through an SDP file, and a stream decodes ffmpeg's PCMA. Skipped when
// ffmpeg is not installed.
#include "InteropEnv.h"
#include "StreamRxEnv.h"

#include <chrono>

using namespace StreamTest;

namespace {

class InteropFfmpegTest : public StreamRxFixture {
protected:
    void SetUp() override
    {
        StreamRxFixture::SetUp();
        m_ffmpeg = FindTool("ffmpeg");
        if (m_ffmpeg.empty())
            GTEST_SKIP() << "ffmpeg is not installed (package ffmpeg)";
        ASSERT_TRUE(m_dir.Ok());
    }

    bool StartFfmpeg(std::vector<std::string> args)
    {
        args.insert(args.begin(), {m_ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error"});
        return m_process.Start(args, m_dir.File("ffmpeg.log"));
    }

    std::string m_ffmpeg;
    TempDir m_dir;
    PeerProcess m_process;
};

// I1 with ffmpeg: it receives through an SDP file and stops by itself after 1.5 s of audio.
TEST_F(InteropFfmpegTest, FfmpegDecodesWhatTheStreamSends)
{
    const std::uint16_t port = FreeEvenPort();
    ASSERT_NE(port, 0);
    const std::string sdp = m_dir.File("rx.sdp");
    {
        std::ofstream out(sdp);
        out << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " << port
            << " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    }
    const std::string wav = m_dir.File("out.wav");
    ASSERT_TRUE(StartFfmpeg({"-protocol_whitelist", "file,udp,rtp", "-i", sdp, "-t", "1.5", "-y", wav}));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortBound(port); }, kPeerStartMs)) << m_process.Log();

    ASSERT_EQ(MakeStream(m_end, port, {"PCMU", 0, nullptr, 8000, 1}), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(Stream()), PJ_SUCCESS);
    Samples tone = Tone(1000, 8000, kTonePeakDb, 160 * 150);
    auto next = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < 150 && m_process.Running(); ++i) {
        pjmedia_frame f = Frame(tone.data() + i * 160, 320, i * 160ull);
        ASSERT_EQ(pjmedia_port_put_frame(Port(), &f), PJ_SUCCESS);
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
    ASSERT_TRUE(m_process.WaitExit(kPeerStartMs)) << m_process.Log();

    auto got = ReadWav(wav);
    ASSERT_TRUE(got) << m_process.Log();
    EXPECT_EQ(got->rate, 8000u);
    EXPECT_EQ(got->channels, 1u);
    ExpectTone(got->samples, 8000, 800, 1000, kToneRmsDb, 1.0, 1.0);
}

// I3 with ffmpeg: its sine (amplitude 1/8, raised by 8.06 dB to -10 dBFS peak) in 20 ms PCMA
// packets from the port our SDP names.
TEST_F(InteropFfmpegTest, StreamDecodesWhatFfmpegSends)
{
    ASSERT_EQ(Create({"PCMA", 8, nullptr, 8000, 1}), PJ_SUCCESS);
    const std::uint16_t peerPort = m_peer.rtp->Port();
    m_peer.rtp.reset();
    m_peer.rtcp.reset();
    ASSERT_TRUE(StartFfmpeg({"-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=6", "-af",
                             "volume=8.06dB,asetnsamples=n=160", "-ac", "1", "-c:a", "pcm_alaw", "-f", "rtp",
                             "rtp://127.0.0.1:" + std::to_string(m_end->port) +
                                 "?localport=" + std::to_string(peerPort)}));

    const std::size_t want = 8000 * 3 / 2;
    Samples out = CollectArriving(want, /*minJbFrames=*/2);
    m_process.Stop(2000);
    ASSERT_EQ(out.size(), want) << m_process.Log();
    ExpectTone(out, 8000, 1600, 440, kToneRmsDb, 1.5, 1.0);
}

}  // namespace
