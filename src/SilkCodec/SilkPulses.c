/*
 * Codes one frame's excitation pulses with the range coder in a fixed order: a rate level, then
 * one pulse count per 16-sample block, with escape symbols announcing extra bit planes. After
 * those come the shell splits of the reduced magnitudes, the dropped low bits, and a sign for each
 * non-zero pulse. The encoder halves a block's magnitudes until every shell node fits its limit,
 * and it picks the rate level whose count symbols cost least. The decoder reads the same symbols
 * with the same CDFs in the same order. On impossible counts or too many planes it sets rc->error
 * and continues with zeros.
 */
#include "SilkCodec/SilkPulses.h"

#include "SilkCodec/SilkTables.h"

/* A count of ESCAPE_COUNT announces one more bit plane. Every count after the first escape uses
   row ESCAPE_ROW. The encoder tries RATE_LEVELS rows. */
#define ESCAPE_COUNT 19
#define ESCAPE_ROW 9
#define RATE_LEVELS 9

/* Shell split CDFs by parent size: index 0 for 2 samples ... 3 for 16. */
static const uint16_t *ShellTable(int32_t parentSize)
{
    /* Any size other than 2, 4 or 8 falls through to the 16-sample table. */
    switch (parentSize) {
    case 2: return SilkTable_ShellCdf2;
    case 4: return SilkTable_ShellCdf4;
    case 8: return SilkTable_ShellCdf8;
    default: return SilkTable_ShellCdf16;
    }
}

/* Builds a two-symbol CDF (0 negative, 1 positive) from one table entry. The table has 9 entries
   per (signalType, offsetType) row, one per rate level. The cdf buffer belongs to the caller and
   must outlive the sign loop. */
static const uint16_t *SignCdf(uint16_t cdf[3], int32_t signalType, int32_t offsetType, int32_t rateLevel)
{
    cdf[0] = 0;
    cdf[1] = SilkTable_SignCdf[9 * (2 * signalType + offsetType) + rateLevel];
    cdf[2] = 65535;
    return cdf;
}

/* Largest sum a node of each size may carry. These are the same limits BlockFits enforces, so an
   encoder block never exceeds them. */
static int32_t ShellMaxCount(int32_t size)
{
    return size == 2 ? 6 : (size == 4 ? 8 : (size == 8 ? 12 : 18));
}

/* Depth first: the left half is split completely before the right half. */
static void ShellDecode(int32_t *out, int32_t size, int32_t count, SilkRangeCoder *rc)
{
    int32_t half = size / 2;
    int32_t left = 0;
    if (count > ShellMaxCount(size)) {
        /* Only after a decoding error: the tables never split into larger halves. */
        if (!rc->error)
            rc->error = SILK_RC_ERR_DEC_SEARCH;
        count = 0;
    }
    /* A zero count reads no symbol and yields all-zero halves, which mirrors the encoder skipping
       its symbol when total is 0. */
    if (count > 0)
        SilkRangeDecoder_GetSymbol(&left, rc, ShellTable(size) + SilkTable_ShellCdfOffsets[count], count >> 1);
    int32_t right = count - left;
    /* Example: size 2 with count 3 and a decoded left of 1 writes out = {1, 2}. */
    if (half == 1) {
        out[0] = left;
        out[1] = right;
        return;
    }
    ShellDecode(out, half, left, rc);
    ShellDecode(out + half, half, right, rc);
}

/* Codes each node's left-half sum with the CDF chosen by the node's total. It recurses left then
   right, the same depth-first order ShellDecode reads in. */
static void ShellEncode(SilkRangeCoder *rc, const int32_t *mags, int32_t size)
{
    int32_t half = size / 2;
    int32_t left = 0, total = 0;
    for (int32_t i = 0; i < size; i++) {
        total += mags[i];
        if (i < half)
            left += mags[i];
    }
    if (total > 0)
        SilkRangeEncoder_PutSymbol(rc, left, ShellTable(size) + SilkTable_ShellCdfOffsets[total]);
    if (half == 1)
        return;
    ShellEncode(rc, mags, half);
    ShellEncode(rc, mags + half, half);
}

