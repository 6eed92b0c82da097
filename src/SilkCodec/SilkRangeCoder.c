/*
 * Encodes and decodes symbols against 16-bit cumulative tables using a 32-bit base and a 16-bit
 * range, with bytes written to or read from a fixed 1024-byte buffer. Encoding is Start, one
 * PutSymbol per symbol, then Close; decoding mirrors it with Start, GetSymbol and finally
 * CheckPadding. Both sides normalise by the same rules, so each symbol moves the same number of
 * bytes on either side. Errors are sticky: once error is set, later put, close, get and check
 * calls return at once.
 */
#include "SilkCodec/SilkRangeCoder.h"

#include <string.h>

#include "SilkCodec/SilkFixed.h"

/* Adds one to the bytes already written, from the last one backwards, stopping at the first that
   does not wrap. For example 12 FF FF becomes 13 00 00. */
static void PropagateCarry(SilkRangeCoder *rc, int32_t end)
{
    for (int32_t i = end - 1; i >= 0; i--) {
        if (++rc->buffer[i] != 0)
            break;
    }
}

void SilkRangeEncoder_Start(SilkRangeCoder *rc)
{
    rc->bufferLength = SILK_RC_BUFFER_BYTES;
    rc->bufferIndex = 0;
    rc->base = 0;
    /* The interval width in base units stays about range·2¹⁶, so 0xFFFF starts it near the whole
       32-bit span. */
    rc->range = 0xFFFF;
    rc->error = 0;
}

static int WriteByte(SilkRangeCoder *rc)
{
    if (rc->bufferIndex >= rc->bufferLength) {
        rc->error = SILK_RC_ERR_ENC_FULL;
        return 0;
    }
    rc->buffer[rc->bufferIndex++] = (uint8_t)(rc->base >> 24);
    rc->base <<= 8;
    return 1;
}

void SilkRangeEncoder_PutSymbol(SilkRangeCoder *rc, int32_t symbol, const uint16_t *cdf)
{
    if (rc->error)
        return;
    uint32_t low = cdf[symbol];
    uint32_t high = cdf[symbol + 1];
    uint32_t oldBase = rc->base;
    /* With range at most 0xFFFF and 16-bit cdf entries, the products fit in 32 bits. An unsigned
       wrap of base signals a carry into bytes already written. */
    uint32_t range32 = rc->range * (high - low);
    rc->base = oldBase + rc->range * low;
    if (rc->base < oldBase)
        PropagateCarry(rc, rc->bufferIndex);
    /* Keeps range at 16 significant bits, writing one byte per 8 bits it drops from base. Example:
       range 0xFFFF and width 0x100 give range32 0xFFFF00, so range becomes 0xFFFF and one byte
       goes out. */
    if (range32 & 0xFF000000u) {
        rc->range = range32 >> 16;
    } else if (range32 & 0xFFFF0000u) {
        rc->range = range32 >> 8;
        WriteByte(rc);
    } else {
        rc->range = range32;
        if (WriteByte(rc))
            WriteByte(rc);
    }
}

void SilkRangeEncoder_PutSymbols(SilkRangeCoder *rc, const int32_t *symbols, const uint16_t *const *cdfs,
                                 int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        SilkRangeEncoder_PutSymbol(rc, symbols[i], cdfs[i]);
}

int32_t SilkRangeCoder_UsedLength(const SilkRangeCoder *rc, int32_t *bytes)
{
    /* Example: right after Start, 0 bytes and range 0xFFFF give clz(0xFFFE) = 16, so 2 bits and 1
       byte. */
    int32_t bits = 8 * rc->bufferIndex + SilkFix_Clz32(rc->range - 1) - 14;
    *bytes = (bits + 7) >> 3;
    return bits;
}

void SilkRangeEncoder_Close(SilkRangeCoder *rc)
{
    if (rc->error)
        return;
    int32_t bytes;
    int32_t bits = SilkRangeCoder_UsedLength(rc, &bytes);
    uint32_t b24 = rc->base >> 8;
    int32_t n = bits - 8 * rc->bufferIndex;
    /* Adds half a unit at the last of the n kept bits, then masks to those bits, choosing a point
       in the interval that needs only n bits. After Start, n = 2 adds 0x400000 and keeps the top
       two of the 24 bits. */
    b24 += 0x800000u >> (n - 1);
    b24 &= 0xFFFFFFFFu << (24 - n);
    if (b24 & 0x1000000u)
        PropagateCarry(rc, rc->bufferIndex);
    if (rc->bufferIndex < rc->bufferLength)
        rc->buffer[rc->bufferIndex++] = (uint8_t)(b24 >> 16);
    if (n > 8 && rc->bufferIndex < rc->bufferLength)
        rc->buffer[rc->bufferIndex++] = (uint8_t)(b24 >> 8);
    /* The unused low bits of the last byte are set to 1, which is the pattern CheckPadding
       requires. */
    if ((bits & 7) && bytes - 1 < rc->bufferLength)
        rc->buffer[bytes - 1] |= (uint8_t)(0xFF >> (bits & 7));
}

