/* Kernels shared by the resampler's set-up and processing. */
#ifndef SILKCODEC_SILKRESAMPLERPRIVATE_H
#define SILKCODEC_SILKRESAMPLERPRIVATE_H

#include <stdint.h>

/* Largest number of samples a fixed decimator filters per pass; its stack buffer holds this many
   plus the history, and longer inputs take several passes. */
#define SILK_RESAMPLER_MAX_BATCH 480
#define SILK_RESAMPLER_MAGIC 123456789

void SilkResampler_Up2Low(int32_t *s, int16_t *out, const int16_t *in, int32_t count);
void SilkResampler_Up2High(int32_t *s, int16_t *out, const int16_t *in, int32_t count);
void SilkResampler_Up4(int32_t *s, int16_t *out, const int16_t *in, int32_t count);
void SilkResampler_Down4(int32_t *s, int16_t *out, const int16_t *in, int32_t count);
/* Second-order recursion with Q8 outputs; s holds two words and aQ14 two coefficients. */
void SilkResampler_Ar2(int32_t *s, int32_t *outQ8, const int16_t *in, const int16_t *aQ14, int32_t count);

#endif
