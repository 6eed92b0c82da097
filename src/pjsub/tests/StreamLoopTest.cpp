// Two streams in one process on 127.0.0.1: PCM pushed into one stream's port comes out of the
// other's as the same tone, at its frequency and level, in both directions at once, for each
// codec (our own PCM codecs and those of Debian's libraries).
#include "StreamTestAudio.h"
#include "StreamTestEnv.h"

using namespace StreamTest;

namespace {

// One codec's settings, used for both directions of the loop.
struct LoopCase {
    CodecSdp codec;
    const char *fmtp;           // a=fmtp value for both SDPs, or nullptr
    unsigned ptime;             // of one port frame
    // The first settleMs of each output are cut before measuring, and the number of frames sent is
    // raised to cover them.
    unsigned settleMs;          // lossy coders settle before their output is judged
    double freqTolerance;       // share of the frequency
    double levelToleranceDb;    // G.711 quantisation and lossy coders move the level
    double minToneShare;
    bool vadOff;                // Speex's own VAD takes a steady tone for background noise
};

// Lets gtest print a case by its label alone.
void PrintTo(const LoopCase& c, std::ostream *os)
{
    *os << c.codec.label;
}

class StreamLoopTest : public StreamFixture, public ::testing::WithParamInterface<LoopCase> {};

// Interleaved copy of a mono signal.
Samples Interleave(const Samples& mono, unsigned channels)
{
    // Each mono sample is repeated once per channel: {5, 7} with 2 channels becomes {5, 5, 7, 7}.
    Samples out;
    out.reserve(mono.size() * channels);
    for (std::int16_t v : mono)
        out.insert(out.end(), channels, v);
    return out;
}

Samples Channel(const Samples& interleaved, unsigned channels, unsigned which)
{
    Samples out;
    for (std::size_t i = which; i < interleaved.size(); i += channels)
        out.push_back(interleaved[i]);
    return out;
}

TEST_P(StreamLoopTest, ToneCrossesBothWays)
{
    const LoopCase& c = GetParam();
    // The same fmtp line goes into both the local and the remote SDP. Ilbc30 gives "a=fmtp:104
    // mode=30\r\n"; cases without an fmtp get no line.
    const std::string fmtp = c.fmtp ? "a=fmtp:" + std::to_string(c.codec.pt) + " " + c.fmtp + "\r\n" : "";
    StreamEnd *a = NewEnd();
    StreamEnd *b = NewEnd();
    // Applied to each stream's info before that stream is created. Only the Speex cases switch VAD
    // off.
    Adjust adjust = [&](pjmedia_stream_info& si) {
        if (c.vadOff)
            si.param->setting.vad = 0;
    };
    // Each end sends to the other's port, so A's RTP reaches B and B's reaches A.
    ASSERT_EQ(MakeStream(a, b->port, c.codec, adjust, fmtp, fmtp), PJ_SUCCESS);
    ASSERT_EQ(MakeStream(b, a->port, c.codec, adjust, fmtp, fmtp), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(a->stream), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(b->stream), PJ_SUCCESS);

    pjmedia_port *portA = a->Port();
    pjmedia_port *portB = b->Port();
    const unsigned rate = PJMEDIA_PIA_SRATE(&portA->info);
    const unsigned channels = PJMEDIA_PIA_CCNT(&portA->info);
    const unsigned spf = PJMEDIA_PIA_SPF(&portA->info);
    ASSERT_EQ(rate, c.codec.clock);
    ASSERT_EQ(channels, c.codec.channels);
    // spf counts the samples of all channels: L16_8k_stereo at 20 ms gives 8000 * 20 / 1000 * 2 =
    // 320.
    ASSERT_EQ(spf, rate * c.ptime / 1000 * channels);

    // One second after the coders settled.
    const unsigned frames = (1000 + c.settleMs) / c.ptime;
    const unsigned perChannel = spf / channels;
    // The two directions carry different frequencies, so each output can be traced to its sender;
    // every channel carries the same tone.
    Samples toneAB = Interleave(Tone(1000, rate, -10, perChannel * frames), channels);
    Samples toneBA = Interleave(Tone(440, rate, -10, perChannel * frames), channels);
    Samples outB, outA;
    std::vector<std::int16_t> buf(spf);
    for (unsigned i = 0; i < frames; ++i) {
        // Sizes are in bytes (two per 16-bit sample). Timestamps count samples per channel.
        pjmedia_frame fa = Frame(toneAB.data() + i * spf, spf * 2, i * perChannel);
        pjmedia_frame fb = Frame(toneBA.data() + i * spf, spf * 2, i * perChannel);
        ASSERT_EQ(pjmedia_port_put_frame(portA, &fa), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_port_put_frame(portB, &fb), PJ_SUCCESS);
        // Reads happen only once each side's packet has reached the other side's jitter buffer.
        ASSERT_TRUE(WaitUntil([&] { return JbSize(b->stream) > 0 && JbSize(a->stream) > 0; })) << "frame " << i;

        // Port B yields what was put into A (1000 Hz), and port A yields what was put into B (440
        // Hz).
        for (auto [port, out] : {std::pair{portB, &outB}, std::pair{portA, &outA}}) {
            pjmedia_frame got = Frame(buf.data(), spf * 2);
            ASSERT_EQ(pjmedia_port_get_frame(port, &got), PJ_SUCCESS);
            ASSERT_EQ(got.type, PJMEDIA_FRAME_TYPE_AUDIO);
            ASSERT_EQ(got.size, spf * 2);
            out->insert(out->end(), buf.begin(), buf.end());
        }
    }

    for (auto [out, freq] : {std::pair{&outB, 1000.0}, std::pair{&outA, 440.0}}) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            SCOPED_TRACE(testing::Message() << freq << " Hz, channel " << ch);
            Samples mono = Channel(*out, channels, ch);
            // The settle time is skipped in per-channel samples: 8000 * 200 / 1000 = 1600 samples
            // for GSM.
            Samples steady(mono.begin() + rate * c.settleMs / 1000, mono.end());
            EXPECT_NEAR(ZeroCrossingHz(steady, rate), freq, freq * c.freqTolerance);
            EXPECT_GT(ToneShare(steady, freq, rate), c.minToneShare);
            // A sine's RMS is 3.01 dB below its peak, because 20·log10(1/√2) = −3.01.
            EXPECT_NEAR(RmsDb(steady), -13.01, c.levelToleranceDb);   // peak -10 dBFS
            // rate / 100 is 10 ms of samples, 80 at 8 kHz. The run of quiet windows must be zero
            // long.
            EXPECT_EQ(LongestQuietRun(steady, rate / 100, -40), 0u);
        }
    }
}

