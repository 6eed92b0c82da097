/*
 * Feeds synthetic DTMF signals aligned to 102-sample blocks to DtmfDetector and checks which
 * digits come out and when. MakeSignal builds each parameterised case from pieces of whole blocks,
 * so each Goertzel block holds a single piece and the debounce can be traced block by block. The
 * single tests pin the reporting sample, the emptying take, the 16-bit masking and the
 * energy-share check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NyDsp/DtmfDetector.h"
#include "NyDsp/tests/DtmfSignals.h"

namespace {

using NyDspTest::kBlock;

// One piece of a block-aligned signal: a digit (0: silence) for a number of 102-sample blocks.
struct Piece {
    char digit;
    int blocks;
};

struct SequenceCase {
    const char* name;
    bool special;
    std::vector<Piece> pieces;
    std::string expected;
};

// Every digit piece uses the same -12 dBm0 amplitude. Piece lengths are whole blocks.
std::vector<short> MakeSignal(const SequenceCase& c)
{
    std::vector<short> x;
    for (const Piece& p : c.pieces) {
        if (p.digit == 0)
            NyDspTest::AppendSilence(x, p.blocks * kBlock);
        else
            NyDspTest::AppendDigit(x, p.digit, c.special, NyDspTest::AmplitudeForDbm0(-12), p.blocks * kBlock);
    }
    return x;
}

// The same fixed values that the real-time and wave-file paths use.
NyDsp::DtmfDetectorProfile Profile(bool special)
{
    NyDsp::DtmfDetectorProfile profile;
    profile.twist = 8;
    profile.reverseTwist = 8;
    profile.threshold = -26;
    profile.special = special;
    profile.sampleRate = 8000;
    return profile;
}

class DtmfDetectorSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(DtmfDetectorSequenceTest, ReportsTheDebouncedDigits)
{
    NyDsp::DtmfDetector detector(Profile(GetParam().special));
    std::string found;
    for (short s : MakeSignal(GetParam())) {
        detector.PutSample(s);
        found += detector.TakeDetected();
    }
    EXPECT_EQ(found, GetParam().expected);
}

// In OneBlockIsNotEnough, a single '5' block is only a first hit and the next silent block
// replaces it, so nothing is reported. In OneSilentBlockDoesNot, one silent block leaves the
// current digit at '5', so the next '5' blocks match it and are not a new digit. In
// DigitFollowsDigit, two '6' blocks replace '5' without any silence.
INSTANTIATE_TEST_SUITE_P(
    Blocks, DtmfDetectorSequenceTest,
    ::testing::Values(
        SequenceCase{"OneBlockIsNotEnough", false, {{0, 2}, {'5', 1}, {0, 4}}, ""},
        SequenceCase{"HeldDigitOnce", false, {{'5', 20}, {0, 3}}, "5"},
        SequenceCase{"ThreeSilentBlocksSeparate", false, {{'5', 6}, {0, 3}, {'5', 6}, {0, 3}}, "55"},
        SequenceCase{"OneSilentBlockDoesNot", false, {{'5', 6}, {0, 1}, {'5', 6}, {0, 3}}, "5"},
        SequenceCase{"DigitFollowsDigit", false, {{'5', 6}, {'6', 6}, {0, 3}}, "56"},
        SequenceCase{"StandardZero", false, {{'0', 4}, {0, 3}}, "0"},
        SequenceCase{"AllStandard", false,
                     {{'1', 3}, {0, 3}, {'2', 3}, {0, 3}, {'3', 3}, {0, 3}, {'A', 3}, {0, 3}, {'4', 3}, {0, 3},
                      {'5', 3}, {0, 3}, {'6', 3}, {0, 3}, {'B', 3}, {0, 3}, {'7', 3}, {0, 3}, {'8', 3}, {0, 3},
                      {'9', 3}, {0, 3}, {'C', 3}, {0, 3}, {'*', 3}, {0, 3}, {'0', 3}, {0, 3}, {'#', 3}, {0, 3},
                      {'D', 3}, {0, 3}},
                     "123A456B789C*0#D"},
        SequenceCase{"SpecialOne", true, {{'1', 4}, {0, 3}}, "1"},
        SequenceCase{"SpecialD", true, {{'D', 4}, {0, 3}}, "D"}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST(DtmfDetector, AHeldDigitIsReportedAtTheEndOfItsSecondBlock)
{
    NyDsp::DtmfDetector detector(Profile(false));
    std::vector<short> x;
    // Thirty blocks at -20 dBm0, quieter than the sequence cases.
    NyDspTest::AppendDigit(x, '9', false, NyDspTest::AmplitudeForDbm0(-20), 30 * kBlock);
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < x.size(); ++i) {
        detector.PutSample(x[i]);
        if (!detector.TakeDetected().empty())
            at.push_back(i);
    }
    // Reported once, at sample 2 × 102 − 1 = 203, the last sample of the second block. The other
    // 28 blocks match the current digit and report nothing.
    EXPECT_EQ(at, std::vector<std::size_t>{2 * kBlock - 1});
}

TEST(DtmfDetector, ASecondTakeIsEmpty)
{
    NyDsp::DtmfDetector detector(Profile(false));
    std::vector<short> x;
    // Three blocks are enough for one report.
    NyDspTest::AppendDigit(x, '#', false, NyDspTest::AmplitudeForDbm0(-10), 3 * kBlock);
    for (short s : x)
        detector.PutSample(s);
    EXPECT_EQ(detector.TakeDetected(), "#");
    // The first take emptied the detected digits.
    EXPECT_EQ(detector.TakeDetected(), "");
}

TEST(DtmfDetector, OnlyTheLow16BitsOfASampleCount)
{
    NyDsp::DtmfDetector detector(Profile(false));
    std::vector<short> x;
    NyDspTest::AppendDigit(x, '2', false, NyDspTest::AmplitudeForDbm0(-10), 3 * kBlock);
    for (short s : x)
        detector.PutSample(static_cast<int>(s) + 0x70000);
    EXPECT_EQ(detector.TakeDetected(), "2");
}

// A tone pair that carries only part of the block's energy is not a digit: a third strong partial
// or broadband noise at the tones' level stops it.
TEST(DtmfDetector, TonesAmongOtherStrongContentAreNoDigit)
{
    const double a = NyDspTest::AmplitudeForDbm0(-12);
    std::vector<short> withPartial;
    for (int i = 0; i < 20 * kBlock; ++i) {
        const double t = static_cast<double>(i) / NyDspTest::kRate;
        // 770 Hz and 1336 Hz are the standard tones of '5'. With four equal sines, the pair holds
        // only about half of the block's power, far below the share DecideBlock requires.
        const double v = a * (std::sin(2 * M_PI * 770 * t) + std::sin(2 * M_PI * 1336 * t) +
                              std::sin(2 * M_PI * 400 * t) + std::sin(2 * M_PI * 2400 * t));
        withPartial.push_back(static_cast<short>(v));
    }
    std::vector<short> clean;
    NyDspTest::AppendDigit(clean, '5', false, a, 20 * kBlock);

    NyDsp::DtmfDetector detector(Profile(false));
    for (short s : withPartial)
        detector.PutSample(s);
    EXPECT_EQ(detector.TakeDetected(), "");
    // The same detector afterwards still finds '5', so the rejected signal left no state that
    // blocks detection.
    for (short s : clean)
        detector.PutSample(s);
    EXPECT_EQ(detector.TakeDetected(), "5");
}

TEST(DtmfDetector, PossibleSymbols)
{
    // The symbol order here differs from the key order in kDtmfDigitMap.
    EXPECT_EQ(NyDsp::DtmfDetector::PossibleSymbols(), "0123456789*#ABCD");
}

}  // namespace
