/*
 * Tests the fixed-point DTMF receiver in span_dtmf. The receiver works on blocks of 102 samples at
 * 8000 Hz. Each test fills a state's frequency table before dtmf_rx_init and then sets twist and
 * threshold with dtmf_rx_set_params. Decoded digits either wait in digit_buffer or go to an
 * on_digits callback at the next dtmf_rx call. The cases cover the Goertzel coefficients, the
 * decibel-to-limit conversion, buffering without a callback, blocks split across calls and the
 * 128-digit limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NyDsp/span_dtmf.h"
#include "NyDsp/tests/DtmfSignals.h"

namespace {

using NyDsp::dtmf_rx_state_t;

struct CoeffCase {
    float freq;
    int16_t coeff;
};

class GoertzelCoeffTest : public ::testing::TestWithParam<CoeffCase> {};

TEST_P(GoertzelCoeffTest, MatchesTheReceiversFixedPointValue)
{
    const NyDsp::GoertzelDescriptor d = NyDsp::MakeGoertzelDescriptor(GetParam().freq, 102, 8000);
    // The expected values match cos(2πf/8000) × 32768; e.g. 2000 Hz gives cos(π/2) = 0.
    EXPECT_EQ(d.coeff, GetParam().coeff);
    EXPECT_EQ(d.block_length, 102);
}

INSTANTIATE_TEST_SUITE_P(At8000Hz, GoertzelCoeffTest,
                         ::testing::Values(CoeffCase{697.0f, 27977}, CoeffCase{1633.0f, 9314}, CoeffCase{2000.0f, 0}));

void FillStandardTable(dtmf_rx_state_t& s)
{
    // The table must be set before dtmf_rx_init, which takes the frequencies from it.
    s.table.cols = {1209, 1336, 1477, 1633};
    s.table.rows = {697, 770, 852, 941};
}

struct ParamsCase {
    int twist, reverseTwist, threshold;
    int64_t twistLimit, reverseTwistLimit;
    int32_t thresholdValue;
};

class SetParamsTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(SetParamsTest, ConvertsDecibelsToFixedPointLimits)
{
    const ParamsCase& c = GetParam();
    dtmf_rx_state_t s{};
    FillStandardTable(s);
    NyDsp::dtmf_rx_init(&s, nullptr, nullptr, 8000);
    NyDsp::dtmf_rx_set_params(&s, c.twist, c.reverseTwist, c.threshold);
    // The twist limits match 10^(dB/10) × 1024: 8 dB gives 6461 and 4 dB gives 2572.
    EXPECT_EQ(s.twist_limit, c.twistLimit);
    EXPECT_EQ(s.reverse_twist_limit, c.reverseTwistLimit);
    EXPECT_EQ(s.threshold, c.thresholdValue);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SetParamsTest,
                         ::testing::Values(ParamsCase{8, 8, -26, 6461, 6461, 82516},
                                           ParamsCase{4, 8, -26, 2572, 6461, 82516},
                                           // Negative twists and -99 dB keep the initial limits.
                                           ParamsCase{-1, -1, -99, 6460, 2572, 10438}));

struct Collected {
    std::string digits;
    int calls = 0;
};

void Collect(void* user, const char* digits, int count)
{
    auto* c = static_cast<Collected*>(user);
    c->digits.append(digits, static_cast<std::size_t>(count));
    ++c->calls;
}

TEST(SpanDtmf, DigitsWaitInTheBufferWithoutACallbackAndAZeroLengthCallHandsNothingOut)
{
    dtmf_rx_state_t s{};
    FillStandardTable(s);
    NyDsp::dtmf_rx_init(&s, nullptr, nullptr, 8000);
    NyDsp::dtmf_rx_set_params(&s, 8, 8, -26);
    std::vector<short> x;
    NyDspTest::AppendDigit(x, '7', false, NyDspTest::AmplitudeForDbm0(-10), 5 * NyDspTest::kBlock);
    // No callback is set, so the one digit stays in digit_buffer and digit_count.
    NyDsp::dtmf_rx(&s, x.data(), static_cast<int>(x.size()));
    EXPECT_EQ(s.digit_count, 1);
    EXPECT_STREQ(s.digit_buffer, "7");

    Collected c;
    s.on_digits = &Collect;
    s.on_digits_user = &c;
    // A call with no samples must not hand out the buffered digit.
    NyDsp::dtmf_rx(&s, x.data(), 0);
    EXPECT_EQ(c.calls, 0);
    const short one = 0;
    // One sample is enough for the buffered "7" to reach the new callback, which empties the
    // buffer.
    NyDsp::dtmf_rx(&s, &one, 1);
    EXPECT_EQ(c.digits, "7");
    EXPECT_EQ(s.digit_count, 0);
}

TEST(SpanDtmf, ABlockMaySpanCallsOfAnyLength)
{
    std::vector<short> x;
    for (char digit : std::string("19*D")) {
        // 37 extra samples make tone lengths that are not a whole number of blocks, so tone edges
        // fall inside blocks.
        NyDspTest::AppendDigit(x, digit, false, NyDspTest::AmplitudeForDbm0(-15), 4 * NyDspTest::kBlock + 37);
        NyDspTest::AppendSilence(x, 4 * NyDspTest::kBlock);
    }
    // Chunk sizes run from single samples to the whole signal in one call; each size starts from a
    // fresh state.
    for (int chunk : {1, 7, 102, 250, static_cast<int>(x.size())}) {
        SCOPED_TRACE(chunk);
        dtmf_rx_state_t s{};
        FillStandardTable(s);
        Collected c;
        NyDsp::dtmf_rx_init(&s, &Collect, &c, 8000);
        NyDsp::dtmf_rx_set_params(&s, 8, 8, -26);
        for (std::size_t at = 0; at < x.size(); at += static_cast<std::size_t>(chunk)) {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), x.size() - at));
            NyDsp::dtmf_rx(&s, x.data() + at, n);
        }
        EXPECT_EQ(c.digits, "19*D");
    }
}

TEST(SpanDtmf, MoreThan128DigitsInOneCallAreCountedAsDropped)
{
    dtmf_rx_state_t s{};
    FillStandardTable(s);
    NyDsp::dtmf_rx_init(&s, nullptr, nullptr, 8000);
    NyDsp::dtmf_rx_set_params(&s, 8, 8, -26);
    std::vector<short> x;
    for (int i = 0; i < 130; ++i) {
        // Alternating digits keep each tone different from the previous one, so every tone should
        // be counted as a digit.
        NyDspTest::AppendDigit(x, i % 2 ? '3' : '8', false, NyDspTest::AmplitudeForDbm0(-10), 3 * NyDspTest::kBlock);
        NyDspTest::AppendSilence(x, 3 * NyDspTest::kBlock);
    }
    NyDsp::dtmf_rx(&s, x.data(), static_cast<int>(x.size()));
    EXPECT_EQ(s.digit_count, 128);
    EXPECT_EQ(s.dropped_digits, 2);
    // The buffer holds 128 digits, followed by a terminating zero; the two extra digits count as
    // dropped.
    EXPECT_EQ(s.digit_buffer[128], 0);
}

}  // namespace
