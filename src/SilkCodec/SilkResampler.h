/* Fixed-point sample-rate converter for mono 16-bit signals, 8000..192000 Hz. */
#ifndef SILKCODEC_SILKRESAMPLER_H
#define SILKCODEC_SILKRESAMPLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SilkResampler;
typedef void (*SilkResamplerKernel)(struct SilkResampler *rs, int16_t *out, const int16_t *in, int32_t count);
typedef void (*SilkResamplerOuterKernel)(int32_t *memory, int16_t *out, const int16_t *in, int32_t count);

typedef struct SilkResampler {
    int32_t iirMemory[6];
    int32_t firMemory[16];
    int32_t down2Memory[2];
    SilkResamplerKernel mainKernel;
    SilkResamplerOuterKernel up2Kernel; /* inside the interpolator: low or high quality */
    int32_t batchSize;
    int32_t invRatioQ16;
    int32_t firFractions;
    int32_t input2x;
    const int16_t *coefficients;
    int32_t preDownMemory[2];
    int32_t postUpMemory[2];
    SilkResamplerOuterKernel preDownKernel;
    SilkResamplerOuterKernel postUpKernel;
    int32_t outerBatchSize;
    int32_t ratioQ16;
    int32_t preDecimators;
    int32_t postUpsamplers;
    int32_t inRateHz, outRateHz; /* what the last successful Setup was for */
    int32_t magic;
} SilkResampler;

/* 0, or -1 for a rate outside 8000..192000 (the state is then cleared but unusable). */
int32_t SilkResampler_Setup(SilkResampler *rs, int32_t inRateHz, int32_t outRateHz);
/* Writes count * outRate / inRate samples; -1 (nothing written) when never set up. */
int32_t SilkResampler_Process(SilkResampler *rs, int16_t *out, const int16_t *in, int32_t count);

/* Fixed decimators by 2, 3/2 and 3 (memories of 2, 6 and 8 words). */
void SilkResampler_Down2(int32_t *memory, int16_t *out, const int16_t *in, int32_t count);
void SilkResampler_Down3Over2(int32_t *memory, int16_t *out, const int16_t *in, int32_t count);
void SilkResampler_Down3(int32_t *memory, int16_t *out, const int16_t *in, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
