/*
 * Fixed-point approximations of log2, 2^x, reciprocal, division and square root, plus a sum of
 * squares with an automatic shift. The log and the root start from ClzFrac, which splits a value
 * into its leading-one position and seven mantissa bits. The reciprocal and the division normalise
 * their operands, take a 16-bit reciprocal, refine it with one residual step, and let ScaleBack
 * bring the result to the requested Q.
 */
#include "SilkCodec/SilkFixed.h"

/* Leading zeros and the 7 bits below the leading one (zero-padded for small values). */
static void ClzFrac(int32_t x, int32_t *lz, int32_t *frac)
{
    uint32_t u = (uint32_t)x;
    int32_t z = SilkFix_Clz32(u);
    int rot = 24 - z;
    /* Rotating by 24 - z brings the seven bits under the leading one to the bottom, e.g. 200 has z
       = 24, no rotation and frac 72; zero gives z = 32 and frac 0. */
    uint32_t r = rot >= 0 ? (rot == 0 ? u : (u >> rot) | (u << (32 - rot)))
                          : (u << -rot) | (u >> (32 + rot));
    *lz = z;
    *frac = (int32_t)(r & 0x7F);
}

int32_t SilkFix_Lin2Log(int32_t x)
{
    int32_t lz, f;
    ClzFrac(x, &lz, &f);
    /* The integer part (31 - lz) goes to Q7, plus the mantissa with a parabolic correction; e.g.
       256 gives lz 23, f 0 and 1024, which is 8.0. */
    return ((31 - lz) << 7) + f + SilkFix_MulWB(f * (128 - f), 179);
}

int32_t SilkFix_Log2Lin(int32_t y)
{
    if (y < 0)
        return 0;
    /* 3967 >> 7 is 30, so the largest power built is 2^30 and never 1 << 31. */
    if (y > 3967)
        return INT32_MAX;
    int32_t b = (int32_t)1 << (y >> 7);
    int32_t f = y & 0x7F;
    int32_t g = f + SilkFix_MulWB(f * (128 - f), -174);
    /* Above 2048, b can reach 2^30, so b is shifted before the product to keep b * g inside 32
       bits. */
    if (y < 2048)
        return b + ((b * g) >> 7);
    return b + (b >> 7) * g;
}

/* A non-positive shift becomes a saturating left shift, and shifts of 32 or more give 0 rather
   than an undefined shift. */
static int32_t ScaleBack(int32_t r, int s)
{
    if (s <= 0)
        return SilkFix_ShlSat32(r, -s);
    return s < 32 ? r >> s : 0;
}

int32_t SilkFix_InverseVarQ(int32_t b, int q)
{
    if (b == 0)
        return INT32_MAX;
    int h = SilkFix_Clz32((uint32_t)SilkFix_Abs(b)) - 1;
    int32_t n = SilkFix_Shl(b, h);
    /* Normalising gives n >> 16 a magnitude of at least 2^14, so this never divides by zero. */
    int32_t inv = (INT32_MAX >> 2) / (n >> 16);
    int32_t r = SilkFix_Shl(inv, 16);
    int32_t e = SilkFix_Shl(-SilkFix_MulWB(n, inv), 3);
    r = SilkFix_MlaWW(r, e, inv);
    return ScaleBack(r, 61 - h - q);
}

int32_t SilkFix_DivVarQ(int32_t a, int32_t b, int q)
{
    if (b == 0)
        return a >= 0 ? INT32_MAX : INT32_MIN;
    int ha = SilkFix_Clz32((uint32_t)SilkFix_Abs(a)) - 1;
    int hb = SilkFix_Clz32((uint32_t)SilkFix_Abs(b)) - 1;
    if (ha < 0)
        ha = 0;
    int32_t an = SilkFix_Shl(a, ha);
    int32_t bn = SilkFix_Shl(b, hb);
    int32_t inv = (INT32_MAX >> 2) / (bn >> 16);
    int32_t r = SilkFix_MulWB(an, inv);
    /* hi is the upper half of bn * r. Subtracting it, times 8, from an leaves the residual that
       the second step adds back through inv. */
    int32_t hi = (int32_t)(((int64_t)bn * r) >> 32);
    an = SilkFix_SubWrap(an, SilkFix_Shl(hi, 3));
    r = SilkFix_MlaWB(r, an, inv);
    return ScaleBack(r, 29 + ha - hb - q);
}

int32_t SilkFix_SqrtApprox(int32_t x)
{
    if (x <= 0)
        return 0;
    int32_t lz, f;
    ClzFrac(x, &lz, &f);
    /* The start value depends on the parity of lz and halves for every two leading zeros; f then
       adds a linear correction. */
    int32_t y = (lz & 1) ? 32768 : 46214;
    y >>= lz >> 1;
    return SilkFix_MlaWB(y, y, 213 * f);
}

void SilkFix_Energy(int32_t *energy, int *shift, const int16_t *x, int n)
{
    /* Shifts 0, 2, 4, ... are tried in turn, each a full pass over x; n of zero returns energy 0
       with shift 0. */
    for (int s = 0;; s += 2) {
        int64_t sum = 0;
        for (int i = 0; i < n; i++)
            sum += ((int32_t)x[i] * x[i]) >> s;
        if (sum < ((int64_t)1 << 30)) {
            *energy = (int32_t)sum;
            *shift = s;
            return;
        }
    }
}
