// The encoder against our decoder: shared reconstruction, payload contents, interface edge cases,
// control of bit rate, internal rate and redundancy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "SilkCodec/SilkCodec.h"
#include "SilkCodec/SilkDecoder.h"
#include "SilkCodec/SilkEncoder.h"
#include "SilkCodec/tests/TestSpeech.h"

namespace {

using SilkCodecTest::Speech;

// Holds the encoder state in a byte buffer sized by the library. The buffer is filled with 0xA5
// before init, so any field init leaves unset holds that pattern rather than zero.
struct Encoder {
    std::vector<uint8_t> memory;
    // Settings passed on every Encode call. Tests overwrite it after construction; until they do
    // it is all zero.
    SilkEncoderControl control{};
    Encoder()
    {
        int32_t size = 0;
        SilkCodec_EncoderStateSize(&size);
        memory.assign(static_cast<size_t>(size), 0xA5);
        // Init writes its own settings into out, which is discarded. The tests always supply their
        // own control instead.
        SilkEncoderControl out{};
        EXPECT_EQ(SilkCodec_EncoderInit(memory.data(), &out), 0);
    }
    // Reinterprets the raw buffer so tests can read internal encoder fields directly.
    SilkEncoderState *State() { return reinterpret_cast<SilkEncoderState *>(memory.data()); }
    // The payload is grown to capacity, and bytes goes in as that capacity and comes back as the
    // written size. The payload is then shrunk to match. An empty result means no packet was
    // produced: the packet is still collecting frames, the frame was suppressed, or the call
    // failed.
    int32_t Encode(const int16_t *x, int32_t count, std::vector<uint8_t> &payload, int16_t capacity = 1250)
    {
        payload.resize(static_cast<size_t>(capacity));
        int16_t bytes = capacity;
        int32_t r = SilkCodec_Encode(memory.data(), &control, x, count, payload.data(), &bytes);
        payload.resize(static_cast<size_t>(bytes));
        return r;
    }
};

// Holds decoder state in a zero-filled buffer. The control keeps the output rate and persists
// across calls, so the frame counts it reports after one call can be read by the test.
struct Decoder {
    std::vector<uint8_t> memory;
    SilkDecoderControl control{};
    explicit Decoder(int32_t apiRate)
    {
        int32_t size = 0;
        SilkCodec_DecoderStateSize(&size);
        memory.assign(static_cast<size_t>(size), 0);
        SilkCodec_DecoderInit(memory.data());
        control.apiRateHz = apiRate;
    }
    SilkDecoderState *State() { return reinterpret_cast<SilkDecoderState *>(memory.data()); }
    // Decoded samples are appended to out even when the call returns an error. PayloadSizes relies
    // on this: its rejected 1025-byte payload still adds 320 samples. The 960-sample frame buffer
    // is one 20 ms frame at 48 kHz.
    int32_t Decode(const std::vector<uint8_t> &p, std::vector<int16_t> &out, int32_t lost = 0)
    {
        int16_t frame[960];
        int16_t count = 0;
        int32_t r = SilkCodec_Decode(memory.data(), &control, lost, p.data(), static_cast<int32_t>(p.size()), frame,
                                     &count);
        out.insert(out.end(), frame, frame + count);
        return r;
    }
};

// Builds a one-frame packet (rate / 50, e.g. 16000 gives 320 samples). The coding rate is capped
// at the input rate and no loss is expected. Redundancy and silence suppression stay zero through
// value-initialisation.
SilkEncoderControl Control(int32_t rate, int32_t bps, int32_t complexity)
{
    SilkEncoderControl c{};
    c.apiRateHz = rate;
    c.maxCodingRateHz = rate;
    c.packetSamples = rate / 50;
    c.targetBps = bps;
    c.expectedLossPercent = 0;
    c.complexityMode = complexity;
    return c;
}

// SNR at the delay of b behind a (up to 10 ms) that fits best.
double SnrDb(const std::vector<int16_t> &a, const std::vector<int16_t> &b, size_t skip, int32_t rate)
{
    // Starts at -100 so any measured delay wins. If a has no energy, log10(0) is minus infinity
    // and -100 is returned.
    double best = -100;
    // Delays run from 0 to rate / 100 samples, e.g. 0 to 160 at 16 kHz.
    for (size_t d = 0; d <= static_cast<size_t>(rate / 100); d++) {
        double s = 0, e = 0;
        // Skips the first samples so start-up of the codec does not count, and stops at the end of
        // the shorter signal.
        for (size_t i = skip; i < a.size() && i + d < b.size(); i++) {
            s += double(a[i]) * a[i];
            e += (double(a[i]) - b[i + d]) * (double(a[i]) - b[i + d]);
        }
        // The +1 keeps the ratio finite when the error is exactly zero.
        best = std::max(best, 10 * std::log10(s / (e + 1)));
    }
    return best;
}

// One rate in kHz and one complexity mode per instantiated test.
struct AgreeCase {
    int32_t rateKhz;
    int32_t complexity;
};

class EncoderDecoderAgree : public testing::TestWithParam<AgreeCase> {};

// Every frame's reconstruction in the quantiser equals the decoder's output before its high-pass,
// and the table of contents agrees with what the decoder read.
TEST_P(EncoderDecoderAgree, ReconstructionIsBitExact)
{
    const AgreeCase c = GetParam();
    // n is one 20 ms frame, e.g. 12 kHz gives 240 samples.
    const int32_t rate = c.rateKhz * 1000, n = rate / 50;
    std::vector<int16_t> x = Speech(rate, 1.2);
    Encoder enc;
    // At 40 kbps with the coding cap equal to the input rate, the internal rate is expected to
    // stay at the requested rate.
    enc.control = Control(rate, 40000, c.complexity);
    Decoder dec(rate);
    int frames = 0, exact = 0, tocOk = 0, voiced = 0;
    size_t bytes = 0;
    std::vector<int16_t> out;
    for (size_t at = 0; at + n <= x.size(); at += n) {
        std::vector<uint8_t> payload;
        // Each call hands over exactly one frame and the packet is one frame, so every call must
        // return a payload.
        ASSERT_EQ(enc.Encode(&x[at], n, payload), 0);
        ASSERT_GT(payload.size(), 0u);
        ASSERT_EQ(enc.State()->rateKhz, c.rateKhz);
        ASSERT_EQ(dec.Decode(payload, out), 0);
        frames++;
        bytes += payload.size();
        // Compares the first n samples of the quantiser's history with the decoder's history, byte
        // for byte.
        exact += std::memcmp(enc.State()->quantiser.outputHistory, dec.State()->outputHistory,
                             sizeof(int16_t) * n) == 0;
        SilkPayloadContents toc;
        SilkCodec_PayloadContents(payload.data(), static_cast<int32_t>(payload.size()), &toc);
        // A frame counts only if the table of contents is undamaged, has one frame at the expected
        // rate, and matches the decoder's speech flag and signal type.
        tocOk += toc.damaged == 0 && toc.frameCount == 1 && toc.codingRateKhz == c.rateKhz &&
                 toc.speechFlags[0] == dec.State()->vadFlag && toc.signalKinds[0] == dec.State()->prevSignalType;
        voiced += toc.signalKinds[0] == SILK_VOICED;
    }
    // Skips three frames (60 ms) of start-up before measuring.
    double snr = SnrDb(x, out, static_cast<size_t>(n) * 3, rate);
    // Bits per second is bytes * 8 over frames * 20 ms. For example, 100 bytes in every frame
    // gives 800 bits / 0.02 s = 40000 bps.
    std::printf("[ figure ] %d kHz complexity %d: %d of %d frames bit-exact, %d voiced, SNR %.1f dB, %.0f bps\n",
                c.rateKhz, c.complexity, exact, frames, voiced, snr, bytes * 8.0 / (frames * 0.02));
    EXPECT_EQ(exact, frames);
    EXPECT_EQ(tocOk, frames);
    // Speech must produce more than a quarter voiced frames, so the voiced path is exercised too.
    EXPECT_GT(voiced, frames / 4);
}

// Twelve cases: four rates times three complexities, named like 16kHzComplexity2.
INSTANTIATE_TEST_SUITE_P(Rates, EncoderDecoderAgree,
                         testing::Values(AgreeCase{8, 0}, AgreeCase{8, 1}, AgreeCase{8, 2}, AgreeCase{12, 0},
                                         AgreeCase{12, 1}, AgreeCase{12, 2}, AgreeCase{16, 0}, AgreeCase{16, 1},
                                         AgreeCase{16, 2}, AgreeCase{24, 0}, AgreeCase{24, 1}, AgreeCase{24, 2}),
                         [](const testing::TestParamInfo<AgreeCase> &i) {
                             return std::to_string(i.param.rateKhz) + "kHzComplexity" +
                                    std::to_string(i.param.complexity);
                         });


std::vector<int16_t> Silence(size_t n)
{
    // A fixed seed makes the near-silent input identical on every run, which keeps DtxRhythm's
    // frame numbers repeatable.
    std::mt19937 rng(3);
    // Samples in -2..2 keep the signal quiet enough to read as silence.
    std::uniform_int_distribution<int> d(-2, 2);
    std::vector<int16_t> x(n);
    for (auto &v : x)
        v = static_cast<int16_t>(d(rng));
    return x;
}

// Part of the interface's edge cases, one function each.
struct InterfaceCase {
    // Used as the test name.
    const char *name;
    void (*run)();
};

class Interface : public testing::TestWithParam<InterfaceCase> {};

TEST_P(Interface, Behaves)
{
    GetParam().run();
}

// The packet is 882 samples, 20 ms at 44.1 kHz. Each call gives 441 samples (10 ms), so only every
// second call completes a packet: calls 0, 2, ... return nothing and odd calls return one. 40
// calls use the 0.4 s input exactly, and the internal rate must respect the 16 kHz cap.
void Input44k1At16kMax()
{
    Encoder enc;
    enc.control = Control(44100, 20000, 2);
    enc.control.maxCodingRateHz = 16000;
    enc.control.packetSamples = 882;
    std::vector<int16_t> x = Speech(44100, 0.4);
    int payloads = 0;
    for (int call = 0; call < 40; call++) {
        std::vector<uint8_t> p;
        ASSERT_EQ(enc.Encode(&x[static_cast<size_t>(call) * 441], 441, p), 0);
        EXPECT_EQ(p.empty(), call % 2 == 0) << call;
        payloads += !p.empty();
    }
    EXPECT_EQ(payloads, 20);
    EXPECT_EQ(enc.State()->rateKhz, 16);
}

void RejectedSettings()
{
    std::vector<int16_t> x(2000, 0);
    std::vector<uint8_t> p;
    Encoder a;
    a.control = Control(22050, 20000, 2);
    // 22050 Hz input is refused, and the reported size must be zero.
    EXPECT_EQ(a.Encode(x.data(), 441, p), SILKCODEC_ENC_RATE_NOT_SUPPORTED);
    EXPECT_TRUE(p.empty()); // no payload reported, not the capacity given
    Encoder b;
    b.control = Control(16000, 20000, 2);
    // 159 samples is not a whole number of 10 ms blocks at 16 kHz, where a block is 160.
    EXPECT_EQ(b.Encode(x.data(), 159, p), SILKCODEC_ENC_BAD_SAMPLE_COUNT);
    b.control.packetSamples = 640;
    // 960 samples in one call is refused while the packet is 640.
    EXPECT_EQ(b.Encode(x.data(), 960, p), SILKCODEC_ENC_BAD_SAMPLE_COUNT);
    Encoder c;
    c.control = Control(16000, 20000, 2);
    c.control.packetSamples = 480;
    // A 30 ms packet (480 samples) is refused.
    EXPECT_EQ(c.Encode(x.data(), 320, p), SILKCODEC_ENC_BAD_PACKET_SIZE);
    c.control.complexityMode = 3;
    // Errors from several bad settings in one call are added together.
    EXPECT_EQ(c.Encode(x.data(), 320, p), SILKCODEC_ENC_BAD_PACKET_SIZE + SILKCODEC_ENC_BAD_COMPLEXITY);
    c.control.complexityMode = 2;
    c.control.packetSamples = 320;
    // A loss rate above 100 percent is refused.
    c.control.expectedLossPercent = 101;
    EXPECT_EQ(c.Encode(x.data(), 320, p), SILKCODEC_ENC_BAD_LOSS_RATE);
    c.control.expectedLossPercent = 0;
    // The value 2 is refused for the redundancy flag.
    c.control.redundancyOn = 2;
    EXPECT_EQ(c.Encode(x.data(), 320, p), SILKCODEC_ENC_BAD_FEC_FLAG);
    c.control.redundancyOn = 0;
    // The value 5 is refused for the silence-suppression flag.
    c.control.silenceSuppressionOn = 5;
    EXPECT_EQ(c.Encode(x.data(), 320, p), SILKCODEC_ENC_BAD_DTX_FLAG);
    // After rejected calls the next valid one encodes: no packet stays open without samples.
    c.control.silenceSuppressionOn = 0;
    c.control.packetSamples = 320;
    EXPECT_EQ(c.Encode(x.data(), 320, p), 0);
    EXPECT_GT(p.size(), 0u);
    SilkEncoderControl settings{};
    // Reads back the settings accepted on the last valid call.
    SilkCodec_EncoderSettings(c.memory.data(), &settings);
    EXPECT_EQ(settings.packetSamples, 320);
    EXPECT_EQ(settings.maxCodingRateHz, 16000);
    EXPECT_EQ(settings.complexityMode, 2);
}

// Feeds 120 frames of near-silence with suppression on, recording which frames produce a payload.
// Frames 0 to 4 are sent. Then 20 are suppressed, so the sixth send is frame 25, and afterwards
// every 21st frame is sent.
void DtxRhythm()
{
    Encoder enc;
    enc.control = Control(16000, 20000, 1);
    enc.control.silenceSuppressionOn = 1;
    std::vector<int16_t> x = Silence(320 * 120);
    std::vector<int> sent;
    for (int f = 0; f < 120; f++) {
        std::vector<uint8_t> p;
        ASSERT_EQ(enc.Encode(&x[static_cast<size_t>(f) * 320], 320, p), 0);
        if (!p.empty())
            sent.push_back(f);
    }
    // At least eight sends are needed so that indexes up to 7 exist.
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(sent[4], 4); // five frames before DTX starts
    EXPECT_EQ(sent[5], 5 + 20);
    for (size_t i = 6; i < sent.size(); i++)
        EXPECT_EQ(sent[i] - sent[i - 1], 21) << i;
}

void PayloadSizes()
{
    Encoder enc;
    enc.control = Control(16000, 20000, 0);
    std::vector<int16_t> x = Speech(16000, 0.1);
    std::vector<uint8_t> p;
    ASSERT_EQ(enc.Encode(x.data(), 320, p), 0);
    // Zero bytes padded up to 1024 in total are still accepted. One more byte is refused as too
    // long.
    p.resize(1024, 0);
    Decoder dec(16000);
    std::vector<int16_t> out;
    EXPECT_EQ(dec.Decode(p, out), 0);
    p.resize(1025, 0);
    EXPECT_EQ(dec.Decode(p, out), SILKCODEC_DEC_PAYLOAD_TOO_LONG);
    // 640 means both decode calls produced 320 samples, the rejected one included.
    EXPECT_EQ(out.size(), 640u);
    // A packet longer than the caller's buffer is dropped whole.
    std::vector<uint8_t> small;
    // A 5-byte capacity is too small for the packet. The call reports the error and returns no
    // bytes.
    EXPECT_EQ(enc.Encode(&x[320], 320, small, 5), SILKCODEC_ENC_OUTPUT_TOO_SHORT);
    EXPECT_TRUE(small.empty());
    // The next frame is encoded normally into a full-size buffer and is larger than the 5 bytes
    // refused before.
    EXPECT_EQ(enc.Encode(&x[640], 320, p), 0);
    EXPECT_GT(p.size(), 5u);
}

// A 60 ms packet (960 samples at 16 kHz) fed 320 samples and then 640. The first call returns
// nothing, and the second completes the packet with three frames.
void ThreeFramePayload()
{
    Encoder enc;
    enc.control = Control(16000, 20000, 2);
    enc.control.packetSamples = 960;
    std::vector<int16_t> x = Speech(16000, 0.12);
    std::vector<uint8_t> p;
    ASSERT_EQ(enc.Encode(x.data(), 320, p), 0);
    EXPECT_TRUE(p.empty());
    ASSERT_EQ(enc.Encode(&x[320], 640, p), 0);
    ASSERT_FALSE(p.empty());
    SilkPayloadContents toc;
    SilkCodec_PayloadContents(p.data(), static_cast<int32_t>(p.size()), &toc);
    EXPECT_EQ(toc.frameCount, 3);
    EXPECT_EQ(toc.codingRateKhz, 16);
    Decoder dec(16000);
    std::vector<int16_t> out;
    // The same payload is passed three times, and the decoder gives one frame per call.
    // framesPending is 1 while frames of the packet remain and 0 after the third.
    const int pending[3] = {1, 1, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(dec.Decode(p, out), 0);
        EXPECT_EQ(dec.control.framesPending, pending[i]);
    }
    EXPECT_EQ(dec.control.packetFrames, 3);
    // 960 is three frames of 320.
    EXPECT_EQ(out.size(), 960u);
}

void DamagedPayloads()
{
    std::mt19937 rng(9);
    int damaged = 0;
    for (int i = 0; i < 50; i++) {
        // Random payloads of 1 to 80 random bytes, seeded so results repeat.
        std::vector<uint8_t> p(1 + rng() % 80);
        for (auto &b : p)
            b = static_cast<uint8_t>(rng());
        SilkPayloadContents toc;
        SilkCodec_PayloadContents(p.data(), static_cast<int32_t>(p.size()), &toc);
        if (toc.damaged) {
            damaged++;
            // For a damaged payload, the sum of frame count, rate, redundancy kind and first
            // speech flag must be zero.
            EXPECT_EQ(toc.frameCount + toc.codingRateKhz + toc.redundancyKind + toc.speechFlags[0], 0);
        }
    }
    std::printf("[ figure ] %d of 50 random payloads reported damaged\n", damaged);
    EXPECT_GE(damaged, 25); // a stream with bytes left behind a last frame reads as redundancy
    SilkPayloadContents toc;
    // A null payload of length zero is reported damaged.
    SilkCodec_PayloadContents(nullptr, 0, &toc);
    EXPECT_EQ(toc.damaged, 1);
}

// A decoder set to 7999 Hz output is given a valid 16 kHz payload. It must return the bad-rate
// code, while the test expects count to read 320. The 77-filled output buffer must come back
// untouched.
void ApiRate7999()
{
    Encoder enc;
    enc.control = Control(16000, 20000, 0);
    std::vector<int16_t> x = Speech(16000, 0.1);
    std::vector<uint8_t> p;
    ASSERT_EQ(enc.Encode(x.data(), 320, p), 0);
    Decoder dec(7999);
    int16_t frame[960];
    std::fill(frame, frame + 960, int16_t(77));
    int16_t count = 0;
    EXPECT_EQ(SilkCodec_Decode(dec.memory.data(), &dec.control, 0, p.data(), static_cast<int32_t>(p.size()), frame,
                               &count), SILKCODEC_DEC_BAD_SAMPLE_RATE);
    EXPECT_EQ(count, 320);
    EXPECT_TRUE(std::all_of(frame, frame + 960, [](int16_t v) { return v == 77; }));
}

void ControlExamples()
{
    // The first 32 kbps frame at 16 kHz and complexity 2 derives the listed SNR, warping, path
    // count and shaping window. The test pins these values exactly.
    Encoder a;
    a.control = Control(16000, 32000, 2);
    std::vector<int16_t> x = Speech(16000, 0.1);
    std::vector<uint8_t> p;
    ASSERT_EQ(a.Encode(x.data(), 320, p), 0);
    EXPECT_NEAR(a.State()->snrDb, 25.6f, 1e-4);
    EXPECT_EQ(a.State()->warpingQ16, 15728);
    EXPECT_EQ(a.State()->paths, 4);
    EXPECT_EQ(a.State()->shapingWindow, 240);
    Encoder b;
    // At 9 kbps on 16 kHz input, the very first frame is coded at 8 kHz, and the table of contents
    // says so.
    b.control = Control(16000, 9000, 2);
    ASSERT_EQ(b.Encode(x.data(), 320, p), 0);
    EXPECT_EQ(b.State()->rateKhz, 8);
    SilkPayloadContents toc;
    SilkCodec_PayloadContents(p.data(), static_cast<int32_t>(p.size()), &toc);
    EXPECT_EQ(toc.codingRateKhz, 8);
}


// New settings (packet size, bit rate) given in the middle of a 60 ms packet wait for its end:
// the packet keeps its three frames, the next one takes them.
void SettingsWaitForThePacketEnd()
{
    // Starts a 60 ms packet at 30 kbps, then asks for 9 kbps and 20 ms packets after its first
    // frame.
    Encoder enc;
    enc.control = Control(16000, 30000, 1);
    enc.control.packetSamples = 960;
    std::vector<int16_t> x = Speech(16000, 0.2);
    std::vector<uint8_t> p;
    ASSERT_EQ(enc.Encode(x.data(), 320, p), 0);
    enc.control.targetBps = 9000;
    enc.control.packetSamples = 320;
    ASSERT_EQ(enc.Encode(&x[320], 320, p), 0);
    // The 60 ms packet is still open, so the second call returns nothing.
    EXPECT_TRUE(p.empty());
    ASSERT_EQ(enc.Encode(&x[640], 320, p), 0);
    SilkPayloadContents toc;
    SilkCodec_PayloadContents(p.data(), static_cast<int32_t>(p.size()), &toc);
    EXPECT_EQ(toc.frameCount, 3);
    // The packet stays at 16 kHz, whereas 9 kbps made a fresh encoder code at 8 kHz in
    // ControlExamples.
    EXPECT_EQ(toc.codingRateKhz, 16);
    ASSERT_EQ(enc.Encode(&x[960], 320, p), 0);
    SilkCodec_PayloadContents(p.data(), static_cast<int32_t>(p.size()), &toc);
    // The next call uses the new one-frame packet size.
    EXPECT_EQ(toc.frameCount, 1);
}

// The wide-band input detector: energy near 9 kHz for more than 7200 samples marks the input
// super-wide-band; a signal without it stays unmarked.
void WidebandDetector()
{
    // Seeded Gaussian noise with deviation 4000, clamped to stay within int16.
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0.0, 4000.0);
    for (bool loud : {true, false}) {
        Encoder enc;
        enc.control = Control(24000, 40000, 0);
        // Half a second at 24 kHz is 12000 samples, more than the 7200 the detector needs, encoded
        // as 25 frames of 480.
        std::vector<int16_t> x(24000 / 2);
        for (size_t i = 0; i < x.size(); i++)
            x[i] = static_cast<int16_t>(loud ? std::clamp(noise(rng), -30000.0, 30000.0)
                                             : 8000 * std::sin(2 * M_PI * 1000.0 * i / 24000));
        std::vector<uint8_t> p;
        for (size_t at = 0; at + 480 <= x.size(); at += 480)
            ASSERT_EQ(enc.Encode(&x[at], 480, p), 0);
        EXPECT_EQ(enc.State()->superWideband, loud ? 1 : 0);
        // In both cases the internal rate stays at 24 kHz.
        EXPECT_EQ(enc.State()->rateKhz, 24);
    }
}