void SilkPulses_Decode(int32_t *pulses, int32_t *rateLevel, SilkRangeCoder *rc, int32_t signalType,
                       int32_t offsetType, int32_t frameLength)
{
    int32_t blocks = frameLength / SILK_PULSE_BLOCK;
    int32_t counts[SILK_MAX_FRAME_SAMPLES / SILK_PULSE_BLOCK];
    int32_t planes[SILK_MAX_FRAME_SAMPLES / SILK_PULSE_BLOCK];
    SilkRangeDecoder_GetSymbol(rateLevel, rc, SilkTable_RateLevelCdf[signalType], 4);
    for (int32_t b = 0; b < blocks; b++) {
        planes[b] = 0;
        SilkRangeDecoder_GetSymbol(&counts[b], rc, SilkTable_PulseCountCdf[*rateLevel], 6);
        /* Each escape adds a plane. Passing SILK_MAX_BIT_PLANES marks the stream damaged and
           zeroes the block so later passes read nothing for it. */
        while (counts[b] == ESCAPE_COUNT) {
            if (++planes[b] > SILK_MAX_BIT_PLANES) {
                if (!rc->error)
                    rc->error = SILK_RC_ERR_DEC_PLANES;
                counts[b] = 0;
                planes[b] = 0;
                break;
            }
            SilkRangeDecoder_GetSymbol(&counts[b], rc, SilkTable_PulseCountCdf[ESCAPE_ROW], 6);
        }
    }
    /* Shells are read only after every count, matching the encoder's pass order. */
    for (int32_t b = 0; b < blocks; b++) {
        int32_t *out = pulses + b * SILK_PULSE_BLOCK;
        if (counts[b] > 0) {
            ShellDecode(out, SILK_PULSE_BLOCK, counts[b], rc);
        } else {
            for (int32_t i = 0; i < SILK_PULSE_BLOCK; i++)
                out[i] = 0;
        }
    }
    for (int32_t b = 0; b < blocks; b++) {
        int32_t *out = pulses + b * SILK_PULSE_BLOCK;
        for (int32_t i = 0; planes[b] > 0 && i < SILK_PULSE_BLOCK; i++) {
            int32_t mag = out[i];
            /* Appends one low bit per plane below the shell value. Example: shell value 3 with 2
               planes and bits 1, 0 gives 7, then 14. */
            for (int32_t p = 0; p < planes[b]; p++) {
                int32_t bit;
                SilkRangeDecoder_GetSymbol(&bit, rc, SilkTable_LsbCdf, 1);
                mag = 2 * mag + bit;
            }
            out[i] = mag;
        }
    }
    uint16_t cdf[3];
    SignCdf(cdf, signalType, offsetType, *rateLevel);
    for (int32_t i = 0; i < frameLength; i++) {
        if (pulses[i] > 0) {
            int32_t positive;
            SilkRangeDecoder_GetSymbol(&positive, rc, cdf, 1);
            if (!positive)
                pulses[i] = -pulses[i];
        }
    }
}

static int BlockFits(const int32_t *mags)
{
    /* Checks every node at every level from pairs up to the whole block, so the shell coder never
       meets a sum beyond its table. */
    static const int32_t limits[4] = {6, 8, 12, 18};
    for (int32_t size = 2, level = 0; size <= SILK_PULSE_BLOCK; size *= 2, level++) {
        for (int32_t at = 0; at < SILK_PULSE_BLOCK; at += size) {
            int32_t sum = 0;
            for (int32_t i = 0; i < size; i++)
                sum += mags[at + i];
            if (sum > limits[level])
                return 0;
        }
    }
    return 1;
}

