// Two streams in one process on 127.0.0.1: PCM pushed into one stream's port comes out of the
// other's as the same tone, in both directions at once, for each PCM codec.
#include "StreamTestAudio.h"
#include "StreamTestEnv.h"

using namespace StreamTest;

namespace {

struct LoopCase {
    CodecSdp codec;
    double levelToleranceDb;    // G.711 quantisation moves the level a little
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.codec.label; }

class StreamLoopTest : public StreamFixture, public ::testing::WithParamInterface<LoopCase> {};

// Interleaved copy of a mono signal.
Samples Interleave(const Samples& mono, unsigned channels)
{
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
    StreamEnd* a = NewEnd();
    StreamEnd* b = NewEnd();
    ASSERT_EQ(MakeStream(a, b->port, c.codec), PJ_SUCCESS);
    ASSERT_EQ(MakeStream(b, a->port, c.codec), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(a->stream), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(b->stream), PJ_SUCCESS);

    pjmedia_port* portA = a->Port();
    pjmedia_port* portB = b->Port();
    const unsigned rate = PJMEDIA_PIA_SRATE(&portA->info);
    const unsigned channels = PJMEDIA_PIA_CCNT(&portA->info);
    const unsigned spf = PJMEDIA_PIA_SPF(&portA->info);
    ASSERT_EQ(rate, c.codec.clock);
    ASSERT_EQ(channels, c.codec.channels);
    ASSERT_EQ(spf, rate / 50 * channels);   // 20 ms packets

    const unsigned frames = 50;             // one second
    const unsigned perChannel = spf / channels;
    Samples toneAB = Interleave(Tone(1000, rate, -10, perChannel * frames), channels);
    Samples toneBA = Interleave(Tone(440, rate, -10, perChannel * frames), channels);
    Samples outB, outA;
    std::vector<std::int16_t> buf(spf);
    for (unsigned i = 0; i < frames; ++i) {
        pjmedia_frame fa = Frame(toneAB.data() + i * spf, spf * 2, i * perChannel);
        pjmedia_frame fb = Frame(toneBA.data() + i * spf, spf * 2, i * perChannel);
        ASSERT_EQ(pjmedia_port_put_frame(portA, &fa), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_port_put_frame(portB, &fb), PJ_SUCCESS);
        ASSERT_TRUE(WaitFor([&] { return JbSize(b->stream) > 0 && JbSize(a->stream) > 0; })) << "frame " << i;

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
            EXPECT_NEAR(ZeroCrossingHz(mono, rate), freq, freq * 0.005);
            EXPECT_GT(ToneShare(mono, freq, rate), 0.99);
            EXPECT_NEAR(RmsDb(mono), -13.01, c.levelToleranceDb);   // peak -10 dBFS
            EXPECT_EQ(LongestQuietRun(mono, rate / 100, -40), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamLoopTest,
                         ::testing::Values(LoopCase{{"PCMU", 0, nullptr, 8000, 1}, 0.2},
                                           LoopCase{{"PCMA", 8, nullptr, 8000, 1}, 0.2},
                                           LoopCase{{"L16_16k", 96, "L16/16000", 16000, 1}, 0.01},
                                           LoopCase{{"L16_8k_stereo", 97, "L16/8000/2", 8000, 2}, 0.01}),
                         [](const auto& info) { return std::string(info.param.codec.label); });

} // namespace
