// Two streams on 127.0.0.1 with the codecs of Debian's libraries: a tone put into one stream's
// port comes out of the other's at its frequency and level, in both directions at once.
#include "StreamTestAudio.h"
#include "StreamTestEnv.h"

using namespace StreamTest;

namespace {

// One codec to loop: its SDP entry, an optional fmtp, the port frame length, and the bounds the
// decoded tone must meet.
struct CodecLoopCase {
    CodecSdp codec;
    const char *fmtp;           // a=fmtp value for both SDPs, or nullptr
    unsigned ptime;             // of one port frame
    // Allowed distance, in dB, between the decoded RMS and -13.01 dB.
    double levelToleranceDb;
    // Lower bound for ToneShare over the steady part of the output.
    double minToneShare;
    bool vadOff;                // Speex's own VAD takes a steady tone for background noise
};

// Gives each case its codec label in gtest output.
void PrintTo(const CodecLoopCase& c, std::ostream *os)
{
    *os << c.codec.label;
}

class StreamCodecLoopTest : public StreamFixture, public ::testing::WithParamInterface<CodecLoopCase> {};

TEST_P(StreamCodecLoopTest, ToneCrossesBothWays)
{
    const CodecLoopCase& c = GetParam();
    // For example, "a=fmtp:104 mode=30\r\n" for iLBC 30. It is empty when fmtp is null, and the
    // same line goes into both local and remote SDP.
    const std::string fmtp = c.fmtp ? "a=fmtp:" + std::to_string(c.codec.pt) + " " + c.fmtp + "\r\n" : "";
    StreamEnd *a = NewEnd();
    StreamEnd *b = NewEnd();
    Adjust adjust = [&](pjmedia_stream_info& si) {
        if (c.vadOff)
            si.param->setting.vad = 0;
    };
    // Each stream sends to the other's port, so a and b form a loop on 127.0.0.1.
    ASSERT_EQ(MakeStream(a, b->port, c.codec, adjust, fmtp, fmtp), PJ_SUCCESS);
    ASSERT_EQ(MakeStream(b, a->port, c.codec, adjust, fmtp, fmtp), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(a->stream), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_stream_start(b->stream), PJ_SUCCESS);

    pjmedia_port *portA = a->Port();
    pjmedia_port *portB = b->Port();
    const unsigned rate = PJMEDIA_PIA_SRATE(&portA->info);
    const unsigned spf = PJMEDIA_PIA_SPF(&portA->info);
    ASSERT_EQ(rate, c.codec.clock);
    // The ptime sets the frame size: 20 ms at 16000 Hz gives 320 samples, and 30 ms at 8000 Hz
    // gives 240.
    ASSERT_EQ(spf, rate * c.ptime / 1000);
    // 1200 ms of audio: 60 frames at 20 ms, or 40 at 30 ms.
    const unsigned frames = 1200 / c.ptime;
    Samples toneAB = Tone(1000, rate, -10, spf * frames);
    Samples toneBA = Tone(440, rate, -10, spf * frames);
    Samples outB, outA;
    std::vector<std::int16_t> buf(spf);
    for (unsigned i = 0; i < frames; ++i) {
        // Each frame is stamped with its sample offset; the size is in bytes, two per sample.
        pjmedia_frame fa = Frame(toneAB.data() + i * spf, spf * 2, i * spf);
        pjmedia_frame fb = Frame(toneBA.data() + i * spf, spf * 2, i * spf);
        ASSERT_EQ(pjmedia_port_put_frame(portA, &fa), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_port_put_frame(portB, &fb), PJ_SUCCESS);
        // Both sides must have something buffered before each get, so every get is expected to
        // return a full audio frame.
        ASSERT_TRUE(WaitFor([&] { return JbSize(b->stream) > 0 && JbSize(a->stream) > 0; })) << "frame " << i;
        for (auto [port, out] : {std::pair{portB, &outB}, std::pair{portA, &outA}}) {
            pjmedia_frame got = Frame(buf.data(), spf * 2);
            ASSERT_EQ(pjmedia_port_get_frame(port, &got), PJ_SUCCESS);
            ASSERT_EQ(got.type, PJMEDIA_FRAME_TYPE_AUDIO);
            ASSERT_EQ(got.size, spf * 2);
            out->insert(out->end(), buf.begin(), buf.end());
        }
    }

    // The coders settle within the first 200 ms.
    for (auto [out, freq] : {std::pair{&outB, 1000.0}, std::pair{&outA, 440.0}}) {
        SCOPED_TRACE(testing::Message() << freq << " Hz");
        // rate / 5 samples is 200 ms, for example 1600 samples at 8 kHz.
        Samples steady(out->begin() + rate / 5, out->end());
        EXPECT_NEAR(ZeroCrossingHz(steady, rate), freq, freq * 0.01);
        EXPECT_GT(ToneShare(steady, freq, rate), c.minToneShare);
        EXPECT_NEAR(RmsDb(steady), -13.01, c.levelToleranceDb);   // peak -10 dBFS
        // No quiet run of rate / 100 samples (10 ms) below -40 dB is allowed in the steady part.
        EXPECT_EQ(LongestQuietRun(steady, rate / 100, -40), 0u);
    }
}

// G722's rtpmap says 8000, but its case expects a 16000 Hz port, and the check that the rate
// equals the clock holds it to that. Only the Speex cases turn VAD off.
INSTANTIATE_TEST_SUITE_P(Codecs, StreamCodecLoopTest, ::testing::Values(
    CodecLoopCase{{"GSM", 3, nullptr, 8000, 1}, nullptr, 20, 1.5, 0.9, false},
    CodecLoopCase{{"G722", 9, "G722/8000", 16000, 1}, nullptr, 20, 0.5, 0.99, false},
    CodecLoopCase{{"SpeexNb", 97, "speex/8000", 8000, 1}, nullptr, 20, 2.0, 0.9, true},
    CodecLoopCase{{"SpeexWb", 98, "speex/16000", 16000, 1}, nullptr, 20, 2.0, 0.9, true},
    CodecLoopCase{{"SpeexUwb", 99, "speex/32000", 32000, 1}, nullptr, 20, 2.0, 0.9, true},
    CodecLoopCase{{"Ilbc30", 104, "iLBC/8000", 8000, 1}, "mode=30", 30, 2.0, 0.9, false},
    CodecLoopCase{{"Ilbc20", 104, "iLBC/8000", 8000, 1}, "mode=20", 20, 2.0, 0.9, false}),
    [](const auto& info) { return std::string(info.param.codec.label); });

} // namespace
