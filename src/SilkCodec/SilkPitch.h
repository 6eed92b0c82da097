/* Encoder pitch analysis: voiced/unvoiced decision and four subframe lags from the LPC residual
 * of a 40 ms window, in three stages (4 kHz, 8 kHz, full rate). Floating point. */
#ifndef SILKCODEC_SILKPITCH_H
#define SILKCODEC_SILKPITCH_H

#include <stdint.h>

#include "SilkCodec/SilkDecoder.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SILK_PITCH_MAX_BUFFER (42 * 24) /* 2 frames + 2 ms look-ahead at 24 kHz */

/* What the frame pipeline supplies. */
typedef struct {
    int32_t rateKhz;            /* 8, 12, 16 or 24 */
    int32_t lpcOrder;           /* pitch-analysis order, up to 16 */
    int32_t searchLevel;        /* 0..2 */
    int32_t thresholdQ16;       /* pitch correlation threshold of the complexity */
    float speechActivity;       /* 0..1 */
    float inputTilt;            /* -1..1 */
    int32_t prevSignalType;     /* SILK_VOICED or SILK_UNVOICED */
    int32_t prevLag;            /* 0 when none */
} SilkPitchInput;

typedef struct {
    int32_t signalType;
    int32_t lags[SILK_SUBFRAMES];
    int32_t lagIndex;
    int32_t contourIndex;
    float predictionGain;
} SilkPitchResult;

/* buffer: 2 frames + 2 ms look-ahead ending at the current frame's look-ahead; residual gets
 * as many samples. ltpCorrelation is the encoder's tracker, updated by the search. An unknown
 * rate gives an unvoiced result and leaves residual untouched. */
void SilkPitch_Lags(SilkPitchResult *out, float *residual, float *ltpCorrelation, const SilkPitchInput *in,
                    const float *buffer);
/* Search on 40 ms of residual; 0 voiced, 1 unvoiced (all outputs 0, also for a rate or search
 * level it does not know). */
int32_t SilkPitch_Search(const float *residual, int32_t *lags, int32_t *lagIndex, int32_t *contourIndex,
                         float *correlation, int32_t prevLag, float threshold1, float threshold2, int32_t rateKhz,
                         int32_t searchLevel);
/* Quarter-sine window of length L (multiple of 4), rising or falling. */
void SilkPitch_SineWindow(float *out, const float *in, int32_t rising, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
