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

struct Encoder {
    std::vector<uint8_t> memory;
    SilkEncoderControl control{};
    Encoder()
    {
        int32_t size = 0;
        SilkCodec_EncoderStateSize(&size);
        memory.assign(static_cast<size_t>(size), 0xA5);
        SilkEncoderControl out{};
        EXPECT_EQ(SilkCodec_EncoderInit(memory.data(), &out), 0);
    }
    SilkEncoderState *State() { return reinterpret_cast<SilkEncoderState *>(memory.data()); }
    int32_t Encode(const int16_t *x, int32_t count, std::vector<uint8_t> &payload, int16_t capacity = 1250)
    {
        payload.resize(static_cast<size_t>(capacity));
        int16_t bytes = capacity;
        int32_t r = SilkCodec_Encode(memory.data(), &control, x, count, payload.data(), &bytes);
        payload.resize(static_cast<size_t>(bytes));
        return r;
    }
};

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
    double best = -100;
    for (size_t d = 0; d <= static_cast<size_t>(rate / 100); d++) {
        double s = 0, e = 0;
        for (size_t i = skip; i < a.size() && i + d < b.size(); i++) {
            s += double(a[i]) * a[i];
            e += (double(a[i]) - b[i + d]) * (double(a[i]) - b[i + d]);
        }
        best = std::max(best, 10 * std::log10(s / (e + 1)));
    }
    return best;
}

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
    const int32_t rate = c.rateKhz * 1000, n = rate / 50;
    std::vector<int16_t> x = Speech(rate, 1.2);
    Encoder enc;
    enc.control = Control(rate, 40000, c.complexity);
    Decoder dec(rate);
    int frames = 0, exact = 0, tocOk = 0, voiced = 0;
    size_t bytes = 0;
    std::vector<int16_t> out;
    for (size_t at = 0; at + n <= x.size(); at += n) {
        std::vector<uint8_t> payload;
        ASSERT_EQ(enc.Encode(&x[at], n, payload), 0);
        ASSERT_GT(payload.size(), 0u);
        ASSERT_EQ(enc.State()->rateKhz, c.rateKhz);
        ASSERT_EQ(dec.Decode(payload, out), 0);
        frames++;
        bytes += payload.size();
        exact += std::memcmp(enc.State()->quantiser.outputHistory, dec.State()->outputHistory,
                             sizeof(int16_t) * n) == 0;
        SilkPayloadContents toc;
        SilkCodec_PayloadContents(payload.data(), static_cast<int32_t>(payload.size()), &toc);
        tocOk += toc.damaged == 0 && toc.frameCount == 1 && toc.codingRateKhz == c.rateKhz &&
                 toc.speechFlags[0] == dec.State()->vadFlag && toc.signalKinds[0] == dec.State()->prevSignalType;
        voiced += toc.signalKinds[0] == SILK_VOICED;
    }
    double snr = SnrDb(x, out, static_cast<size_t>(n) * 3, rate);
    std::printf("[ figure ] %d kHz complexity %d: %d of %d frames bit-exact, %d voiced, SNR %.1f dB, %.0f bps\n",
                c.rateKhz, c.complexity, exact, frames, voiced, snr, bytes * 8.0 / (frames * 0.02));
    EXPECT_EQ(exact, frames);
    EXPECT_EQ(tocOk, frames);
    EXPECT_GT(voiced, frames / 4);
}

INSTANTIATE_TEST_SUITE_P(Rates, EncoderDecoderAgree,
                         testing::Values(AgreeCase{8, 0}, AgreeCase{8, 1}, AgreeCase{8, 2}, AgreeCase{12, 0},
                                         AgreeCase{12, 1}, AgreeCase{12, 2}, AgreeCase{16, 0}, AgreeCase{16, 1},
                                         AgreeCase{16, 2}, AgreeCase{24, 0}, AgreeCase{24, 1}, AgreeCase{24, 2}),
                         [](const testing::TestParamInfo<AgreeCase> &i) {
                             return std::to_string(i.param.rateKhz) + "kHzComplexity" +
                                    std::to_string(i.param.complexity);
                         });

} // namespace
