/* Encoder prediction analysis: long-term (LTP) predictors and their quantisation, short-term
 * LPC analysis, and NLSF vector quantisation. Floating point; the quantised values pass through
 * the decoder's fixed-point conversions so that both sides build the same filters. */
#ifndef SILKCODEC_SILKPREDICTION_H
#define SILKCODEC_SILKPREDICTION_H

#include <stdint.h>

#include "SilkCodec/SilkDecoder.h"
#include "SilkCodec/SilkTables.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SILK_NLSF_MAX_SURVIVORS 16

/* Kept between frames. */
typedef struct {
    float prevNlsfQ[SILK_MAX_ORDER]; /* previous quantised NLSFs, 0..1 */
    float prevLtpCodingGain;
    float hpLtpCodingGain;
} SilkPredictionState;

/* What the frame pipeline has decided for the frame. */
typedef struct {
    int32_t signalType;     /* SILK_VOICED or SILK_UNVOICED */
    int32_t order;          /* 10 or 16 */
    int32_t subframeLength; /* 40, 60, 80 or 120 */
    int32_t pitchLag[SILK_SUBFRAMES];
    float gain[SILK_SUBFRAMES];
    float speechActivity;   /* 0..1 */
    float sparseness;       /* 0..1 */
    float ltpRateWeight;
    int32_t lowComplexityLtp;
    int32_t interpolationEnabled; /* complexity allows NLSF interpolation */
    int32_t survivors;            /* 1..SILK_NLSF_MAX_SURVIVORS */
    int32_t firstFrameAfterReset; /* no interpolation and no fluctuation reduction */
    int32_t firstFrameInPacket;
    int32_t lossPercentage;
    int32_t packetMs;
} SilkPredictionInput;

/* What the step produces. */
typedef struct {
    float ltpTaps[SILK_SUBFRAMES * SILK_LTP_TAPS];
    float ltpWeights[SILK_SUBFRAMES][SILK_LTP_TAPS][SILK_LTP_TAPS];
    float ltpCodingGain; /* dB */
    int32_t periodicity;
    int32_t ltpIndex[SILK_SUBFRAMES];
    int32_t ltpScaleIndex;
    float ltpScale;
    int32_t nlsfIndex[SILK_MAX_NLSF_STAGES];
    int32_t nlsfInterpolation; /* 0..4, 4 = none */
    float nlsfQ[SILK_MAX_ORDER];
    float lpc[2][SILK_MAX_ORDER];
    float residualEnergy[SILK_SUBFRAMES];
} SilkPredictionFrame;

/* x points at the frame in the input history (order + max lag samples of history before it);
 * pitchResidual at the frame's part of the pitch residual (max lag + 2 samples before it). */
void SilkPrediction_Coefficients(SilkPredictionState *state, SilkPredictionFrame *out,
                                 const SilkPredictionInput *in, const float *x, const float *pitchResidual);

/* LTP analysis of four subframes of the residual r: taps, scaled weighting matrices and coding
 * gain (dB). gainWeight holds 1 / gain^2 per subframe. */
void SilkLtp_Analysis(float *taps, float weights[SILK_SUBFRAMES][SILK_LTP_TAPS][SILK_LTP_TAPS],
                      float *codingGain, const float *r, const int32_t *lags, const float *gainWeight,
                      int32_t subframeLength);
/* Chooses codebook and vectors; taps become the chosen vectors. */
void SilkLtp_Quantise(float *taps, int32_t *indices, int32_t *periodicity,
                      const float weights[SILK_SUBFRAMES][SILK_LTP_TAPS][SILK_LTP_TAPS], float rateWeight,
                      int32_t lowComplexity);
/* Scale index for the coding gain; updates the gain trackers. */
int32_t SilkLtp_ScaleControl(SilkPredictionState *state, float codingGain, int32_t firstFrameInPacket,
                             int32_t lossPercentage, int32_t packetMs);
/* LTP residual of four subframes, each order + subframe samples, scaled by the inverse gains;
 * x starts order samples before the frame. */
void SilkLtp_Residual(float *out, const float *x, const float *taps, const int32_t *lags,
                      const float *invGain, int32_t subframeLength, int32_t order);
/* Solves W b = v (5 x 5, symmetric) with diagonal loading when badly conditioned. */
void SilkLtp_SolveLdl(float *b, const double *w, const double *v);
/* e - 2 c'v + c'Wc, loaded until positive; 1 after repeated failure. */
double SilkLtp_ResidualEnergy(const float *c, const double *w, const double *v, double e);

/* Laroia weights of float NLSFs. */
void SilkNlsf_Weights(float *w, const float *nlsf, int32_t order);
/* Multi-stage NLSF quantisation; nlsf becomes the decoded, stabilised NLSFs. */
void SilkLsf_Quantise(int32_t *indices, float *nlsf, const SilkNlsfCodebook *book, const float *prevNlsfQ,
                      const float *weights, float rateWeight, float fluctuationWeight, int32_t survivors,
                      int32_t order, int32_t fluctuationReductionOff);

#ifdef __cplusplus
}
#endif

#endif