// A frame handed to an encoder whose rate was never set up has no length the speech-activity
// detector takes: it is refused before any stage reads the activity.
void FrameOfAnEncoderNeverSetUpIsRefused()
{
    // No Encode call is made, so the control settings never reach the state before
    // SilkEncoder_Frame is called directly.
    Encoder enc;
    std::vector<int16_t> x(SILK_MAX_FRAME, 1000);
    uint8_t payload[SILK_RC_BUFFER_BYTES];
    int16_t bytes = static_cast<int16_t>(sizeof(payload));
    EXPECT_EQ(SilkEncoder_Frame(enc.State(), payload, &bytes, x.data()), SILKCODEC_ENC_BAD_SAMPLE_COUNT);
    // The refusal reports zero bytes and leaves the frame counter at zero. The detector counter is
    // expected at 15.
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(enc.State()->frameCounter, 0);
    EXPECT_EQ(enc.State()->vad.counter, 15);
}

// Eleven edge cases, each test named after its function.
INSTANTIATE_TEST_SUITE_P(EdgeCases, Interface,
                         testing::Values(InterfaceCase{"Input44k1At16kMax", Input44k1At16kMax},
                                         InterfaceCase{"RejectedSettings", RejectedSettings},
                                         InterfaceCase{"DtxRhythm", DtxRhythm},
                                         InterfaceCase{"PayloadSizes", PayloadSizes},
                                         InterfaceCase{"ThreeFramePayload", ThreeFramePayload},
                                         InterfaceCase{"DamagedPayloads", DamagedPayloads},
                                         InterfaceCase{"ApiRate7999", ApiRate7999},
                                         InterfaceCase{"ControlExamples", ControlExamples},
                                         InterfaceCase{"SettingsWaitForThePacketEnd", SettingsWaitForThePacketEnd},
                                         InterfaceCase{"WidebandDetector", WidebandDetector},
                                         InterfaceCase{"FrameOfAnEncoderNeverSetUpIsRefused",
                                                       FrameOfAnEncoderNeverSetUpIsRefused}),
                         [](const testing::TestParamInfo<InterfaceCase> &i) { return std::string(i.param.name); });

