/*
 * Mixing primitives for 16-bit PCM. pjsub_mix_add2 starts a 32-bit accumulator from two sources,
 * and pjsub_mix_add adds each further source into it. pjsub_mix_max_abs finds the accumulator's
 * peak magnitude. pjsub_mix_narrow then scales by mul/128 and saturates back to 16 bits, using
 * that peak to choose a 32-bit or a 64-bit multiply. pjsub_mix_scale16 applies the same gain to a
 * 16-bit buffer directly, and pjsub_mix_avg_abs gives the mean absolute level.
 */
#include "internal/mix_kernels.h"

#include <stdint.h>
#include <stdlib.h>

namespace {

// Saturates to the int16 range, e.g. 40000 becomes 32767 and -40000 becomes -32768.
inline pj_int16_t Clip(pj_int32_t v)
{
    return (pj_int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Same saturation for products that were widened to 64 bits.
inline pj_int16_t Clip64(pj_int64_t v)
{
    return (pj_int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

} // namespace

// One build for any x86-64, another with AVX2 (wider vectors, 16-bit abs and sign extension),
// chosen when the program starts. Not under ThreadSanitizer: the chooser runs while the dynamic
// loader relocates, before the sanitizer's runtime is up, and its instrumentation crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#  define PJSUB_MIX_CLONES __attribute__((target_clones("avx2", "default")))
#else
#  define PJSUB_MIX_CLONES
#endif

extern "C" {

// Overwrites dst rather than adding to it; the sum of two int16 values is at most 65534 in
// magnitude, so it fits in int32.
PJSUB_MIX_CLONES void pjsub_mix_add2(pj_int32_t *__restrict dst, const pj_int16_t *__restrict a, const pj_int16_t *__restrict b,
                    unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        dst[i] = (pj_int32_t)a[i] + b[i];
}

// Adds one more source into an accumulator already started by pjsub_mix_add2.
PJSUB_MIX_CLONES void pjsub_mix_add(pj_int32_t *__restrict dst, const pj_int16_t *__restrict a, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        dst[i] += a[i];
}

PJSUB_MIX_CLONES pj_uint32_t pjsub_mix_max_abs(const pj_int32_t *__restrict src, unsigned n)
{
    // Both start at 0, so n == 0 returns 0.
    pj_int32_t hi = 0, lo = 0;
    for (unsigned i = 0; i < n; ++i) {
        hi = src[i] > hi ? src[i] : hi;
        lo = src[i] < lo ? src[i] : lo;
    }
    // Negation in unsigned arithmetic, so lo = -5 gives 5 and INT32_MIN gives 2147483648 without
    // signed overflow.
    pj_uint32_t neg = (pj_uint32_t)0 - (pj_uint32_t)lo;
    return (pj_uint32_t)hi > neg ? (pj_uint32_t)hi : neg;
}

// mul is a gain in 1/128 steps, so 128 is unity and 256 doubles.
PJSUB_MIX_CLONES void pjsub_mix_narrow(pj_int16_t *__restrict dst, const pj_int32_t *__restrict src, unsigned n, int mul,
                      pj_uint32_t max_abs)
{
    // Unity gain needs no multiply, only saturation.
    if (mul == 128) {
        for (unsigned i = 0; i < n; ++i)
            dst[i] = Clip(src[i]);
    } else if ((pj_uint64_t)max_abs * (pj_uint64_t)(mul < 0 ? 0 : mul) <= INT32_MAX) {
        // For a non-negative mul, the check above guarantees that every src[i] * mul fits in
        // int32; e.g. max_abs 100000 with mul 256 gives 25.6 million.
        for (unsigned i = 0; i < n; ++i)
            dst[i] = Clip((src[i] * mul) >> 7);
    } else {
        for (unsigned i = 0; i < n; ++i)
            dst[i] = Clip64(((pj_int64_t)src[i] * mul) >> 7);
    }
}

// Without restrict, dst may be src itself, since each element is read before it is written at the
// same index.
PJSUB_MIX_CLONES void pjsub_mix_scale16(pj_int16_t *dst, const pj_int16_t *src, unsigned n, int mul)
{
    // 32768 * 65535 = 2147450880 < 2^31, so the 32-bit product cannot overflow here.
    if (mul <= 65535) {
        for (unsigned i = 0; i < n; ++i)
            dst[i] = Clip((src[i] * mul) >> 7);
    } else {
        for (unsigned i = 0; i < n; ++i)
            dst[i] = Clip64(((pj_int64_t)src[i] * mul) >> 7);
    }
}

PJSUB_MIX_CLONES pj_uint32_t pjsub_mix_avg_abs(const pj_int16_t *__restrict src, unsigned n)
{
    pj_uint32_t sum = 0;
    for (unsigned i = 0; i < n; ++i)
        sum += (pj_uint32_t)abs((int)src[i]);
    // n == 0 returns 0 instead of dividing by zero; the mean truncates.
    return n ? sum / n : 0;
}

} // extern "C"
