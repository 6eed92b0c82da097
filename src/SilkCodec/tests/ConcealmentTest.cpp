/*
 * Tests the decoder's packet-loss concealment. Three voiced frames fix a pitch lag and a limited
 * centre LTP tap, and a lost frame then drifts that lag. Ten losses after speech fade towards
 * comfort noise. The first good frame after a loss ramps up from the concealed level, and losses
 * before any good frame stay silent. Payloads come from the test PayloadWriter; most cases call
 * SilkDecoder_Frame directly, while the last goes through SilkCodec_Decode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "SilkCodec/SilkCodec.h"
#include "SilkCodec/SilkDecoder.h"
#include "SilkCodec/SilkFixed.h"
#include "SilkCodec/tests/PayloadWriter.h"

namespace {

using SilkCodecTest::RandomFrame;
using SilkCodecTest::RandomFrameOptions;
using SilkCodecTest::WriterFrame;
using SilkCodecTest::WritePayload;

std::unique_ptr<SilkDecoderState> NewDecoder()
{
    auto dec = std::make_unique<SilkDecoderState>();
    SilkDecoder_Init(dec.get());
    return dec;
}

// A null payload sets the lost flag (1) instead of reading bytes. Clearing framesDecoded first
// makes every payload count as the first frame of a fresh single-frame packet. The vector is cut
// to the count the frame step reports.
std::vector<int16_t> DecodeOrConceal(SilkDecoderState *dec, const std::vector<uint8_t> *payload)
{
    std::vector<int16_t> out(SILK_MAX_FRAME);
    int32_t count = 0, used = 0;
    dec->framesDecoded = 0;
    if (payload)
        SilkDecoder_Frame(dec, out.data(), &count, payload->data(), static_cast<int32_t>(payload->size()), 0, &used,
                          nullptr);
    else
        SilkDecoder_Frame(dec, out.data(), &count, nullptr, 0, 1, &used, nullptr);
    out.resize(count);
    return out;
}

// Mean square per sample, so frames of different lengths compare directly.
double Energy(const std::vector<int16_t> &x)
{
    double e = 0;
    for (int16_t s : x)
        e += static_cast<double>(s) * s;
    return e / x.size();
}

// A voiced frame with one periodicity codebook entry in every subframe.
WriterFrame VoicedFrame(std::mt19937 &rng, int periodicity, int ltpIndex, int lagIndex)
{
    RandomFrameOptions o;
    o.rateKhz = 16;
    o.signalType = SILK_VOICED;
    o.maxPulse = 6;
    WriterFrame frame = RandomFrame(rng, o);
    frame.indices.periodicity = periodicity;
    for (int k = 0; k < 4; k++)
        frame.indices.ltpIndex[k] = ltpIndex;
    frame.indices.lagIndex = lagIndex;
    frame.indices.contourIndex = 14; // no offset in the last subframe
    // A fixed gain index keeps the voiced frames at one level, whatever the random frame drew.
    frame.indices.gainIndex[0] = 40;
    return frame;
}

// minTap and maxTap bound the centre tap in Q14 after three good frames; equal bounds demand one
// exact value.
struct TapCase {
    const char *name;
    int periodicity;
    int ltpIndex;
    int minTap, maxTap;
};

class LostVoicedFrame : public testing::TestWithParam<TapCase> {};

TEST_P(LostVoicedFrame, ContinuesThePitchWithALimitedTapAndADriftingLag)
{
    const TapCase c = GetParam();
    std::mt19937 rng(3);
    auto dec = NewDecoder();
    const int lagIndex = 100; // lag 132 samples at 16 kHz
    for (int f = 0; f < 3; f++) {
        std::vector<uint8_t> p = WritePayload(16, {VoicedFrame(rng, c.periodicity, c.ltpIndex, lagIndex)});
        DecodeOrConceal(dec.get(), &p);
    }
    // Lag index 100 plus 2 × 16 for 16 kHz, and contour 14 adds nothing in the last subframe, so
    // the stored lag is 132; concealment keeps it in Q8.
    const int32_t lag = lagIndex + 32;
    EXPECT_EQ(dec->conceal.pitchLagQ8, lag << 8);
    // After the three frames only the centre of the five taps is non-zero, and it must lie within
    // the case's bounds.
    const int16_t centre = dec->conceal.ltpTapsQ14[2];
    EXPECT_GE(centre, c.minTap);
    EXPECT_LE(centre, c.maxTap);
    for (int j : {0, 1, 3, 4})
        EXPECT_EQ(dec->conceal.ltpTapsQ14[j], 0);

    // A single lost frame of four subframes, each stretching the lag by 655/65536.
    std::vector<int16_t> lost = DecodeOrConceal(dec.get(), nullptr);
    // Four subframes of 1 % drift each.
    const double expectedLag = lag * std::pow(1.0 + 655.0 / 65536.0, 4);
    // 132 × (1 + 655/65536)^4 is about 137.36 samples; the Q8 value must match within 0.1.
    EXPECT_NEAR(dec->conceal.pitchLagQ8 / 256.0, expectedLag, 0.1);
    EXPECT_GT(dec->prevLag, lag);
    EXPECT_GT(Energy(lost), 0.0);
    // 11469 and 15565 are 0.7 and 0.95 in Q14, the limits named in the cases below.
    std::printf("[ figure ] %s: centre tap %d (limits 11469..15565), lag %d -> %.2f after one lost frame\n",
                c.name, centre, lag, dec->conceal.pitchLagQ8 / 256.0);
}

// One case below the lower limit, one above the upper, one between them that must pass unchanged.
INSTANTIATE_TEST_SUITE_P(Taps, LostVoicedFrame,
                         testing::Values(
                             // Sum of taps 371 (0.02): raised to 0.7.
                             TapCase{"WeakTaps", 0, 1, 11400, 11469},
                             // Sum 18117 (1.1): lowered to 0.95.
                             TapCase{"StrongTaps", 2, 37, 15500, 15565},
                             // Sum 14359 (0.88): kept.
                             TapCase{"MiddleTaps", 1, 0, 14359, 14359}),
                         [](const testing::TestParamInfo<TapCase> &info) { return info.param.name; });

// Fifteen inactive unvoiced frames at gain index 25 build the comfort-noise model, then five
// active voiced frames at 45 are followed by ten losses.
TEST(Concealment, TenLossesFadeTowardsComfortNoise)
{
    std::mt19937 rng(8);
    auto dec = NewDecoder();
    for (int f = 0; f < 20; f++) {
        // Inactive frames teach the comfort-noise model; the last ones are voiced speech.
        RandomFrameOptions o;
        o.rateKhz = 16;
        o.signalType = f < 15 ? SILK_UNVOICED : SILK_VOICED;
        o.vadFlag = f < 15 ? 0 : 1;
        WriterFrame frame = RandomFrame(rng, o);
        frame.indices.gainIndex[0] = f < 15 ? 25 : 45;
        std::vector<uint8_t> p = WritePayload(16, {frame});
        DecodeOrConceal(dec.get(), &p);
    }
    std::vector<double> energies;
    for (int f = 0; f < 10; f++)
        energies.push_back(Energy(DecodeOrConceal(dec.get(), nullptr)));
    // The 1e-9 keeps log10 finite if a concealed frame were all zeros.
    const double first = 10 * std::log10(energies.front() + 1e-9);
    const double last = 10 * std::log10(energies.back() + 1e-9);
    std::printf("[ figure ] concealed frame energy %.1f dB first, %.1f dB after ten losses\n", first, last);
    // The tenth concealed frame must be more than 6 dB below the first.
    EXPECT_LT(last, first - 6.0);
    EXPECT_GT(energies.back(), 0.0); // comfort noise remains
    EXPECT_GT(dec->comfort.smoothGainQ16, 0);
}

TEST(Concealment, LouderGoodFrameRampsUpFromTheSquareRootRatio)
{
    auto dec = NewDecoder();
    // The state is set by hand to read as the first good frame after a loss, with no frames
    // decoded.
    dec->lossCount = 0;
    dec->conceal.lastFrameLost = 1;
    // Concealed frame: constant 100; good frame: constant 400 (16 times the energy).
    std::vector<int16_t> quiet(320, 100), loud(320, 400);
    int shift = 0;
    // The concealed frame's energy and its shift are what Smooth compares the good frame against.
    SilkFix_Energy(&dec->conceal.concealedEnergy, &shift, quiet.data(), 320);
    dec->conceal.concealedShift = shift;
    SilkConcealment_Smooth(dec.get(), loud.data(), 320);
    // Gain sqrt(1/16) = 0.25 at the start, then a linear ramp with an integer Q12 slope of
    // (4096 - 1024) / 320 = 9 per sample.
    EXPECT_NEAR(loud[0], 100, 2);
    // At sample 160 the gain is 1024 + 160 × 9 = 2464 in Q12, so 400 × 2464 / 4096 gives 240. At
    // sample 319 it is 3895, giving 380. The truncated slope of 9 never quite reaches unity gain.
    EXPECT_NEAR(loud[160], 400 * (1024 + 160 * 9) / 4096, 3);
    EXPECT_NEAR(loud[319], 400 * (1024 + 319 * 9) / 4096, 3);
    // The ramp must never step down anywhere in the frame.
    for (int i = 1; i < 320; i++)
        ASSERT_GE(loud[i], loud[i - 1]);
    // Smoothing clears the flag, so only one good frame per loss is ramped.
    EXPECT_EQ(dec->conceal.lastFrameLost, 0);
}

// This goes through the public entry point at a 24 kHz output rate, so each 20 ms call must return
// 480 samples.
TEST(Concealment, LossesBeforeAnyGoodFrameAreSilent)
{
    auto state = NewDecoder();
    SilkDecoderControl ctl{};
    ctl.apiRateHz = 24000;
    for (int f = 0; f < 5; f++) {
        int16_t out[960];
        int16_t count = 0;
        // A lost call with a null payload and zero length still succeeds.
        ASSERT_EQ(SilkCodec_Decode(state.get(), &ctl, 1, nullptr, 0, out, &count), 0);
        ASSERT_EQ(count, 480);
        for (int i = 0; i < count; i++)
            ASSERT_LE(std::abs(out[i]), 1) << "frame " << f; // the output high-pass adds its 1
    }
}

} // namespace