class MeanBitRate : public testing::TestWithParam<int32_t> {};

// Over 10 s of speech the active frames carry the target rate.
TEST_P(MeanBitRate, ActiveSpeechMeetsTheTarget)
{
    const int32_t target = GetParam();
    Encoder enc;
    enc.control = Control(16000, target, 2);
    // Ten seconds at 16 kHz gives 500 frames of 320 samples.
    std::vector<int16_t> x = Speech(16000, 10.0);
    size_t bytes = 0, all = 0;
    int active = 0, frames = 0;
    for (size_t at = 0; at + 320 <= x.size(); at += 320) {
        std::vector<uint8_t> p;
        ASSERT_EQ(enc.Encode(&x[at], 320, p), 0);
        SilkPayloadContents toc;
        SilkCodec_PayloadContents(p.data(), static_cast<int32_t>(p.size()), &toc);
        frames++;
        all += p.size();
        // Only frames flagged as speech count toward the rate checked against the target. The mean
        // over all frames is printed only.
        if (toc.speechFlags[0]) {
            active++;
            bytes += p.size();
        }
    }
    double activeBps = bytes * 8.0 / (active * 0.02), meanBps = all * 8.0 / (frames * 0.02);
    std::printf("[ figure ] target %d bps: %.0f bps over %d active frames (goal within 10 %%), %.0f bps over all %d\n",
                target, activeBps, active, meanBps, frames);
    // Allows 10 percent either way, e.g. 18000 to 22000 bps for a 20000 target.
    EXPECT_NEAR(activeBps, target, 0.1 * target);
}