void SilkRangeDecoder_Start(SilkRangeCoder *rc, const uint8_t *payload, int32_t length)
{
    if (length > SILK_RC_BUFFER_BYTES || length < 0) {
        rc->error = SILK_RC_ERR_DEC_TOO_LONG;
        return;
    }
    if (length > 0)
        memcpy(rc->buffer, payload, (size_t)length);
    rc->bufferLength = length;
    rc->bufferIndex = 0;
    rc->base = 0;
    for (int32_t i = 0; i < 4; i++)
        rc->base = (rc->base << 8) | (i < length ? rc->buffer[i] : 0u);
    rc->range = 0xFFFF;
    rc->error = 0;
}

static uint32_t NextByte(SilkRangeCoder *rc)
{
    /* Offset by the four preloaded bytes. bufferIndex keeps counting past the end, so CheckPadding
       can detect an overrun. */
    int32_t at = 4 + rc->bufferIndex;
    rc->bufferIndex++;
    return at < rc->bufferLength ? rc->buffer[at] : 0u;
}

void SilkRangeDecoder_GetSymbol(int32_t *symbol, SilkRangeCoder *rc, const uint16_t *cdf, int32_t start)
{
    *symbol = 0;
    if (rc->error)
        return;
    uint32_t range = rc->range;
    uint32_t base = rc->base;
    int32_t i = start;
    uint32_t high = cdf[i];
    uint32_t low;
    /* Searches down from start while range·cdf[i] exceeds base, and otherwise searches up. It ends
       with range·cdf[i] ≤ base < range·cdf[i+1], and reaching 0 or 0xFFFF without a match sets the
       error. */
    if (range * high > base) {
        for (;;) {
            low = cdf[--i];
            if (range * low <= base)
                break;
            high = low;
            if (high == 0) {
                rc->error = SILK_RC_ERR_DEC_SEARCH;
                return;
            }
        }
    } else {
        for (;;) {
            low = high;
            high = cdf[++i];
            if (range * high > base) {
                i--;
                break;
            }
            if (high == 0xFFFF) {
                rc->error = SILK_RC_ERR_DEC_SEARCH;
                return;
            }
        }
    }
    base -= range * low;
    uint32_t range32 = range * (high - low);
    if (range32 & 0xFF000000u) {
        range = range32 >> 16;
    } else if (range32 & 0xFFFF0000u) {
        range = range32 >> 8;
        /* The shift into base must not lose set bits; otherwise the bytes cannot have come from
           the encoder's normalisation. */
        if (base >> 24) {
            rc->error = SILK_RC_ERR_DEC_NORMALISE;
            return;
        }
        base = (base << 8) | NextByte(rc);
    } else {
        range = range32;
        if (base >> 16) {
            rc->error = SILK_RC_ERR_DEC_NORMALISE;
            return;
        }
        base = (base << 8) | NextByte(rc);
        base = (base << 8) | NextByte(rc);
    }
    if (range == 0) {
        rc->error = SILK_RC_ERR_DEC_ZERO_RANGE;
        return;
    }
    rc->range = range;
    rc->base = base;
    *symbol = i;
}

void SilkRangeDecoder_GetSymbols(int32_t *symbols, SilkRangeCoder *rc, const uint16_t *const *cdfs,
                                 const int32_t *starts, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        SilkRangeDecoder_GetSymbol(&symbols[i], rc, cdfs[i], starts[i]);
}

void SilkRangeDecoder_CheckPadding(SilkRangeCoder *rc)
{
    if (rc->error)
        return;
    int32_t bytes;
    int32_t bits = SilkRangeCoder_UsedLength(rc, &bytes);
    /* The byte holding the last used bit must lie inside the payload, and its remaining bits must
       all be 1, as Close writes them. */
    if (bytes - 1 >= rc->bufferLength) {
        rc->error = SILK_RC_ERR_DEC_CHECK;
        return;
    }
    if (bits & 7) {
        uint32_t mask = 0xFFu >> (bits & 7);
        if ((rc->buffer[bytes - 1] & mask) != mask)
            rc->error = SILK_RC_ERR_DEC_CHECK;
    }
}
