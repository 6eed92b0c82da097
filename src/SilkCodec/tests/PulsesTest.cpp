/*
 * Tests the pulse coder by encoding excitation pulses with a range encoder, closing the stream,
 * and decoding it back. Parameterised cases cover frame lengths, signal and offset types,
 * magnitudes and densities. Three more tests read the stream symbol by symbol: a silent frame, a
 * block that needs extra bit planes, and a hand-built stream with too many planes, which the
 * decoder must flag.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "SilkCodec/SilkPulses.h"
#include "SilkCodec/SilkTables.h"

namespace {

// The used length is read before SilkRangeEncoder_Close, and that many bytes of rc.buffer are
// returned as the stream.
std::vector<uint8_t> Close(SilkRangeCoder &rc)
{
    int32_t bytes = 0;
    SilkRangeCoder_UsedLength(&rc, &bytes);
    SilkRangeEncoder_Close(&rc);
    return std::vector<uint8_t>(rc.buffer, rc.buffer + bytes);
}

struct PulseCase {
    const char *name;
    int32_t frameLength;
    int32_t signalType;
    int32_t offsetType;
    int maxMagnitude;
    int density; // percent of nonzero pulses
};

class PulsesRoundTrip : public testing::TestWithParam<PulseCase> {};

TEST_P(PulsesRoundTrip, DecodeGivesThePulsesBack)
{
    const PulseCase c = GetParam();
    // The seed depends on the parameter, so each case draws its own reproducible pulses.
    std::mt19937 rng(c.frameLength * 7 + c.maxMagnitude);
    for (int trial = 0; trial < 10; trial++) {
        std::vector<int8_t> pulses(c.frameLength, 0);
        for (auto &p : pulses) {
            if (std::uniform_int_distribution<int>(0, 99)(rng) < c.density)
                p = static_cast<int8_t>(std::uniform_int_distribution<int>(-c.maxMagnitude, c.maxMagnitude)(rng));
        }
        SilkRangeCoder enc;
        SilkRangeEncoder_Start(&enc);
        SilkPulses_Encode(&enc, pulses.data(), c.signalType, c.offsetType, c.frameLength);
        ASSERT_EQ(enc.error, 0);
        std::vector<uint8_t> bytes = Close(enc);

        SilkRangeCoder dec;
        SilkRangeDecoder_Start(&dec, bytes.data(), static_cast<int32_t>(bytes.size()));
        // got starts at 99, so any sample the decoder fails to write shows up as a mismatch.
        std::vector<int32_t> got(c.frameLength, 99);
        int32_t level = -1;
        SilkPulses_Decode(got.data(), &level, &dec, c.signalType, c.offsetType, c.frameLength);
        ASSERT_EQ(dec.error, 0);
        for (int32_t i = 0; i < c.frameLength; i++)
            ASSERT_EQ(got[i], pulses[i]) << "sample " << i;
        // The decoder must also accept the stream's end, with no error after the last symbol.
        SilkRangeDecoder_CheckPadding(&dec);
        EXPECT_EQ(dec.error, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, PulsesRoundTrip,
                         testing::Values(PulseCase{"Sparse8k", 160, 1, 0, 3, 10},
                                         PulseCase{"Dense12kVoiced", 240, 0, 1, 5, 60},
                                         PulseCase{"Loud16k", 320, 0, 0, 127, 80},
                                         PulseCase{"Mixed24k", 480, 1, 1, 40, 30}),
                         [](const testing::TestParamInfo<PulseCase> &info) { return info.param.name; });

TEST(Pulses, SilentFrameCodesItsRateLevelAndTenZeroCountsOnly)
{
    // The test reads 160 samples as ten count symbols, one per block of 16. The rate level is read
    // with the table for signal type 1.
    std::vector<int8_t> pulses(160, 0);
    SilkRangeCoder enc;
    SilkRangeEncoder_Start(&enc);
    SilkPulses_Encode(&enc, pulses.data(), 1, 0, 160);
    std::vector<uint8_t> bytes = Close(enc);

    SilkRangeCoder dec;
    SilkRangeDecoder_Start(&dec, bytes.data(), static_cast<int32_t>(bytes.size()));
    int32_t level = -1;
    SilkRangeDecoder_GetSymbol(&level, &dec, SilkTable_RateLevelCdf[1], 4);
    for (int b = 0; b < 10; b++) {
        int32_t count = -1;
        SilkRangeDecoder_GetSymbol(&count, &dec, SilkTable_PulseCountCdf[level], 6);
        EXPECT_EQ(count, 0);
    }
    // Nothing follows: the stream ends exactly there.
    int32_t used = 0;
    SilkRangeCoder_UsedLength(&dec, &used);
    EXPECT_EQ(used, static_cast<int32_t>(bytes.size()));
    SilkRangeDecoder_CheckPadding(&dec);
    EXPECT_EQ(dec.error, 0);
}

TEST(Pulses, BlockOfSixteen19sCarriesFourPlanesAndCount16)
{
    std::vector<int8_t> pulses(160, 0);
    // Sixteen pulses of 19 sum to 304. Each shift by one plane halves it, and after four planes 19
    // >> 4 = 1 per pulse gives a count of 16, leaving 19 & 15 = 3 per pulse as low bits.
    for (int i = 0; i < 16; i++)
        pulses[i] = 19;
    SilkRangeCoder enc;
    SilkRangeEncoder_Start(&enc);
    SilkPulses_Encode(&enc, pulses.data(), 0, 1, 160);
    std::vector<uint8_t> bytes = Close(enc);

    SilkRangeCoder dec;
    SilkRangeDecoder_Start(&dec, bytes.data(), static_cast<int32_t>(bytes.size()));
    int32_t level = -1, symbol = -1;
    // The first count symbol uses the table of the decoded rate level; symbol 19 in it announces
    // one more bit plane.
    SilkRangeDecoder_GetSymbol(&level, &dec, SilkTable_RateLevelCdf[0], 4);
    SilkRangeDecoder_GetSymbol(&symbol, &dec, SilkTable_PulseCountCdf[level], 6);
    EXPECT_EQ(symbol, 19);
    for (int plane = 0; plane < 3; plane++) {
        // Each further plane announcement is read with table 9, not the rate-level table.
        SilkRangeDecoder_GetSymbol(&symbol, &dec, SilkTable_PulseCountCdf[9], 6);
        EXPECT_EQ(symbol, 19);
    }
    SilkRangeDecoder_GetSymbol(&symbol, &dec, SilkTable_PulseCountCdf[9], 6);
    EXPECT_EQ(symbol, 16);
    for (int b = 1; b < 10; b++) {
        SilkRangeDecoder_GetSymbol(&symbol, &dec, SilkTable_PulseCountCdf[level], 6);
        EXPECT_EQ(symbol, 0);
    }
    // The whole decoder reads the block back with its 4 x 16 low bits.
    SilkRangeDecoder_Start(&dec, bytes.data(), static_cast<int32_t>(bytes.size()));
    std::vector<int32_t> got(160, 0);
    SilkPulses_Decode(got.data(), &level, &dec, 0, 1, 160);
    for (int i = 0; i < 160; i++)
        EXPECT_EQ(got[i], pulses[i]);
    EXPECT_EQ(dec.error, 0);
}

// A damaged stream may announce endless bit planes; past 10 the frame counts as damaged.
TEST(Pulses, MoreThanTenBitPlanesMarkTheStreamDamaged)
{
    // Each stream holds planes announcements of 19 followed by a count of 1 in the first block,
    // then nine zero counts. Only 11 and 40 exceed SILK_MAX_BIT_PLANES, according to the test's
    // header comment.
    for (int planes : {10, 11, 40}) {
        SilkRangeCoder enc;
        SilkRangeEncoder_Start(&enc);
        SilkRangeEncoder_PutSymbol(&enc, 0, SilkTable_RateLevelCdf[1]);
        SilkRangeEncoder_PutSymbol(&enc, 19, SilkTable_PulseCountCdf[0]);
        for (int p = 1; p < planes; p++)
            SilkRangeEncoder_PutSymbol(&enc, 19, SilkTable_PulseCountCdf[9]);
        SilkRangeEncoder_PutSymbol(&enc, 1, SilkTable_PulseCountCdf[9]);
        for (int b = 1; b < 10; b++)
            SilkRangeEncoder_PutSymbol(&enc, 0, SilkTable_PulseCountCdf[0]);
        std::vector<uint8_t> bytes = Close(enc);

        SilkRangeCoder dec;
        SilkRangeDecoder_Start(&dec, bytes.data(), static_cast<int32_t>(bytes.size()));
        std::vector<int32_t> got(160, 0);
        int32_t level = -1;
        SilkPulses_Decode(got.data(), &level, &dec, 1, 0, 160);
        // Up to the limit the stream decodes without error; past it the decoder reports
        // SILK_RC_ERR_DEC_PLANES.
        if (planes <= SILK_MAX_BIT_PLANES) {
            EXPECT_EQ(dec.error, 0) << planes;
        } else {
            EXPECT_EQ(dec.error, SILK_RC_ERR_DEC_PLANES) << planes;
        }
    }
}

} // namespace