INSTANTIATE_TEST_SUITE_P(Targets, MeanBitRate, testing::Values(20000, 36000));

// A target under the down threshold steps the internal rate down during silence: the transition
// starts once the deficit reaches its limit and the rate changes 128 frames later.
TEST(Bandwidth, StepsDownThroughTheTransition)
{
    Encoder enc;
    enc.control = Control(16000, 20000, 0);
    std::vector<int16_t> x = Silence(320 * 320);
    std::vector<uint8_t> p;
    // One frame at 20 kbps first, so the internal rate is known to start at 16 kHz.
    ASSERT_EQ(enc.Encode(x.data(), 320, p), 0);
    ASSERT_EQ(enc.State()->rateKhz, 16);
    enc.control.targetBps = 5000; // deficit 20 x 9000 per frame below 14000
    int started = -1, switched = -1;
    // Stops at the first frame coded at 12 kHz, or after 319 frames.
    for (int f = 1; f < 320 && switched < 0; f++) {
        ASSERT_EQ(enc.Encode(&x[static_cast<size_t>(f) * 320], 320, p), 0);
        if (started < 0 && enc.State()->transitionCounter > 0)
            started = f;
        if (enc.State()->rateKhz == 12)
            switched = f;
    }
    std::printf("[ figure ] transition started at frame %d, rate 12 kHz from frame %d\n", started, switched);
    // The test takes the limit as 30000000 and the deficit as 180000 per frame. Integer division
    // gives 166, so the transition counter is expected to become nonzero at frame 167.
    EXPECT_EQ(started, 1 + 30000000 / 180000);
    // The expected first 12 kHz frame is 167 + 127 = 294.
    EXPECT_EQ(switched - started, 127); // the transition's 128th frame is the first at the new rate
    SilkPayloadContents toc;
    // p holds the payload of the frame where the rate switched.
    SilkCodec_PayloadContents(p.data(), static_cast<int32_t>(p.size()), &toc);
    EXPECT_EQ(toc.codingRateKhz, 12);
}

