/*
 * Checks the range coder by encoding symbol sequences against cumulative tables, closing the
 * stream and decoding it again with the same tables and the same symbol order. Finish turns a
 * closed encoder into the byte payload the decoder tests start from. Seeded random round trips, a
 * search for carries through runs of 0xFF bytes and hand-worked streams check both bytes and
 * symbols. The remaining tests check padding validation, zeros read past a short payload's end,
 * payload length limits, a failed symbol search and a full encoder buffer. Encoder and decoder
 * both report trouble through their error field, which the tests read after the calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "SilkCodec/SilkRangeCoder.h"
#include "SilkCodec/tests/CdfList.h"

namespace {

using SilkCodecTest::AllCdfs;
using SilkCodecTest::CdfCase;

// The byte count is taken from SilkRangeCoder_UsedLength before closing, and the bytes are copied
// after Close, so the copy holds whatever Close writes into those bytes.
std::vector<uint8_t> Finish(SilkRangeCoder &rc)
{
    int32_t bytes = 0;
    SilkRangeCoder_UsedLength(&rc, &bytes);
    SilkRangeEncoder_Close(&rc);
    return std::vector<uint8_t>(rc.buffer, rc.buffer + bytes);
}

// A symbol drawn with the CDF's own probabilities (never one of zero width).
int32_t DrawSymbol(std::mt19937 &rng, const CdfCase &c)
{
    // u lies in 0..65534 and symbol s is picked when cdf[s] <= u < cdf[s + 1], so a zero-width
    // symbol cannot match; with kQuarters, u = 20000 would give symbol 1.
    uint32_t u = std::uniform_int_distribution<uint32_t>(0, 65534)(rng);
    for (int32_t s = 0; s < c.symbols; s++) {
        if (u >= c.cdf[s] && u < c.cdf[s + 1])
            return s;
    }
    // Reached only if u falls in no interval of the table.
    return c.symbols - 1;
}

void RoundTrip(const CdfCase &c);

// Every table's CDF in one test (one process instead of a hundred).
TEST(RangeCoder, RandomSequencesOverEveryTableDecodeToThemselves)
{
    for (const CdfCase &c : AllCdfs()) {
        SCOPED_TRACE(c.name);
        RoundTrip(c);
    }
}

void RoundTrip(const CdfCase &c)
{
    // The fixed seed is reset for each table, so every run draws the same sequence and a failure
    // can be reproduced.
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 20; trial++) {
        // Trial lengths run 1, 26, 51 up to 476 symbols.
        const int count = 1 + trial * 25;
        std::vector<int32_t> symbols(count);
        SilkRangeCoder enc;
        SilkRangeEncoder_Start(&enc);
        for (auto &s : symbols) {
            // Also the unlikely symbols: every other one uniform over the nonzero widths.
            s = DrawSymbol(rng, c);
            // DrawSymbol is still called on odd trials, so the generator advances the same way;
            // its result is then replaced by a uniform pick, drawn again while cdf[s] equals cdf[s
            // + 1].
            if (trial % 2) {
                do {
                    s = std::uniform_int_distribution<int32_t>(0, c.symbols - 1)(rng);
                } while (c.cdf[s] == c.cdf[s + 1]);
            }
            SilkRangeEncoder_PutSymbol(&enc, s, c.cdf);
        }
        // Decoding an encoder that reported an error would test nothing, so the trial stops here.
        ASSERT_EQ(enc.error, 0);
        std::vector<uint8_t> bytes = Finish(enc);

        SilkRangeCoder dec;
        SilkRangeDecoder_Start(&dec, bytes.data(), static_cast<int32_t>(bytes.size()));
        for (int i = 0; i < count; i++) {
            int32_t got = -1;
            SilkRangeDecoder_GetSymbol(&got, &dec, c.cdf, c.start);
            ASSERT_EQ(got, symbols[i]) << c.name << " symbol " << i;
        }
        int32_t used = 0;
        SilkRangeCoder_UsedLength(&dec, &used);
        // The decoder must consume exactly the bytes the encoder reported; any other count means
        // the two sides disagree on the stream's length.
        EXPECT_EQ(used, static_cast<int32_t>(bytes.size()));
        SilkRangeDecoder_CheckPadding(&dec);
        EXPECT_EQ(dec.error, 0) << c.name;
    }
}

TEST(RangeCoder, CarryThroughSeveral255BytesRoundTrips)
{
    // Narrow symbols at the top of the CDF push 0xFF bytes out; look for a stream in which one
    // carry turns at least two of them into 0x00, and check that it decodes.
    const uint16_t cdf[] = {0, 256, 65279, 65535};
    // Up to 2000 seeded streams are tried; the loop stops at the first with such a carry, and seen
    // records that one was found.
    std::mt19937 rng(7);
    bool seen = false;
    for (int trial = 0; trial < 2000 && !seen; trial++) {
        SilkRangeCoder enc;
        SilkRangeEncoder_Start(&enc);
        std::vector<int32_t> symbols;
        bool carried = false;
        for (int i = 0; i < 200; i++) {
            // 90 % of the symbols are 2, the 256-wide interval 65279..65535 at the top; the rest
            // are 1, the wide middle; symbol 0 never occurs.
            int32_t s = std::uniform_int_distribution<int>(0, 99)(rng) < 90 ? 2 : 1;
            uint8_t before[SILK_RC_BUFFER_BYTES];
            int32_t filled = enc.bufferIndex;
            // A snapshot of the bytes already written, so a carry caused by the next symbol shows
            // as a byte that went from 0xFF to 0x00.
            std::memcpy(before, enc.buffer, filled);
            SilkRangeEncoder_PutSymbol(&enc, s, cdf);
            symbols.push_back(s);
            int wrapped = 0;
            // Counts the positions that this one symbol changed from 0xFF to 0x00; two or more in
            // one step means one carry ran through a run of 0xFF bytes.
            for (int32_t k = 0; k < filled; k++)
                wrapped += before[k] == 0xFF && enc.buffer[k] == 0x00;
            carried = carried || wrapped >= 2;
        }
        if (!carried)
            continue;
        seen = true;
        std::vector<uint8_t> bytes = Finish(enc);
        SilkRangeCoder dec;
        SilkRangeDecoder_Start(&dec, bytes.data(), static_cast<int32_t>(bytes.size()));
        for (size_t i = 0; i < symbols.size(); i++) {
            int32_t got = -1;
            SilkRangeDecoder_GetSymbol(&got, &dec, cdf, 1);
            ASSERT_EQ(got, symbols[i]) << "symbol " << i;
        }
        SilkRangeDecoder_CheckPadding(&dec);
        EXPECT_EQ(dec.error, 0);
    }
    EXPECT_TRUE(seen);
}

struct HandCase {
    const char *name;
    std::vector<int> symbols; // 0/1 pairs: (table, symbol)
    std::vector<uint8_t> bytes;
    bool inOneCall = false;   // all symbols through PutSymbols and GetSymbols
};

// Four equal intervals of 16384, the last one 16383 wide.
const uint16_t kQuarters[] = {0, 16384, 32768, 49152, 65535};
// Symbol 0 is 256 of 65535 wide; symbol 1 takes the rest.
const uint16_t kNarrow[] = {0, 256, 65535};

class RangeCoderByHand : public testing::TestWithParam<HandCase> {};

// Bytes worked out on paper from the encoding and flush rules.
TEST_P(RangeCoderByHand, MatchesBytesWorkedOut)
{
    const HandCase &c = GetParam();
    std::vector<int32_t> symbols, starts;
    std::vector<const uint16_t *> cdfs;
    // Each pair picks the table (1 for kNarrow, 0 for kQuarters) and then the symbol; {1, 0, 0, 1}
    // encodes symbol 0 of kNarrow, then symbol 1 of kQuarters.
    for (size_t i = 0; i < c.symbols.size(); i += 2) {
        cdfs.push_back(c.symbols[i] ? kNarrow : kQuarters);
        symbols.push_back(c.symbols[i + 1]);
        starts.push_back(1);
    }
    const int32_t count = static_cast<int32_t>(symbols.size());
    SilkRangeCoder enc;
    SilkRangeEncoder_Start(&enc);
    // Whichever path encodes, the bytes must equal the hand-worked ones, and the decoder takes the
    // matching path.
    if (c.inOneCall) {
        SilkRangeEncoder_PutSymbols(&enc, symbols.data(), cdfs.data(), count);
    } else {
        for (int32_t i = 0; i < count; i++)
            SilkRangeEncoder_PutSymbol(&enc, symbols[i], cdfs[i]);
    }
    EXPECT_EQ(Finish(enc), c.bytes);

    SilkRangeCoder dec;
    SilkRangeDecoder_Start(&dec, c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    std::vector<int32_t> got(symbols.size(), -1);
    if (c.inOneCall) {
        SilkRangeDecoder_GetSymbols(got.data(), &dec, cdfs.data(), starts.data(), count);
    } else {
        for (int32_t i = 0; i < count; i++)
            SilkRangeDecoder_GetSymbol(&got[i], &dec, cdfs[i], starts[i]);
    }
    EXPECT_EQ(got, symbols);
    SilkRangeDecoder_CheckPadding(&dec);
    EXPECT_EQ(dec.error, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RangeCoderByHand,
    testing::Values(
        // base 0x3FFFC000, range 0x3FFF: 4 bits, 0x40 with the low four padding bits set.
        HandCase{"One", {0, 1}, {0x4F}},
        // base 0x6FFF0000, range 0x0FFF: 6 bits, 0x70 | 0x03.
        HandCase{"OneThree", {0, 1, 0, 3}, {0x73}},
        // The narrow symbol writes a zero byte and keeps the range; then as "One".
        HandCase{"NarrowThenOne", {1, 0, 0, 1}, {0x00, 0x4F}},
        // The same symbols through one call each way.
        HandCase{"NarrowThenOneInOneCall", {1, 0, 0, 1}, {0x00, 0x4F}, true}),
    [](const testing::TestParamInfo<HandCase> &info) { return info.param.name; });

TEST(RangeCoder, ChangedPaddingBitFailsTheFinalCheck)
{
    SilkRangeCoder enc;
    SilkRangeEncoder_Start(&enc);
    SilkRangeEncoder_PutSymbol(&enc, 1, kQuarters);
    int32_t bytes = 0;
    // The return value is the bit count; when bits & 7 is nonzero, the last byte holds 8 - (bits &
    // 7) padding bits.
    const int32_t bits = SilkRangeCoder_UsedLength(&enc, &bytes);
    ASSERT_NE(bits & 7, 0);
    std::vector<uint8_t> stream = Finish(enc);
    // Flips each padding bit in turn, bits 0..3 for the 4-bit stream of the case One; symbol 1
    // still decodes, but the padding check must report SILK_RC_ERR_DEC_CHECK.
    for (int bit = 0; bit < 8 - (bits & 7); bit++) {
        std::vector<uint8_t> damaged = stream;
        damaged.back() ^= static_cast<uint8_t>(1 << bit);
        SilkRangeCoder dec;
        SilkRangeDecoder_Start(&dec, damaged.data(), static_cast<int32_t>(damaged.size()));
        int32_t got = -1;
        SilkRangeDecoder_GetSymbol(&got, &dec, kQuarters, 1);
        EXPECT_EQ(got, 1);
        SilkRangeDecoder_CheckPadding(&dec);
        EXPECT_EQ(dec.error, SILK_RC_ERR_DEC_CHECK) << "bit " << bit;
    }
}

TEST(RangeCoder, ShortPayloadsReadZerosBehindTheirEnd)
{
    std::mt19937 rng(3);
    std::vector<int> lengthsSeen(4, 0);
    for (int trial = 0; trial < 400; trial++) {
        SilkRangeCoder enc;
        SilkRangeEncoder_Start(&enc);
        // 1 to 10 kQuarters symbols per trial; streams longer than 3 bytes are skipped, and
        // lengthsSeen, indexed by byte count, shows that lengths 1, 2 and 3 all occurred.
        std::vector<int32_t> symbols(1 + trial % 10);
        for (auto &s : symbols) {
            s = std::uniform_int_distribution<int>(0, 3)(rng);
            SilkRangeEncoder_PutSymbol(&enc, s, kQuarters);
        }
        std::vector<uint8_t> stream = Finish(enc);
        if (stream.size() > 3)
            continue;
        lengthsSeen[stream.size()]++;
        // A copy with garbage behind the payload must not be read.
        std::vector<uint8_t> padded = stream;
        // The decoder is given only stream.size(), so symbols decode right only if it reads zeros
        // past that length and not the 0xA5 fill.
        padded.resize(8, 0xA5);
        SilkRangeCoder dec;
        SilkRangeDecoder_Start(&dec, padded.data(), static_cast<int32_t>(stream.size()));
        for (int32_t s : symbols) {
            int32_t got = -1;
            SilkRangeDecoder_GetSymbol(&got, &dec, kQuarters, 2);
            ASSERT_EQ(got, s);
        }
        SilkRangeDecoder_CheckPadding(&dec);
        EXPECT_EQ(dec.error, 0);
    }
    EXPECT_GT(lengthsSeen[1], 0);
    EXPECT_GT(lengthsSeen[2], 0);
    EXPECT_GT(lengthsSeen[3], 0);
}

TEST(RangeCoder, RejectsPayloadLengthsOutsideTheBuffer)
{
    std::vector<uint8_t> payload(1025, 0);
    for (int32_t length : {1025, 5000, -1}) {
        SilkRangeCoder dec;
        // Zeroed first, so the expected error can only come from SilkRangeDecoder_Start.
        std::memset(&dec, 0, sizeof(dec));
        SilkRangeDecoder_Start(&dec, payload.data(), length);
        EXPECT_EQ(dec.error, SILK_RC_ERR_DEC_TOO_LONG) << length;
        int32_t got = -1;
        // After the length error, GetSymbol yields 0 instead of reading the payload.
        SilkRangeDecoder_GetSymbol(&got, &dec, kQuarters, 2);
        EXPECT_EQ(got, 0);
    }
    SilkRangeCoder dec;
    // 1024 is accepted where 1025 was refused, which pins the boundary.
    SilkRangeDecoder_Start(&dec, payload.data(), 1024);
    EXPECT_EQ(dec.error, 0);
}

TEST(RangeCoder, SearchLeavingTheCdfIsAnErrorAndLaterSymbolsAreZero)
{
    const uint8_t payload[] = {0xFF, 0xFF, 0xFF, 0xFF};
    SilkRangeCoder dec;
    SilkRangeDecoder_Start(&dec, payload, 4);
    int32_t got = -1;
    SilkRangeDecoder_GetSymbol(&got, &dec, kQuarters, 2);
    EXPECT_EQ(dec.error, SILK_RC_ERR_DEC_SEARCH);
    EXPECT_EQ(got, 0);
    // The error stays: a second call also yields 0 and leaves SILK_RC_ERR_DEC_SEARCH in place.
    SilkRangeDecoder_GetSymbol(&got, &dec, kQuarters, 2);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(dec.error, SILK_RC_ERR_DEC_SEARCH);
}

TEST(RangeCoder, EncoderStopsAtTheBufferEnd)
{
    // Each narrow symbol writes one byte: the 1025th sets the error and nothing moves after it.
    SilkRangeCoder enc;
    SilkRangeEncoder_Start(&enc);
    for (int i = 0; i < SILK_RC_BUFFER_BYTES; i++)
        SilkRangeEncoder_PutSymbol(&enc, 0, kNarrow);
    EXPECT_EQ(enc.error, 0);
    // With the buffer full, this symbol must set SILK_RC_ERR_ENC_FULL and leave bufferIndex at the
    // end.
    SilkRangeEncoder_PutSymbol(&enc, 0, kNarrow);
    EXPECT_EQ(enc.error, SILK_RC_ERR_ENC_FULL);
    EXPECT_EQ(enc.bufferIndex, SILK_RC_BUFFER_BYTES);
}

} // namespace
