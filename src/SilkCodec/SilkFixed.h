/* Fixed-point helpers of the SILK codec. Wrapping steps run in unsigned arithmetic so that
 * damaged streams never reach undefined behaviour. */
#ifndef SILKCODEC_SILKFIXED_H
#define SILKCODEC_SILKFIXED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline int32_t SilkFix_AddWrap(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

static inline int32_t SilkFix_SubWrap(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a - (uint32_t)b);
}

static inline int32_t SilkFix_MulWrap(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a * (uint32_t)b);
}

/* Left shift that keeps the low 32 bits, also of negative values. */
static inline int32_t SilkFix_Shl(int32_t a, int shift)
{
    return (int32_t)((uint32_t)a << shift);
}

/* (a * b16) >> 16 with b taken as a signed 16-bit value (the 32x16 multiply-high). */
static inline int32_t SilkFix_MulWB(int32_t a, int32_t b)
{
    return (int32_t)(((int64_t)a * (int16_t)b) >> 16);
}

/* a + MulWB(b, c), wrapping. */
static inline int32_t SilkFix_MlaWB(int32_t a, int32_t b, int32_t c)
{
    return SilkFix_AddWrap(a, SilkFix_MulWB(b, c));
}

/* (a * b) >> 16 of two 32-bit values, the low 32 bits of the result. */
static inline int32_t SilkFix_MulWW(int32_t a, int32_t b)
{
    return (int32_t)(uint32_t)(uint64_t)(((int64_t)a * b) >> 16);
}

static inline int32_t SilkFix_MlaWW(int32_t a, int32_t b, int32_t c)
{
    return SilkFix_AddWrap(a, SilkFix_MulWW(b, c));
}

/* Rounding right shift, half up: ((a >> (s - 1)) + 1) >> 1; s >= 1. */
static inline int32_t SilkFix_RshiftRound(int32_t a, int shift)
{
    return shift == 1 ? (a >> 1) + (a & 1) : ((a >> (shift - 1)) + 1) >> 1;
}

static inline int64_t SilkFix_RshiftRound64(int64_t a, int shift)
{
    return shift == 1 ? (a >> 1) + (a & 1) : ((a >> (shift - 1)) + 1) >> 1;
}

static inline int32_t SilkFix_Sat16(int32_t a)
{
    return a > 32767 ? 32767 : (a < -32768 ? -32768 : a);
}

static inline int32_t SilkFix_AddSat32(int32_t a, int32_t b)
{
    int64_t s = (int64_t)a + b;
    return s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : (int32_t)s);
}

/* Left shift of a value first limited to what the shift keeps in 32 bits (so a saturated
 * result has its low bits clear). */
static inline int32_t SilkFix_ShlSat32(int32_t a, int shift)
{
    return SilkFix_Shl(a > (INT32_MAX >> shift) ? (INT32_MAX >> shift)
                       : (a < (INT32_MIN >> shift) ? (INT32_MIN >> shift) : a), shift);
}

static inline int32_t SilkFix_Limit(int32_t a, int32_t lo, int32_t hi)
{
    return a < lo ? lo : (a > hi ? hi : a);
}

static inline int32_t SilkFix_Abs(int32_t a)
{
    return a == INT32_MIN ? INT32_MAX : (a < 0 ? -a : a);
}

static inline int32_t SilkFix_Clz32(uint32_t a)
{
    return a == 0 ? 32 : __builtin_clz(a);
}

/* log2(x) in Q7; x > 0. */
int32_t SilkFix_Lin2Log(int32_t x);
/* 2^(y/128). */
int32_t SilkFix_Log2Lin(int32_t y);
/* About 2^q / b. */
int32_t SilkFix_InverseVarQ(int32_t b, int q);
/* About (a << q) / b. */
int32_t SilkFix_DivVarQ(int32_t a, int32_t b, int q);
/* Approximate square root. */
int32_t SilkFix_SqrtApprox(int32_t x);
/* Sum of squares with the smallest even shift that keeps it below 2^30. */
void SilkFix_Energy(int32_t *energy, int *shift, const int16_t *x, int n);

#ifdef __cplusplus
}
#endif

#endif