// The fields follow LoopCase order. Each iLBC case's ptime matches its mode (30 or 20 ms), and
// gtest names each case by its label.
INSTANTIATE_TEST_SUITE_P(Codecs, StreamLoopTest, ::testing::Values(
    LoopCase{{"PCMU", 0, nullptr, 8000, 1}, nullptr, 20, 0, 0.005, 0.2, 0.99, false},
    LoopCase{{"PCMA", 8, nullptr, 8000, 1}, nullptr, 20, 0, 0.005, 0.2, 0.99, false},
    LoopCase{{"L16_16k", 96, "L16/16000", 16000, 1}, nullptr, 20, 0, 0.005, 0.01, 0.99, false},
    LoopCase{{"L16_8k_stereo", 97, "L16/8000/2", 8000, 2}, nullptr, 20, 0, 0.005, 0.01, 0.99, false},
    LoopCase{{"GSM", 3, nullptr, 8000, 1}, nullptr, 20, 200, 0.01, 1.5, 0.9, false},
    LoopCase{{"G722", 9, "G722/8000", 16000, 1}, nullptr, 20, 200, 0.01, 0.5, 0.99, false},
    LoopCase{{"SpeexNb", 97, "speex/8000", 8000, 1}, nullptr, 20, 200, 0.01, 2.0, 0.9, true},
    LoopCase{{"SpeexWb", 98, "speex/16000", 16000, 1}, nullptr, 20, 200, 0.01, 2.0, 0.9, true},
    LoopCase{{"SpeexUwb", 99, "speex/32000", 32000, 1}, nullptr, 20, 200, 0.01, 2.0, 0.9, true},
    LoopCase{{"Ilbc30", 104, "iLBC/8000", 8000, 1}, "mode=30", 30, 200, 0.01, 2.0, 0.9, false},
    LoopCase{{"Ilbc20", 104, "iLBC/8000", 8000, 1}, "mode=20", 20, 200, 0.01, 2.0, 0.9, false},
    LoopCase{{"Silk16k", 102, "SILK/16000", 16000, 1}, nullptr, 20, 200, 0.01, 2.0, 0.9, false},
    LoopCase{{"Silk8k", 100, "SILK/8000", 8000, 1}, nullptr, 20, 200, 0.01, 2.0, 0.9, false}),
    [](const auto& info) { return std::string(info.param.codec.label); });

} // namespace