// With FEC on and loss above 1 %, active packets carry the previous packet's redundant copy, and
// that copy, decoded on the decoder state from before the packet it repeats, gives the redundancy
// quantiser's reconstruction bit for bit.
TEST(Redundancy, ActivePacketsCarryTheirPredecessor)
{
    Encoder enc;
    enc.control = Control(16000, 20000, 2);
    enc.control.redundancyOn = 1;
    enc.control.expectedLossPercent = 5;
    std::vector<int16_t> x = Speech(16000, 2.0);
    Decoder dec(16000);
    std::vector<int16_t> out;
    std::vector<uint8_t> before;
    std::vector<int16_t> expected;
    int withRedundancy = 0, exact = 0, checked = 0;
    for (size_t at = 0; at + 320 <= x.size(); at += 320) {
        // Snapshot of the decoder state before this packet is decoded.
        std::vector<uint8_t> state = dec.memory;
        std::vector<uint8_t> p;
        ASSERT_EQ(enc.Encode(&x[at], 320, p), 0);
        SilkPayloadContents toc;
        SilkCodec_PayloadContents(p.data(), static_cast<int32_t>(p.size()), &toc);
        ASSERT_EQ(dec.Decode(p, out), 0);
        // Kind 1 marks a packet that carries a redundant copy. bytesLeft is what the decoder did
        // not read after the main frame, i.e. the copy at the payload's end.
        if (toc.redundancyKind == 1) {
            withRedundancy++;
            int32_t left = dec.State()->bytesLeft;
            ASSERT_GT(left, 0);
            // The copy repeats the previous frame, so it is decoded on a fresh decoder loaded with
            // the state from before that frame's packet.
            if (!before.empty()) {
                std::vector<uint8_t> copy(p.end() - left, p.end());
                std::vector<int16_t> ignored;
                Decoder side(16000);
                side.memory = before;
                ASSERT_EQ(side.Decode(copy, ignored), 0);
                checked++;
                // 640 bytes are the 320 samples saved from the redundancy quantiser after the
                // previous Encode call.
                exact += std::memcmp(side.State()->outputHistory, expected.data(), 640) == 0;
            }
        }
        // Keeps this packet's starting state and the redundancy reconstruction for the case where
        // the next packet carries a copy of this frame.
        before = state;
        expected.assign(enc.State()->redundancyQuantiser.outputHistory,
                        enc.State()->redundancyQuantiser.outputHistory + 320);
    }
    std::printf("[ figure ] %d packets with redundancy, %d of %d redundant copies bit-exact\n", withRedundancy, exact,
                checked);
    // Of 100 frames, more than 40 must carry redundancy, more than 30 copies must be checked, and
    // every checked copy must match.
    EXPECT_GT(withRedundancy, 40);
    EXPECT_GT(checked, 30);
    EXPECT_EQ(exact, checked);
}

} // namespace
