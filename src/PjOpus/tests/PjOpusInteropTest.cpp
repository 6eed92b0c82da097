// Interoperability of the Opus codec with GStreamer on 127.0.0.1, through a media-library stream
// made the engine's way (the factory made before the codec registration). Skipped when
// gst-launch-1.0 is not installed.
#include "InteropPeer.h"
#include "NyLogV2/LogRoot.h"
#include "PjOpus/IOpusCodec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

using namespace StreamTest;

namespace {

class OpusInteropGst : public InteropPeerFixture {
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

// The three payload types the factory offers. 106 is stereo on the wire and mono in the stream.
// 104 runs on a 16 kHz RTP clock, which only a peer of its own kind uses: GStreamer knows only
// the 48 kHz clock, so its packets pass a relay that rescales their timestamps.
struct OpusCase {
    const char* label;
    CodecSdp sdp;
    unsigned peerRate;
    unsigned peerChannels;
};

void PrintTo(const OpusCase& c, std::ostream* os) { *os << c.label; }

const OpusCase kPt106 = {"Pt106", {"opus", 106, "opus/48000/2", 48000, 2}, 48000, 2};
const OpusCase kPt105 = {"Pt105", {"opus", 105, "opus/48000", 48000, 1}, 48000, 1};
const OpusCase kPt104 = {"Pt104", {"opus", 104, "opus/16000", 16000, 1}, 16000, 1};

// Forwards the RTP packets that reach ListenPort() to a port on 127.0.0.1 (sent from fromPort,
// or any port for 0), with their timestamps scaled by num / den.
class ClockRelay {
public:
    ClockRelay(std::uint16_t fromPort, std::uint16_t toPort, unsigned num, unsigned den)
        : m_in(Bind(0)), m_out(Bind(fromPort)), m_to(toPort), m_num(num), m_den(den)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~ClockRelay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_in);
        ::close(m_out);
    }
    ClockRelay(const ClockRelay&) = delete;
    ClockRelay& operator=(const ClockRelay&) = delete;

    std::uint16_t ListenPort() const
    {
        sockaddr_in addr = {};
        socklen_t len = sizeof(addr);
        ::getsockname(m_in, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }

private:
    static sockaddr_in Loopback(std::uint16_t port)
    {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        return addr;
    }

    static int Bind(std::uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in addr = Loopback(port);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0) << port;
        return fd;
    }

