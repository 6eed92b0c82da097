/* Encoder noise-shaping analysis (per-subframe shaping filters, gains, offset type, coding
 * quality) and the prefilter that applies their analysis side to the input. Floating point. */
#ifndef SILKCODEC_SILKSHAPING_H
#define SILKCODEC_SILKSHAPING_H

#include <stdint.h>

#include "SilkCodec/SilkDecoder.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SILK_SHAPING_MAX_ORDER 16
#define SILK_HARMONIC_BUFFER 512

typedef struct {
    float harmonicBoostSmooth;
    float harmonicGainSmooth;
    float tiltSmooth;
    float averageGain;
} SilkShapingState;

typedef struct {
    float warpedMemory[SILK_SHAPING_MAX_ORDER + 1];
    float harmonic[SILK_HARMONIC_BUFFER];
    int32_t harmonicIndex;
    float lfArState;
    float lfMaState;
    float lastResidual;
    int32_t prevLag; /* 100 after a rate change */
} SilkPrefilterState;

/* What the frame pipeline and the earlier analyses supply. */
typedef struct {
    int32_t rateKhz;
    int32_t subframeLength;
    int32_t shapingOrder;      /* even, up to 16 */
    int32_t lookAhead;         /* shaping look-ahead, samples */
    int32_t windowLength;      /* 5 ms + 2 x look-ahead, samples */
    int32_t warpingQ16;        /* complexity setting; 0 = none */
    int32_t signalType;
    int32_t pitchLag[SILK_SUBFRAMES];
    float snrDb;
    float bufferedMs;
    float fecSnrCompensation;
    float speechActivity;
    float bandQuality[2];      /* the two lowest bands */
    float inputTilt;
    float ltpCorrelation;
    float predictionGain;
} SilkShapingInput;

typedef struct {
    float ar1[SILK_SUBFRAMES][SILK_SHAPING_MAX_ORDER]; /* analysis */
    float ar2[SILK_SUBFRAMES][SILK_SHAPING_MAX_ORDER]; /* synthesis */
    float gain[SILK_SUBFRAMES];
    float prefilterGain[SILK_SUBFRAMES];
    float lfMa[SILK_SUBFRAMES];
    float lfAr[SILK_SUBFRAMES];
    float tilt[SILK_SUBFRAMES];
    float harmonicBoost[SILK_SUBFRAMES];
    float harmonicGain[SILK_SUBFRAMES];
    float currentSnrDb;
    float inputQuality;
    float codingQuality;
    float sparseness;
    int32_t offsetType;
} SilkShapingFrame;

/* x points at the frame, with look-ahead samples of history before it and windowLength of
 * future after each subframe start; pitchResidual at the frame's 20 ms of pitch residual. */
void SilkShaping_Analyse(SilkShapingState *state, SilkShapingFrame *out, const SilkShapingInput *in,
                         const float *pitchResidual, const float *x);
/* Weighted signal of one frame (4 subframes). */
void SilkShaping_Prefilter(SilkPrefilterState *state, float *out, const SilkShapingFrame *frame,
                           const SilkShapingInput *in, const float *x);
void SilkShaping_PrefilterReset(SilkPrefilterState *state);
/* Converts both filters to monic warped form, expanding them until every tap is within 3.999. */
void SilkShaping_LimitWarped(float *ar2, float *ar1, float warping, int32_t order);
/* Warped autocorrelation c[0..order] of n samples. */
void SilkShaping_WarpedAutocorrelation(float *c, const float *x, float warping, int32_t n, int32_t order);

#ifdef __cplusplus
}
#endif

#endif
