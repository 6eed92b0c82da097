// GSM and Speex with GStreamer, G.722 with ffmpeg, both ways on 127.0.0.1: the peer decodes
// what a stream sends into a WAV file, and a stream decodes what the peer sends. Skipped when
// the peer program is not installed.
#include "InteropPeer.h"

#include <fstream>

using namespace StreamTest;

namespace {

struct PeerCodec {
    const char *label;
    CodecSdp sdp;
    bool ffmpeg;                // else GStreamer
    const char *rtpCaps;        // GStreamer: what udpsrc receives
    const char *decode;         // GStreamer: depayloader ! decoder
    const char *encode;         // GStreamer: raw format ! encoder ! payloader
    const char *ffmpegCodec;    // ffmpeg: encoder name
    bool vadOff;                // Speex's VAD takes a steady tone for background noise
    double levelTolDb;
    double settleSeconds;       // the peer's encoder reaches its level within this time
};

void PrintTo(const PeerCodec& c, std::ostream *os)
{
    *os << c.label;
}

const PeerCodec kCodecs[] = {
    {"GSM", {"GSM", 3, nullptr, 8000, 1}, false,
     "application/x-rtp,media=audio,clock-rate=8000,encoding-name=GSM,payload=3", "rtpgsmdepay ! gsmdec",
     "audio/x-raw,rate=8000,channels=1 ! gsmenc ! rtpgsmpay pt=3", nullptr, false, 1.5, 0.2},
    {"Speex16k", {"Speex16k", 98, "speex/16000", 16000, 1}, false,
     "application/x-rtp,media=audio,clock-rate=16000,encoding-name=SPEEX,payload=98", "rtpspeexdepay ! speexdec",
     "audio/x-raw,rate=16000,channels=1 ! speexenc ! rtpspeexpay pt=98", nullptr, true, 2.0, 0.8},
    {"G722", {"G722", 9, "G722/8000", 16000, 1}, true, nullptr, nullptr, nullptr, "g722", false, 1.0, 0.2},
};

class InteropCodecTest : public InteropPeerFixture, public ::testing::WithParamInterface<PeerCodec> {
protected:
    void SetUp() override
    {
        InteropPeerFixture::SetUp();
        const PeerCodec& c = GetParam();
        m_tool = FindTool(c.ffmpeg ? "ffmpeg" : "gst-launch-1.0");
        if (m_tool.empty())
            GTEST_SKIP() << (c.ffmpeg ? "ffmpeg" : "gst-launch-1.0") << " is not installed";
    }

    pj_status_t CreateStream(const PeerCodec& c, std::uint16_t remotePort)
    {
        Adjust adjust = [&](pjmedia_stream_info& si) {
            if (c.vadOff)
                si.param->setting.vad = 0;
        };
        pj_status_t status = MakeStream(m_end, remotePort, c.sdp, adjust);
        if (status == PJ_SUCCESS)
            status = pjmedia_stream_start(m_end->stream);
        return status;
    }

    // ffmpeg reads RTP described by an SDP file.
    std::string WriteSdp(std::uint16_t port, const PeerCodec& c)
    {
        std::string path = m_dir.File("peer.sdp");
        std::ofstream(path) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=peer\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            << "m=audio " << port << " RTP/AVP " << c.sdp.pt << "\r\n"
                            << "a=rtpmap:" << c.sdp.pt << " " << (c.sdp.rtpmap ? c.sdp.rtpmap : "") << "\r\n";
        return path;
    }