void SilkPulses_Encode(SilkRangeCoder *rc, const int8_t *pulses, int32_t signalType,
                       int32_t offsetType, int32_t frameLength)
{
    int32_t blocks = frameLength / SILK_PULSE_BLOCK;
    int32_t mags[SILK_MAX_FRAME_SAMPLES];
    int32_t reduced[SILK_PULSE_BLOCK];
    int32_t counts[SILK_MAX_FRAME_SAMPLES / SILK_PULSE_BLOCK];
    int32_t planes[SILK_MAX_FRAME_SAMPLES / SILK_PULSE_BLOCK];
    for (int32_t i = 0; i < frameLength; i++)
        mags[i] = pulses[i] < 0 ? -pulses[i] : pulses[i];
    for (int32_t b = 0; b < blocks; b++) {
        const int32_t *m = mags + b * SILK_PULSE_BLOCK;
        for (int32_t i = 0; i < SILK_PULSE_BLOCK; i++)
            reduced[i] = m[i];
        planes[b] = 0;
        /* Halves until the block fits, and planes counts the halvings. Example: a lone pulse of 40
           becomes 20, then 10, then 5, giving 3 planes and a count of 5. */
        while (!BlockFits(reduced)) {
            for (int32_t i = 0; i < SILK_PULSE_BLOCK; i++)
                reduced[i] >>= 1;
            planes[b]++;
        }
        counts[b] = 0;
        for (int32_t i = 0; i < SILK_PULSE_BLOCK; i++)
            counts[b] += reduced[i];
    }

    /* Costs are in Q6 bits: the level's own symbol plus one count symbol per block, with escaped
       blocks charged as ESCAPE_COUNT. The strict < keeps the lowest level on ties. */
    int32_t best = 0, bestBits = INT32_MAX;
    for (int32_t level = 0; level < RATE_LEVELS; level++) {
        int32_t bits = SilkTable_RateLevelBitsQ6[signalType][level];
        for (int32_t b = 0; b < blocks; b++)
            bits += SilkTable_PulseCountBitsQ6[level][planes[b] > 0 ? ESCAPE_COUNT : counts[b]];
        if (bits < bestBits) {
            bestBits = bits;
            best = level;
        }
    }
    SilkRangeEncoder_PutSymbol(rc, best, SilkTable_RateLevelCdf[signalType]);
    /* For planes p, the block is coded as an escape in the chosen row, p - 1 escapes in
       ESCAPE_ROW, then the count in ESCAPE_ROW. This is the sequence the decoder's loop consumes. */
    for (int32_t b = 0; b < blocks; b++) {
        if (planes[b] == 0) {
            SilkRangeEncoder_PutSymbol(rc, counts[b], SilkTable_PulseCountCdf[best]);
            continue;
        }
        SilkRangeEncoder_PutSymbol(rc, ESCAPE_COUNT, SilkTable_PulseCountCdf[best]);
        for (int32_t p = 1; p < planes[b]; p++)
            SilkRangeEncoder_PutSymbol(rc, ESCAPE_COUNT, SilkTable_PulseCountCdf[ESCAPE_ROW]);
        SilkRangeEncoder_PutSymbol(rc, counts[b], SilkTable_PulseCountCdf[ESCAPE_ROW]);
    }
    for (int32_t b = 0; b < blocks; b++) {
        if (counts[b] == 0)
            continue;
        for (int32_t i = 0; i < SILK_PULSE_BLOCK; i++)
            reduced[i] = mags[b * SILK_PULSE_BLOCK + i] >> planes[b];
        ShellEncode(rc, reduced, SILK_PULSE_BLOCK);
    }
    for (int32_t b = 0; b < blocks; b++) {
        /* Writes the dropped bits most significant first. Example: magnitude 14 with 2 planes
           sends 3 through the shells, then bits 1 and 0. */
        for (int32_t i = 0; planes[b] > 0 && i < SILK_PULSE_BLOCK; i++) {
            int32_t mag = mags[b * SILK_PULSE_BLOCK + i];
            for (int32_t p = planes[b] - 1; p >= 0; p--)
                SilkRangeEncoder_PutSymbol(rc, (mag >> p) & 1, SilkTable_LsbCdf);
        }
    }
    uint16_t cdf[3];
    /* Uses the chosen level, which the decoder recovers as *rateLevel before reading signs. */
    SignCdf(cdf, signalType, offsetType, best);
    for (int32_t i = 0; i < frameLength; i++) {
        if (pulses[i] != 0)
            SilkRangeEncoder_PutSymbol(rc, pulses[i] > 0 ? 1 : 0, cdf);
    }
}
