/* Floating-point LPC helpers of the encoder's analysis, and the conversions to the fixed-point
 * routines that the decoder shares. Predictor convention: x[n] is predicted by
 * sum_j a[j] * x[n - 1 - j]. */
#ifndef SILKCODEC_SILKLPCFLOAT_H
#define SILKCODEC_SILKLPCFLOAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Burg analysis over `blocks` stacked blocks of blockLength samples; returns the residual
 * energy. */
float SilkLpc_Burg(float *a, const float *x, int32_t blockLength, int32_t blocks, float whiteNoiseFraction,
                   int32_t order);
/* Levinson recursion on autocorrelations r[0..order]; returns the residual energy. */
float SilkLpc_Levinson(float *a, const float *r, int32_t order);
/* Inverse prediction gain, or 1 for an unstable filter. */
float SilkLpc_InverseGainFloat(const float *a, int32_t order);
void SilkLpc_BandwidthExpandFloat(float *a, int32_t order, float chirp);
/* out[i] = x[i] - sum_j a[j] x[i-1-j] for i >= order; the first order outputs are 0. */
void SilkLpc_AnalysisFilter(float *out, const float *a, const float *x, int32_t length, int32_t order);
/* Float wrappers over the fixed-point conversions (NLSFs in 0..1). */
void SilkLpc_ToNlsfFloat(float *nlsf, const float *a, int32_t order);
void SilkNlsf_ToLpcFloat(float *a, const float *nlsf, int32_t order);
void SilkNlsf_InterpolateFloat(float *out, const float *x0, const float *x1, int32_t factorQ2,
                               int32_t order);
/* Stabilisation of float NLSFs through their Q15 values. */
void SilkNlsf_StabiliseFloat(float *nlsf, const int16_t *minDistQ15, int32_t order);

#ifdef __cplusplus
}
#endif

#endif