    std::string m_tool;
};

// The stream sends 1.5 s of a 1 kHz tone in real time; the peer writes it to a WAV file.
TEST_P(InteropCodecTest, PeerDecodesWhatTheStreamSends)
{
    const PeerCodec& c = GetParam();
    const std::uint16_t peerPort = FreeEvenPort();
    ASSERT_NE(peerPort, 0);
    const std::string wav = m_dir.File("out.wav");
    if (c.ffmpeg) {
        // ffmpeg does not leave a network read when interrupted: it stops after 1.5 s of audio.
        ASSERT_TRUE(StartPeer({m_tool, "-hide_banner", "-nostdin", "-loglevel", "warning", "-protocol_whitelist",
                               "file,udp,rtp", "-i", WriteSdp(peerPort, c), "-t", "1.5", "-ac", "1", "-c:a",
                               "pcm_s16le", "-y", wav}));
    } else {
        ASSERT_TRUE(StartGst(m_tool, "udpsrc address=127.0.0.1 port=" + std::to_string(peerPort) + " caps=" +
                                         c.rtpCaps + " ! rtpjitterbuffer latency=80 ! " + c.decode +
                                         " ! audioconvert ! audio/x-raw,format=S16LE,channels=1 ! wavenc"
                                         " ! filesink buffer-mode=unbuffered location=" + wav));
    }
    ASSERT_TRUE(WaitUntil([&] { return UdpPortBound(peerPort); }, kPeerStartMs)) << m_peerProcess.Log();

    ASSERT_EQ(CreateStream(c, peerPort), PJ_SUCCESS);
    SendTone(c.ffmpeg ? 2.0 : 1.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (c.ffmpeg)
        ASSERT_TRUE(m_peerProcess.WaitExit(kPeerStartMs)) << m_peerProcess.Log();
    else
        ASSERT_TRUE(m_peerProcess.Stop(kPeerStartMs)) << m_peerProcess.Log();

    auto got = ReadWav(wav);
    ASSERT_TRUE(got) << m_peerProcess.Log();
    EXPECT_EQ(got->rate, c.sdp.clock);
    EXPECT_EQ(got->channels, 1u);
    ExpectTone(got->samples, got->rate, got->rate / 5, 1000, c.levelTolDb);
}

// The peer sends a 440 Hz tone from the port our SDP names; the stream plays it.
TEST_P(InteropCodecTest, StreamDecodesWhatThePeerSends)
{
    const PeerCodec& c = GetParam();
    ASSERT_EQ(CreateStream(c, m_peer.rtp->Port()), PJ_SUCCESS);
    const std::uint16_t peerPort = m_peer.rtp->Port();
    // The peer's sockets only reserved the SDP's ports: the program sends from the RTP one.
    m_peer.rtp.reset();
    m_peer.rtcp.reset();
    const unsigned rate = c.sdp.clock;
    if (c.ffmpeg) {
        ASSERT_TRUE(StartPeer({m_tool, "-hide_banner", "-nostdin", "-loglevel", "warning", "-re", "-f", "lavfi", "-i",
                               "aevalsrc=0.31623*sin(2*PI*440*t):s=" + std::to_string(rate) + ":d=6", "-af",
                               "asetnsamples=n=" + std::to_string(rate / 50), "-ac", "1", "-c:a", c.ffmpegCodec,
                               "-f", "rtp",
                               "rtp://127.0.0.1:" + std::to_string(m_end->port) + "?localport=" +
                                   std::to_string(peerPort)}));
    } else {
        ASSERT_TRUE(StartGst(m_tool, "audiotestsrc is-live=true freq=440 volume=0.31623 samplesperbuffer=" +
                                         std::to_string(rate / 50) + " ! audioconvert ! audioresample ! " +
                                         c.encode + " ! udpsink host=127.0.0.1 port=" + std::to_string(m_end->port) +
                                         " bind-port=" + std::to_string(peerPort)));
    }
    const std::size_t skip = static_cast<std::size_t>(c.settleSeconds * rate);
    const std::size_t want = skip + rate * 6 / 5;
    Samples out = Collect(want, 8000);
    m_peerProcess.Stop(2000);
    ASSERT_EQ(out.size(), want) << m_peerProcess.Log();
    ExpectTone(out, rate, skip, 440, c.levelTolDb);
    if (c.sdp.pt == 9) {
        // The peer stamps 8 kHz time: 80 per 10 ms frame.
        EXPECT_TRUE(LogCapture::Contains("G722 codec used, remote samples per frame detected = 80"));
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, InteropCodecTest, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
