/* Range encoder and decoder of SILK payloads: 16-bit CDFs, one stream per packet. */
#ifndef SILKCODEC_SILKRANGECODER_H
#define SILKCODEC_SILKRANGECODER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SILK_RC_BUFFER_BYTES 1024

enum {
    SILK_RC_ERR_ENC_FULL = -1,        /* a byte would go past the 1024-byte buffer */
    SILK_RC_ERR_DEC_SEARCH = -2,      /* the CDF search left the table */
    SILK_RC_ERR_DEC_NORMALISE = -3,   /* normalisation found base too large */
    SILK_RC_ERR_DEC_ZERO_RANGE = -4,  /* the interval width became 0 */
    SILK_RC_ERR_DEC_CHECK = -5,       /* final padding check failed */
    SILK_RC_ERR_DEC_OVERRUN = -6,     /* a frame used more bytes than the payload has */
    SILK_RC_ERR_DEC_RATE = -7,        /* sampling-rate index above 3 */
    SILK_RC_ERR_DEC_TOO_LONG = -8,    /* payload longer than 1024 bytes, or negative */
    SILK_RC_ERR_DEC_PLANES = -9       /* a block announced more bit planes than any encoder writes */
};

typedef struct {
    int32_t bufferLength;
    int32_t bufferIndex;
    uint32_t base;
    uint32_t range;
    int32_t error;
    uint8_t buffer[SILK_RC_BUFFER_BYTES];
} SilkRangeCoder;

void SilkRangeEncoder_Start(SilkRangeCoder *rc);
void SilkRangeEncoder_PutSymbol(SilkRangeCoder *rc, int32_t symbol, const uint16_t *cdf);
void SilkRangeEncoder_PutSymbols(SilkRangeCoder *rc, const int32_t *symbols, const uint16_t *const *cdfs,
                                 int32_t count);
/* Bits used so far; *bytes gets them rounded up to whole bytes. */
int32_t SilkRangeCoder_UsedLength(const SilkRangeCoder *rc, int32_t *bytes);
/* Flushes the stream so that it decodes from its length alone. */
void SilkRangeEncoder_Close(SilkRangeCoder *rc);

void SilkRangeDecoder_Start(SilkRangeCoder *rc, const uint8_t *payload, int32_t length);
void SilkRangeDecoder_GetSymbol(int32_t *symbol, SilkRangeCoder *rc, const uint16_t *cdf, int32_t start);
void SilkRangeDecoder_GetSymbols(int32_t *symbols, SilkRangeCoder *rc, const uint16_t *const *cdfs,
                                 const int32_t *starts, int32_t count);
/* Final check after the last frame: the padding bits of the last byte. */
void SilkRangeDecoder_CheckPadding(SilkRangeCoder *rc);

#ifdef __cplusplus
}
#endif

#endif
