// DTMF with GStreamer on 127.0.0.1: GStreamer renders the events a stream sends as tones, in
// which a Goertzel detector finds the dialled digits; and a stream receives the digits of
// GStreamer's rtpdtmfsrc, muxed into a PCMU stream, while its audio plays on.
#include "DtmfTestEnv.h"
#include "InteropPeer.h"

#include <array>

using namespace StreamTest;

namespace {

// The digit of a block of 8 kHz audio holding one DTMF tone pair, or 0.
char DtmfDigit(const Samples& block)
{
    static const std::array<double, 4> kLow = {697, 770, 852, 941};
    static const std::array<double, 4> kHigh = {1209, 1336, 1477, 1633};
    static const char kKeys[4][4] = {{'1', '2', '3', 'A'}, {'4', '5', '6', 'B'}, {'7', '8', '9', 'C'},
                                     {'*', '0', '#', 'D'}};
    double total = 0;
    for (std::int16_t v : block)
        total += static_cast<double>(v) * v;
    total /= static_cast<double>(block.size());
    if (total < 1000)
        return 0;
    auto strongest = [&](const std::array<double, 4>& freqs, double *share, double *runnerUp) {
        std::array<double, 4> p;
        for (int i = 0; i < 4; ++i)
            p[static_cast<std::size_t>(i)] = 2 * GoertzelPower(block, freqs[static_cast<std::size_t>(i)], 8000);
        int best = 0;
        for (int i = 1; i < 4; ++i)
            best = p[static_cast<std::size_t>(i)] > p[static_cast<std::size_t>(best)] ? i : best;
        *share = p[static_cast<std::size_t>(best)] / total;
        *runnerUp = 0;
        for (int i = 0; i < 4; ++i) {
            if (i != best)
                *runnerUp = std::max(*runnerUp, p[static_cast<std::size_t>(i)] / total);
        }
        return best;
    };
    double lowShare, lowNext, highShare, highNext;
    int row = strongest(kLow, &lowShare, &lowNext);
    int col = strongest(kHigh, &highShare, &highNext);
    // Both tones clear, together most of the power.
    if (lowShare + highShare < 0.7 || lowShare < 5 * lowNext || highShare < 5 * highNext)
        return 0;
    return kKeys[row][col];
}

// Digits in order: runs of 20 ms blocks with the same digit count once.
std::string DetectDigits(const Samples& audio)
{
    std::string digits;
    char last = 0;
    for (std::size_t at = 0; at + 160 <= audio.size(); at += 160) {
        Samples block(audio.begin() + static_cast<std::ptrdiff_t>(at),
                      audio.begin() + static_cast<std::ptrdiff_t>(at + 160));
        char d = DtmfDigit(block);
        if (d && d != last)
            digits += d;
        if (d)
            last = d;
    }
    return digits;
}

class InteropDtmfTest : public InteropPeerBase<DtmfFixture> {};

// I9: the stream sends only events (one packet slot per 20 ms); GStreamer turns them into tones.
TEST_F(InteropDtmfTest, GstreamerPlaysTheDigitsTheStreamDials)
{
    const std::string gst = FindTool("gst-launch-1.0");
    if (gst.empty())
        GTEST_SKIP() << "gst-launch-1.0 is not installed (package gstreamer1.0-tools)";
    const std::uint16_t gstPort = FreeEvenPort();
    ASSERT_NE(gstPort, 0);
    const std::string wav = m_dir.File("dtmf.wav");
    ASSERT_TRUE(StartGst(gst, "udpsrc address=127.0.0.1 port=" + std::to_string(gstPort) +
                                  " caps=application/x-rtp,media=audio,clock-rate=8000,"
                                  "encoding-name=TELEPHONE-EVENT,payload=101 ! rtpdtmfdepay"
                                  " ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! wavenc"
                                  " ! filesink buffer-mode=unbuffered location=" + wav));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortBound(gstPort); }, kPeerStartMs)) << m_peerProcess.Log();

    ASSERT_EQ(CreateWithEvents(0, nullptr, 8000, true, 0, gstPort), PJ_SUCCESS);
    const std::string dialled = "159#D0*";
    ASSERT_EQ(Dial(dialled.c_str()), PJ_SUCCESS);
    // 12 packets per digit; no slot is left for audio.
    auto next = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < 12 * dialled.size(); ++i) {
        Put(i);
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(m_peerProcess.Stop(kPeerStartMs)) << m_peerProcess.Log();

    auto got = ReadWav(wav);
    ASSERT_TRUE(got) << m_peerProcess.Log();
    ASSERT_EQ(got->rate, 8000u);
    EXPECT_EQ(DetectDigits(got->samples), dialled);
}

// I10: GStreamer's rtpdtmfsrc through rtpdtmfmux with a 440 Hz PCMU stream.
TEST_F(InteropDtmfTest, StreamReceivesTheDigitsOfGstreamer)
{
    const std::string python = GstPython();
    if (python.empty())
        GTEST_SKIP() << "GStreamer for Python is not installed (packages python3-gi gir1.2-gstreamer-1.0)";
    ASSERT_EQ(CreateWithEvents(0, nullptr, 8000), PJ_SUCCESS);
    const std::uint16_t peerPort = m_peer.rtp->Port();
    m_peer.rtp.reset();
    m_peer.rtcp.reset();
    const std::string digits = "2580#";
    ASSERT_TRUE(StartPeer({python, GstPeerScript(), "dtmf-send", "--port", std::to_string(m_end->port), "--bind",
                           std::to_string(peerPort), "--digits", digits}));

    // The audio before the digits plays as sent.
    Samples lead = Collect(8000 * 2 / 5, 5000);
    ASSERT_EQ(lead.size(), 8000u * 2 / 5) << m_peerProcess.Log();
    ExpectTone(lead, 8000, 800, 440, 1.0, 0.9, 0.2);

    ASSERT_TRUE(m_peerProcess.WaitExit(kPeerStartMs)) << m_peerProcess.Log();
    char got[16] = {};
    unsigned size = sizeof(got);
    ASSERT_EQ(pjmedia_stream_get_dtmf(Stream(), got, &size), PJ_SUCCESS);
    EXPECT_EQ(std::string(got, size), digits) << m_peerProcess.Log();
}

} // namespace
