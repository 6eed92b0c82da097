// Two streams on 127.0.0.1 negotiate SILK from an SDP pair and carry speech both ways through a
// relay that drops every tenth packet; with VAD on, long silence sends one packet in 21 frames.
#include "SpeechSignal.h"
#include "StreamTestAudio.h"
#include "StreamTestEnv.h"

#include <atomic>
#include <complex>
#include <random>
#include <thread>

using namespace StreamTest;

namespace {

// Forwards datagrams arriving at `in` to `toPort`, sent from `out` (the receiver's remote address),
// dropping every `dropEvery`-th one (0: none).
class Relay {
public:
    // The worker thread starts in the member initializer, which is safe only because m_thread is
    // declared after the three atomics, so they exist before it runs. The sockets are captured by
    // reference and must outlive the Relay. Receive(5) waits at most 5 ms, so m_stop is checked at
    // least that often.
    Relay(const UdpSocket& in, const UdpSocket& out, std::uint16_t toPort, unsigned dropEvery)
        : m_thread([this, &in, &out, toPort, dropEvery] {
              while (!m_stop) {
                  auto pkt = in.Receive(5);
                  if (!pkt)
                      continue;
                  // Every datagram is counted before the drop test, dropped ones included. With
                  // dropEvery 10, the 10th, 20th, 30th and so on are dropped.
                  ++m_count;
                  if (dropEvery && m_count % dropEvery == 0) {
                      ++m_dropped;
                      continue;
                  }
                  out.SendTo(toPort, *pkt);
              }
          })
    {
    }
    // The loop sees m_stop within one 5 ms receive timeout, so join() returns promptly.
    ~Relay()
    {
        m_stop = true;
        m_thread.join();
    }
    unsigned Count() const { return m_count; }
    unsigned Dropped() const { return m_dropped; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_count{0};
    std::atomic<unsigned> m_dropped{0};
    std::thread m_thread;
};

// Share of the energy between lo and hi Hz, over 20 ms frames.
double BandShare(const Samples& x, unsigned rate, double lo, double hi)
{
    // n is one 20 ms frame: 320 samples at 16000 Hz, 160 at 8000 Hz. Bin k is then k*50 Hz. A
    // trailing partial frame is ignored.
    const std::size_t n = rate / 50;
    double band = 0, all = 0;
    for (std::size_t at = 0; at + n <= x.size(); at += n) {
        // Starting at k = 1 and stopping below n/2 leaves out the DC bin and the Nyquist bin.
        for (std::size_t k = 1; k < n / 2; ++k) {
            std::complex<double> a = 0;
            for (std::size_t i = 0; i < n; ++i)
                a += std::polar(static_cast<double>(x[at + i]), -2 * M_PI * double(k * i) / n);
            double e = std::norm(a), f = k * 50.0;
            all += e;
            if (f >= lo && f < hi)
                band += e;
        }
    }
    // The +1 keeps an all-zero signal from dividing by zero; it gives 0 instead.
    return band / (all + 1);
}

struct SilkCase {
    CodecSdp codec;
};

class StreamSilkTest : public StreamFixture, public ::testing::WithParamInterface<SilkCase> {};

TEST_P(StreamSilkTest, SpeechCrossesBothWaysThroughLoss)
{
    const CodecSdp& codec = GetParam().codec;
    StreamEnd *a = NewEnd();
    StreamEnd *b = NewEnd();
    UdpSocket relayA, relayB; // a sends to relayA, b to relayB
    ASSERT_TRUE(relayA.Ok() && relayB.Ok());
    // Each stream's remote port is a relay socket, so the relay's `out` socket is the address the
    // receiving stream expects.
    ASSERT_EQ(MakeStream(a, relayA.Port(), codec), PJ_SUCCESS);
    ASSERT_EQ(MakeStream(b, relayB.Port(), codec), PJ_SUCCESS);
    // toB takes what a sends to relayA and forwards it from relayB to b. toA does the reverse.
    Relay toB(relayA, relayB, b->port, 10), toA(relayB, relayA, a->port, 10);
    ASSERT_EQ(pjmedia_stream_start(a->stream), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(b->stream), PJ_SUCCESS);
    pjmedia_port *portA = a->Port();
    pjmedia_port *portB = b->Port();
    const unsigned rate = codec.clock, spf = PJMEDIA_PIA_SPF(&portA->info);
    ASSERT_EQ(PJMEDIA_PIA_SRATE(&portA->info), rate);

    const unsigned frames = 100;
    Samples speech = CoreTest::SpeechLike(rate, spf * frames);
    Samples outA, outB;
    std::vector<std::int16_t> buf(spf);
    for (unsigned i = 0; i < frames; ++i) {
        pjmedia_frame fa = Frame(speech.data() + i * spf, spf * 2, i * spf);
        pjmedia_frame fb = Frame(speech.data() + i * spf, spf * 2, i * spf);
        ASSERT_EQ(pjmedia_port_put_frame(portA, &fa), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_port_put_frame(portB, &fb), PJ_SUCCESS);
        // Count() > i means i+1 packets reached the relay in each direction. The result is
        // ignored, and the short sleep gives the forwarded packet time to reach the receiving
        // stream.
        WaitUntil([&] { return toB.Count() > i && toA.Count() > i; }, 500);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        for (auto [port, out] : {std::pair{portB, &outB}, std::pair{portA, &outA}}) {
            pjmedia_frame got = Frame(buf.data(), spf * 2);
            ASSERT_EQ(pjmedia_port_get_frame(port, &got), PJ_SUCCESS);
            // Anything that is not a full audio frame is written as spf zeros. This keeps the
            // outputs aligned sample for sample with the input.
            if (got.type == PJMEDIA_FRAME_TYPE_AUDIO && got.size == spf * 2)
                out->insert(out->end(), buf.begin(), buf.end());
            else
                out->insert(out->end(), spf, 0);
        }
    }
    std::printf("[ figure ] %s: %u of %u packets dropped towards b, %u of %u towards a\n", codec.label,
                toB.Dropped(), toB.Count(), toA.Dropped(), toA.Count());
    // 100 frames with every tenth dropped gives about 10 drops. Requiring only 8 allows for late
    // packets.
    EXPECT_GE(toB.Dropped(), 8u);
    EXPECT_GE(toA.Dropped(), 8u);

    // rate/5 samples is 200 ms (3200 at 16000 Hz), cut from both the reference and the output to
    // skip the start-up.
    const std::size_t settle = rate / 5;
    Samples ref(speech.begin() + settle, speech.end());
    const double inShare = BandShare(ref, rate, 400, 1600);
    for (auto [out, name] : {std::pair{&outB, "a to b"}, std::pair{&outA, "b to a"}}) {
        Samples steady(out->begin() + settle, out->end());
        const double level = RmsDb(steady) - RmsDb(ref);
        const double share = BandShare(steady, rate, 400, 1600);
        std::printf("[ figure ] %s %s: level %+.1f dB against the input, 400 to 1600 Hz holds %.2f (input %.2f)\n",
                    codec.label, name, level, share, inShare);
        EXPECT_NEAR(level, 0.0, 3.0) << name;
        EXPECT_NEAR(share, inShare, 0.1) << name;
        // The dropped packets are concealed: no gap in the sound.
        EXPECT_LT(LongestQuietRun(steady, rate / 100, -60), rate / 10) << name;
    }
}

// With VAD on the codec's DTX keeps long silence to one packet in 21 frames.
TEST_P(StreamSilkTest, SilenceWithVadSendsOnePacketInTwentyOneFrames)
{
    const CodecSdp& codec = GetParam().codec;
    StreamEnd *a = NewEnd();
    UdpSocket sink;
    // The adjust callback turns VAD on in the negotiated info before pjmedia_stream_create uses
    // it.
    ASSERT_EQ(MakeStream(a, sink.Port(), codec, [](pjmedia_stream_info& si) { si.param->setting.vad = 1; }),
              PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(a->stream), PJ_SUCCESS);
    pjmedia_port *port = a->Port();
    const unsigned spf = PJMEDIA_PIA_SPF(&port->info);
    // A quiet room: noise of a few LSB.
    const unsigned frames = 150;
    Samples silence(spf * frames);
    // The fixed seed makes the noise, values from -2 to 2, the same on every run.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-2, 2);
    for (std::int16_t& v : silence)
        v = static_cast<std::int16_t>(noise(rng));
    std::vector<unsigned> sent;
    for (unsigned i = 0; i < frames; ++i) {
        pjmedia_frame f = Frame(silence.data() + i * spf, spf * 2, i * spf);
        ASSERT_EQ(pjmedia_port_put_frame(port, &f), PJ_SUCCESS);
        // The sink is drained after each frame with a 1 ms wait, and with 50 ms after the last
        // frame so trailing packets are caught. ts/spf turns each timestamp into a frame number,
        // so differences count frames.
        while (auto pkt = sink.Receive(i + 1 == frames ? 50 : 1)) {
            auto h = ParseRtp(*pkt);
            if (h && h->pt == codec.pt)
                sent.push_back(h->ts / spf);
        }
    }
    // Once the detector has settled on silence (its first gap may be shorter, while the
    // activity still crosses the threshold now and then): one packet every 21 frames.
    std::size_t first = 1;
    // This skips the opening run of consecutive frames, then the increment skips the first gap.
    // For example, with sent = 0,1,2,5,26,47, first stops at 3, becomes 4, and the gaps checked
    // are 26-5 and 47-26, both 21.
    while (first < sent.size() && sent[first] == sent[first - 1] + 1)
        ++first;
    ++first;
    std::printf("[ figure ] %s: %zu packets for %u frames of silence, %zu of them after the first two gaps\n", codec.label,
                sent.size(), frames, sent.size() - first);
    ASSERT_GE(sent.size() - first, 3u);
    for (std::size_t k = first; k < sent.size(); ++k)
        EXPECT_EQ(sent[k] - sent[k - 1], 21u) << k;
}

// Two SILK rates with dynamic payload types. The label names each instantiation.
INSTANTIATE_TEST_SUITE_P(Rates, StreamSilkTest,
                         ::testing::Values(SilkCase{{"Silk16k", 102, "SILK/16000", 16000, 1}},
                                           SilkCase{{"Silk8k", 100, "SILK/8000", 8000, 1}}),
                         [](const auto& info) { return std::string(info.param.codec.label); });

} // namespace
