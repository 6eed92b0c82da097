/*
 * Tests the DTMF generator and the line-frequency tone generator it is built from. A local profile
 * helper fixes the timing at 180 ms of tone and 40 ms of pause. At 8000 samples per second that is
 * 1440 + 320 = 1760 samples per digit, the figure most expectations use. Drain pulls samples until
 * SamplesLeft reaches zero. It therefore sees the whole queue in the same order NextSample hands
 * it out. Exact sample values pin the table lookup and rounding, while ToneShare checks only the
 * power split between the two tones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NyDsp/DtmfGenerator.h"
#include "NyDsp/FreqGenerator.h"
#include "NyDsp/tests/DtmfSignals.h"

namespace {

NyDsp::DtmfGeneratorProfile Profile(int power = -28, bool special = false)
{
    NyDsp::DtmfGeneratorProfile profile;
    profile.power = power;
    profile.toneMs = 180;
    profile.pauseMs = 40;
    profile.special = special;
    return profile;
}

// Calls NextSample exactly SamplesLeft times, so the vector's size must equal the count reported
// before draining.
std::vector<short> Drain(NyDsp::DtmfGenerator& generator)
{
    std::vector<short> out;
    while (generator.SamplesLeft() > 0)
        out.push_back(static_cast<short>(generator.NextSample()));
    return out;
}

TEST(DtmfGenerator, OneDigitIsToneThenPause)
{
    NyDsp::DtmfGenerator generator(Profile());
    generator.Add("1");
    EXPECT_EQ(generator.SamplesLeft(), 1760);
    const std::vector<short> x = Drain(generator);
    ASSERT_EQ(x.size(), 1760u);
    // 697 Hz and 1209 Hz tables of amplitude 908.02, both from phase 0.
    EXPECT_EQ(std::vector<short>(x.begin(), x.begin() + 6), (std::vector<short>{0, 1211, 1663, 1168, 184, -550}));
    // Samples up to 1439 lie in the tone part; from 1440 to 1759 every sample must be zero.
    EXPECT_EQ(x[1000], 1284);
    EXPECT_EQ(x[1439], 826);
    // The peaks stay near the sum of the two table amplitudes, so neither tone is scaled on its
    // own.
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), 1813);
    EXPECT_EQ(*std::min_element(x.begin(), x.end()), -1810);
    EXPECT_TRUE(std::all_of(x.begin() + 1440, x.end(), [](short s) { return s == 0; }));
    EXPECT_EQ(generator.SamplesLeft(), 0);
}

TEST(DtmfGenerator, EachDigitStartsAtPhaseZero)
{
    NyDsp::DtmfGenerator generator(Profile());
    // The second digit starts at sample 1760, where its first value must be 0 like the first
    // digit's.
    generator.Add("1#");
    EXPECT_EQ(generator.SamplesLeft(), 3520);
    const std::vector<short> x = Drain(generator);
    ASSERT_EQ(x.size(), 3520u);
    // 941 Hz and 1477 Hz.
    EXPECT_EQ(std::vector<short>(x.begin() + 1760, x.begin() + 1765), (std::vector<short>{0, 1443, 1568, 417, -739}));
}

struct ToneCase {
    char digit;
    bool special;
    double row, col;
};

class DtmfGeneratorToneTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(DtmfGeneratorToneTest, TheDigitsTwoTonesCarryItsPower)
{
    const ToneCase& c = GetParam();
    NyDsp::DtmfGenerator generator(Profile(-20, c.special));
    generator.Add(std::string(1, c.digit));
    const std::vector<short> x = Drain(generator);
    // The share is measured over the tone part only (samples 0 to 1439); the pause would only add
    // zeros.
    const double row = NyDspTest::ToneShare(x, 0, 1440, c.row);
    const double col = NyDspTest::ToneShare(x, 0, 1440, c.col);
    // Two equal tones each hold about half the signal's power; a 0.02 tolerance covers DFT
    // leakage.
    EXPECT_NEAR(row, 0.5, 0.02);
    EXPECT_NEAR(col, 0.5, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Digits, DtmfGeneratorToneTest,
                         ::testing::Values(ToneCase{'1', false, 697, 1209}, ToneCase{'0', false, 941, 1336},
                                           ToneCase{'C', false, 852, 1633}, ToneCase{'D', true, 2154, 2891},
                                           ToneCase{'1', true, 1721, 2301}, ToneCase{'8', true, 2047, 2467}));

TEST(DtmfGenerator, PowerTenIsClampedBelowFullScale)
{
    NyDsp::DtmfGenerator generator(Profile(10));
    generator.Add("1");
    const std::vector<short> x = Drain(generator);
    // Power 10 is the highest valid level, and its peaks of ±32256 stay inside the 16-bit range.
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), 32256);
    EXPECT_EQ(*std::min_element(x.begin(), x.end()), -32256);
}

TEST(DtmfGenerator, DigitsQueueBehindThoseStillPlaying)
{
    NyDsp::DtmfGenerator generator(Profile());
    generator.Add("5");
    for (int i = 0; i < 100; ++i)
        generator.NextSample();
    generator.Add("6");
    // 100 samples of the first digit are gone, so 3520 - 100 = 3420 remain once the second digit
    // is queued behind it.
    EXPECT_EQ(generator.SamplesLeft(), 2 * 1760 - 100);
}

TEST(DtmfGenerator, AStringWithAnyOtherCharacterIsRefusedWhole)
{
    NyDsp::DtmfGenerator generator(Profile());
    generator.Add("12");
    // Each bad string mixes valid and invalid characters: a letter outside A to D, lower case, a
    // space, an embedded NUL kept by the explicit length 2, and a 0xFF byte after a valid '#'.
    const std::vector<std::string> bads{"3x4", "a", " 1", std::string("5\0", 2), "E", "#\xff"};
    for (const std::string& bad : bads) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(generator.Add(bad), NyDsp::BadDtmfDigits);
        // The two digits queued before the bad strings must be untouched, so nothing of a refused
        // string is queued.
        EXPECT_EQ(generator.SamplesLeft(), 2 * 1760);
    }
    // An empty string is accepted and adds no samples.
    generator.Add("");
    EXPECT_EQ(generator.SamplesLeft(), 2 * 1760);
}

// A long string waits as characters: its digits are not built before they play.
TEST(DtmfGenerator, SixteenMebibytesOfDigitsQueueWithoutAllocatingPerDigit)
{
    const std::size_t count = 16u << 20;
    NyDsp::DtmfGenerator generator(Profile());
    generator.Add(std::string(count, '9'));
    // 16777216 × 1760 = 29527900160 samples, beyond 32-bit range, so the count is compared as a
    // 64-bit value.
    EXPECT_EQ(generator.SamplesLeft(), static_cast<std::int64_t>(count) * 1760);
    // Crosses two digit boundaries, so the queue must start building the third digit from the
    // waiting characters.
    for (int i = 0; i < 1760 * 2 + 5; ++i)
        generator.NextSample();
    EXPECT_EQ(generator.SamplesLeft(), static_cast<std::int64_t>(count) * 1760 - (1760 * 2 + 5));
}

struct ProfileCase {
    int toneMs, pauseMs, power;
    bool valid;
};

class DtmfGeneratorProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(DtmfGeneratorProfileTest, StrictLimits)
{
    NyDsp::DtmfGeneratorProfile profile;
    profile.toneMs = GetParam().toneMs;
    profile.pauseMs = GetParam().pauseMs;
    profile.power = GetParam().power;
    // The expected results put the limits at a tone longer than 70 ms, a pause longer than 25 ms
    // and a power of at most 10.
    EXPECT_EQ(profile.IsValid(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Limits, DtmfGeneratorProfileTest,
                         ::testing::Values(ProfileCase{70, 40, -28, false}, ProfileCase{71, 40, -28, true},
                                           ProfileCase{180, 25, -28, false}, ProfileCase{180, 26, -28, true},
                                           ProfileCase{180, 40, 10, true}, ProfileCase{180, 40, 11, false}));

TEST(LineFreqGenerator, StepsAndAmplitude)
{
    // 697 Hz steps 44 + 39845/65536 entries: the second value is entry 45 (fraction above one half).
    NyDsp::LineFreqGenerator tone(697, -28, 512);
    EXPECT_EQ(tone.NextValue(), 0);
    const int second = tone.NextValue();
    // 3000 × 512 / 8000 = 192, so the phase never carries a fraction and each value is an exact
    // table entry.
    NyDsp::LineFreqGenerator full(3000, 0, 512);  // exactly 192 entries per sample
    std::vector<int> values;
    for (int i = 0; i < 9; ++i)
        values.push_back(full.NextValue());
    EXPECT_EQ(second, 476);
    // 3000 Hz at 8000 Hz: entries 0, 192, 384, 64, ... of the 0 dB table (amplitude 22808.4).
    EXPECT_EQ(values, (std::vector<int>{0, 16128, -22808, 16127, 0, -16128, 22808, -16127, 0}));
}

TEST(LineFreqGenerator, AFractionOfExactlyOneHalfTakesTheLowerEntry)
{
    // After 32768 steps of 697 Hz the phase is 466 + 0x8000/65536 entries.
    NyDsp::LineFreqGenerator tone(697, -28, 512);
    for (int i = 0; i < 32768; ++i)
        tone.NextValue();
    EXPECT_EQ(tone.NextValue(), -485);  // entry 466, not entry 467 (-476)
}

}  // namespace