    void Run()
    {
        const sockaddr_in to = Loopback(m_to);
        std::uint8_t buf[2048];
        while (!m_stop) {
            pollfd p = {m_in, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = ::recv(m_in, buf, sizeof(buf), 0);
            if (n < 12)
                continue;
            const std::uint64_t ts = std::uint64_t{buf[4]} << 24 | std::uint64_t{buf[5]} << 16 |
                                     std::uint64_t{buf[6]} << 8 | buf[7];
            const auto scaled = static_cast<std::uint32_t>(ts * m_num / m_den);
            for (int i = 0; i < 4; ++i)
                buf[4 + i] = static_cast<std::uint8_t>(scaled >> (24 - 8 * i));
            ::sendto(m_out, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
    }

    int m_in;
    int m_out;
    std::uint16_t m_to;
    unsigned m_num;
    unsigned m_den;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class OpusInteropGstSend : public OpusInteropGst,
                           public ::testing::WithParamInterface<std::tuple<OpusCase, int>> {};

// GStreamer sends a 440 Hz tone in packets of 20, 40 or 60 ms: every one of them plays, at the
// tone's frequency and level, without a gap.
TEST_P(OpusInteropGstSend, StreamPlaysWhatGstreamerSends)
{
    const OpusCase& c = std::get<0>(GetParam());
    const int ms = std::get<1>(GetParam());
    ASSERT_EQ(Create(c.sdp), PJ_SUCCESS);
    const unsigned rate = c.sdp.clock;
    const std::uint16_t peerPort = m_peer.rtp->Port();
    m_peer.rtp.reset();
    m_peer.rtcp.reset();
    std::unique_ptr<ClockRelay> relay;
    std::uint16_t gstTo = static_cast<std::uint16_t>(m_end->port);
    std::uint16_t gstFrom = peerPort;
    if (c.sdp.clock != 48000) {
        relay = std::make_unique<ClockRelay>(peerPort, gstTo, c.sdp.clock, 48000);
        gstTo = relay->ListenPort();
        gstFrom = 0;
    }
    ASSERT_TRUE(StartGst(m_gst, "audiotestsrc is-live=true freq=440 volume=0.31623 samplesperbuffer=" +
                                    std::to_string(c.peerRate / 50) + " ! audioconvert ! audioresample ! audio/x-raw,rate=" +
                                    std::to_string(c.peerRate) + ",channels=" + std::to_string(c.peerChannels) +
                                    " ! opusenc frame-size=" + std::to_string(ms) + " ! rtpopuspay pt=" +
                                    std::to_string(c.sdp.pt) + " ! udpsink host=127.0.0.1 port=" +
                                    std::to_string(gstTo) + " bind-port=" + std::to_string(gstFrom)));
    const std::size_t want = rate * 3 / 2;
    Samples out = Collect(want, 8000);
    m_peerProcess.Stop(2000);
    ASSERT_EQ(out.size(), want) << m_peerProcess.Log();
    ExpectTone(out, rate, rate / 5, 440, 1.0);
}

INSTANTIATE_TEST_SUITE_P(PayloadTypes, OpusInteropGstSend,
                         ::testing::Combine(::testing::Values(kPt106, kPt105, kPt104), ::testing::Values(20, 40, 60)),
                         [](const ::testing::TestParamInfo<std::tuple<OpusCase, int>>& info) {
                             return std::string(std::get<0>(info.param).label) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "ms";
                         });

class OpusInteropGstReceive : public OpusInteropGst, public ::testing::WithParamInterface<OpusCase> {};

TEST_P(OpusInteropGstReceive, GstreamerDecodesWhatTheStreamSends)
{
    const OpusCase& c = GetParam();
    const std::uint16_t gstPort = FreeEvenPort();
    ASSERT_NE(gstPort, 0);
    const std::string wav = m_dir.File("out.wav");
    ASSERT_TRUE(StartGst(m_gst, "udpsrc address=127.0.0.1 port=" + std::to_string(gstPort) +
                                    " caps=application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=" +
                                    std::to_string(c.sdp.pt) +
                                    " ! rtpjitterbuffer latency=80 ! rtpopusdepay ! opusdec ! audioconvert"
                                    " ! audio/x-raw,format=S16LE,channels=1 ! wavenc ! filesink buffer-mode=unbuffered"
                                    " location=" + wav));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortBound(gstPort); }, 5000)) << m_peerProcess.Log();
    std::unique_ptr<ClockRelay> relay;
    if (c.sdp.clock != 48000)
        relay = std::make_unique<ClockRelay>(0, gstPort, 48000, c.sdp.clock);
    ASSERT_EQ(MakeStream(m_end, relay ? relay->ListenPort() : gstPort, c.sdp), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(Stream()), PJ_SUCCESS);
    SendTone(1.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(m_peerProcess.Stop(5000)) << m_peerProcess.Log();
    auto got = ReadWav(wav);
    ASSERT_TRUE(got) << m_peerProcess.Log();
    StreamTest::ExpectTone(got->samples, got->rate, got->rate / 5, 1000, kToneRmsDb, 1.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(PayloadTypes, OpusInteropGstReceive, ::testing::Values(kPt106, kPt105, kPt104),
                         [](const ::testing::TestParamInfo<OpusCase>& info) { return std::string(info.param.label); });

}  // namespace

namespace {

class OpusInteropFfmpeg : public StreamRxFixture {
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

class OpusInteropFfmpegSend : public OpusInteropFfmpeg,
                              public ::testing::WithParamInterface<std::tuple<OpusCase, int>> {};

// ffmpeg's libopus sends a sine (amplitude 1/8, raised by 8.06 dB to -10 dBFS peak) in 20 or
// 60 ms packets; the stream plays it at its frequency and level without a gap.
TEST_P(OpusInteropFfmpegSend, StreamPlaysWhatFfmpegSends)
{
    const OpusCase& c = std::get<0>(GetParam());
    ASSERT_EQ(Create(c.sdp), PJ_SUCCESS);
    const unsigned rate = c.sdp.clock;
    const std::uint16_t peerPort = m_peer.rtp->Port();
    m_peer.rtp.reset();
    m_peer.rtcp.reset();
    std::unique_ptr<ClockRelay> relay;
    std::string url = "rtp://127.0.0.1:" + std::to_string(m_end->port) + "?localport=" + std::to_string(peerPort);
    if (c.sdp.clock != 48000) {
        relay = std::make_unique<ClockRelay>(peerPort, static_cast<std::uint16_t>(m_end->port), c.sdp.clock, 48000);
        url = "rtp://127.0.0.1:" + std::to_string(relay->ListenPort());
    }
    const std::string peerRate = std::to_string(c.peerRate);
    // Stereo: the sine on both channels at its full level (ffmpeg's own upmix lowers it by 3 dB).
    const std::string filter = c.peerChannels == 2 ? "volume=8.06dB,pan=stereo|c0=c0|c1=c0" : "volume=8.06dB";
    ASSERT_TRUE(StartFfmpeg({"-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + peerRate + ":duration=6",
                             "-af", filter, "-ac", std::to_string(c.peerChannels), "-ar", peerRate, "-c:a",
                             "libopus", "-frame_duration", std::to_string(std::get<1>(GetParam())), "-payload_type",
                             std::to_string(c.sdp.pt), "-f", "rtp", url}));
    const std::size_t want = rate * 3 / 2;
    Samples out = CollectArriving(want, /*minJbFrames=*/1);
    m_process.Stop(2000);
    ASSERT_EQ(out.size(), want) << m_process.Log();
    ExpectTone(out, rate, rate / 5, 440, kToneRmsDb, 1.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(PayloadTypes, OpusInteropFfmpegSend,
                         ::testing::Combine(::testing::Values(kPt106, kPt105, kPt104), ::testing::Values(20, 60)),
                         [](const ::testing::TestParamInfo<std::tuple<OpusCase, int>>& info) {
                             return std::string(std::get<0>(info.param).label) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "ms";
                         });

class OpusInteropFfmpegReceive : public OpusInteropFfmpeg, public ::testing::WithParamInterface<OpusCase> {};

TEST_P(OpusInteropFfmpegReceive, FfmpegDecodesWhatTheStreamSends)
{
    const OpusCase& c = GetParam();
    const std::uint16_t port = FreeEvenPort();
    ASSERT_NE(port, 0);
    const std::string sdp = m_dir.File("rx.sdp");
    {
        std::ofstream out(sdp);
        out << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " << port
            << " RTP/AVP " << c.sdp.pt << "\r\na=rtpmap:" << c.sdp.pt << " opus/48000/2\r\n";
    }
    const std::string wav = m_dir.File("out.wav");
    ASSERT_TRUE(StartFfmpeg({"-protocol_whitelist", "file,udp,rtp", "-i", sdp, "-t", "1.5", "-ac", "1", "-y", wav}));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortBound(port); }, 5000)) << m_process.Log();
    std::unique_ptr<ClockRelay> relay;
    if (c.sdp.clock != 48000)
        relay = std::make_unique<ClockRelay>(0, port, 48000, c.sdp.clock);
    ASSERT_EQ(MakeStream(m_end, relay ? relay->ListenPort() : port, c.sdp), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(Stream()), PJ_SUCCESS);
    const unsigned rate = c.sdp.clock;
    const unsigned spf = rate / 50;
    Samples tone = Tone(1000, rate, kTonePeakDb, std::size_t{spf} * 150);
    auto next = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < 150 && m_process.Running(); ++i) {
        pjmedia_frame f = Frame(tone.data() + std::size_t{i} * spf, spf * 2, std::uint64_t{i} * spf);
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

INSTANTIATE_TEST_SUITE_P(PayloadTypes, OpusInteropFfmpegReceive, ::testing::Values(kPt106, kPt105, kPt104),
                         [](const ::testing::TestParamInfo<OpusCase>& info) { return std::string(info.param.label); });

}  // namespace
