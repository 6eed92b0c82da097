/* Sample loops of the conference bridge, written for the compiler's vectoriser (built with -O3). */
#ifndef PJSUB_INTERNAL_MIX_KERNELS_H
#define PJSUB_INTERNAL_MIX_KERNELS_H

#include <pj/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* dst = a + b */
void pjsub_mix_add2(pj_int32_t *dst, const pj_int16_t *a, const pj_int16_t *b, unsigned n);
/* dst += a */
void pjsub_mix_add(pj_int32_t *dst, const pj_int16_t *a, unsigned n);
/* Largest |src[i]|. */
pj_uint32_t pjsub_mix_max_abs(const pj_int32_t *src, unsigned n);
/* dst = clip(src * mul >> 7); mul 128 only clips. max_abs bounds |src| (chooses 32- or 64-bit math). */
void pjsub_mix_narrow(pj_int16_t *dst, const pj_int32_t *src, unsigned n, int mul, pj_uint32_t max_abs);
/* dst = clip(src * mul >> 7); dst may be src. */
void pjsub_mix_scale16(pj_int16_t *dst, const pj_int16_t *src, unsigned n, int mul);
/* Mean of |src[i]| (0 for n 0). */
pj_uint32_t pjsub_mix_avg_abs(const pj_int16_t *src, unsigned n);

#ifdef __cplusplus
}
#endif

#endif /* PJSUB_INTERNAL_MIX_KERNELS_H */
