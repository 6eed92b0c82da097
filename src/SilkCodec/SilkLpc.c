/*
 * Decodes NLSFs from a multi-stage codebook and forces them to minimum spacing. It then turns them
 * into Q12 LPC coefficients kept inside 16 bits; the stable variant also bandwidth-expands them
 * until the step-down test in SilkLpc_InversePredictionGain passes. Stabilise repairs the
 * worst-spaced pair each round and falls back to sort-and-clamp. ToLpc builds two polynomials from
 * alternating cosines and combines them. Both bandwidth expansions scale coefficient i by the
 * chirp to the power i + 1.
 */
#include "SilkCodec/SilkLpc.h"

#include "SilkCodec/SilkFixed.h"

/* Sizes every stack buffer here, so order may not exceed 16; ToLpc also needs an even order
   because it gives order >> 1 factors to each polynomial. */
#define MAX_ORDER 16
#define STABILISE_ROUNDS 20
/* Coefficients are Q16 in the gain test, so this is just under 1.0 (65536); a larger magnitude
   counts as unstable. */
#define A_LIMIT_Q16 65520

void SilkNlsf_Decode(int32_t *nlsfQ15, const SilkNlsfCodebook *book, const int32_t *indices)
{
    int32_t order = book->order;
    for (int32_t i = 0; i < order; i++)
        nlsfQ15[i] = 0;
    for (int32_t s = 0; s < book->stages; s++) {
        /* indices[s] selects a row of order entries, so it must be below that stage's vector
           count. */
        const int16_t *vec = book->stage[s].vectorsQ15 + indices[s] * order;
        for (int32_t i = 0; i < order; i++)
            nlsfQ15[i] += vec[i];
    }
    SilkNlsf_Stabilise(nlsfQ15, book->minDistQ15, order);
}

/* d has order + 1 entries: d[0] is the floor above 0, d[i] the gap between x[i-1] and x[i], and
   d[order] the gap below 32768. Each round repairs only the worst margin and stops once all
   margins are non-negative. */
void SilkNlsf_Stabilise(int32_t *x, const int16_t *d, int32_t order)
{
    for (int32_t round = 0; round < STABILISE_ROUNDS; round++) {
        int32_t minMargin = x[0] - d[0];
        int32_t at = 0;
        for (int32_t i = 1; i < order; i++) {
            int32_t margin = x[i] - (x[i - 1] + d[i]);
            if (margin < minMargin) {
                minMargin = margin;
                at = i;
            }
        }
        int32_t last = 32768 - (x[order - 1] + d[order]);
        if (last < minMargin) {
            minMargin = last;
            at = order;
        }
        if (minMargin >= 0)
            return;
        if (at == 0) {
            x[0] = d[0];
        } else if (at == order) {
            x[order - 1] = 32768 - d[order];
        } else {
            /* For an interior pair, lowCentre is the lowest centre that leaves room for all lower
               gaps, e.g. at = 1 with d[0] = 250 and d[1] = 300 gives 400; highCentre mirrors it
               from the top. */
            int32_t lowCentre = d[at] >> 1;
            for (int32_t k = 0; k < at; k++)
                lowCentre += d[k];
            int32_t highCentre = 32768 - (d[at] - (d[at] >> 1));
            for (int32_t k = order; k > at; k--)
                highCentre -= d[k];
            /* The pair is re-placed around its rounded mean at exactly d[at] apart, e.g. 1000 and
               1100 with d[at] = 300 become 900 and 1200. */
            int32_t centre = SilkFix_RshiftRound(x[at - 1] + x[at], 1);
            /* Bounds may cross for extreme distances; the lower one wins as a clamp would. */
            centre = centre > highCentre ? highCentre : centre;
            centre = centre < lowCentre ? lowCentre : centre;
            x[at - 1] = centre - (d[at] >> 1);
            x[at] = x[at - 1] + d[at];
        }
    }
    /* Fallback: sort, then push apart from both ends. */
    for (int32_t i = 1; i < order; i++) {
        int32_t v = x[i];
        int32_t j = i - 1;
        while (j >= 0 && x[j] > v) {
            x[j + 1] = x[j];
            j--;
        }
        x[j + 1] = v;
    }
    /* After the insertion sort, the forward pass enforces each lower gap and the backward pass
       each upper gap, so the backward pass has the last word. */
    if (x[0] < d[0])
        x[0] = d[0];
    for (int32_t i = 1; i < order; i++) {
        if (x[i] < x[i - 1] + d[i])
            x[i] = x[i - 1] + d[i];
    }
    if (x[order - 1] > 32768 - d[order])
        x[order - 1] = 32768 - d[order];
    for (int32_t i = order - 2; i >= 0; i--) {
        if (x[i] > x[i + 1] - d[i + 1])
            x[i] = x[i + 1] - d[i + 1];
    }
}

/* One of the two polynomials from every other cosine (Q20). */
static void FindPolynomial(int32_t *out, const int32_t *cosQ20, int32_t half)
{
    /* Multiplies in one factor per cosine it is given, reading every other entry of cosQ20.
       Coefficients are updated from the top down, so each one reads the previous step's values.
       out needs half + 1 entries. */
    out[0] = 1 << 20;
    out[1] = -cosQ20[0];
    for (int32_t k = 1; k < half; k++) {
        int64_t t = cosQ20[2 * k];
        out[k + 1] = SilkFix_SubWrap(SilkFix_Shl(out[k - 1], 1), (int32_t)SilkFix_RshiftRound64(t * out[k], 20));
        for (int32_t n = k; n > 1; n--)
            out[n] = SilkFix_AddWrap(out[n], SilkFix_SubWrap(out[n - 2],
                                                             (int32_t)SilkFix_RshiftRound64(t * out[n - 1], 20)));
        out[1] = SilkFix_SubWrap(out[1], (int32_t)t);
    }
}

void SilkNlsf_ToLpc(int16_t *aQ12, const int32_t *nlsfQ15, int32_t order)
{
    int32_t cosQ20[MAX_ORDER];
    int32_t p[MAX_ORDER / 2 + 1], q[MAX_ORDER / 2 + 1];
    int32_t a[MAX_ORDER];
    int32_t half = order >> 1;
    for (int32_t k = 0; k < order; k++) {
        /* Clamping to 32767 keeps i at 127 at most, so the table is read up to index 128. */
        int32_t n = SilkFix_Limit(nlsfQ15[k], 0, 32767);
        int32_t i = n >> 8;
        int32_t f = n & 0xFF;
        /* Linear interpolation between neighbouring Q12 entries over 256 steps; the shift by 8
           yields Q20. */
        cosQ20[k] = SilkFix_Shl(SilkTable_CosQ12[i], 8) + f * (SilkTable_CosQ12[i + 1] - SilkTable_CosQ12[i]);
    }
    /* p takes cosines 0, 2, 4, ... and q takes cosines 1, 3, 5, ... */
    FindPolynomial(p, cosQ20, half);
    FindPolynomial(q, cosQ20 + 1, half);
    for (int32_t k = 0; k < half; k++) {
        /* Each output pair comes from the sum of p's neighbouring coefficients and the difference
           of q's. The rounding shift by 9 leaves values that are tested below against 16 bits. */
        int32_t pt = SilkFix_AddWrap(p[k + 1], p[k]);
        int32_t qt = SilkFix_SubWrap(q[k + 1], q[k]);
        a[k] = -SilkFix_RshiftRound(SilkFix_AddWrap(pt, qt), 9);
        a[order - k - 1] = SilkFix_RshiftRound(SilkFix_SubWrap(qt, pt), 9);
    }
    int32_t round;
    /* Up to 10 rounds of expansion run while some coefficient exceeds 16 bits, and the chirp
       shrinks with the excess and its position. E.g. 40000 at index 0 gives 65470 - 118382511 /
       10000 = 53632. */
    for (round = 0; round < 10; round++) {
        int32_t maxAbs = 0, at = 0;
        for (int32_t k = 0; k < order; k++) {
            int32_t v = SilkFix_Abs(a[k]);
            if (v > maxAbs) {
                maxAbs = v;
                at = k;
            }
        }
        if (maxAbs <= 32767)
            break;
        /* Capping at 98369 keeps 16367 * (maxAbs - 32767) below 2^31. */
        if (maxAbs > 98369)
            maxAbs = 98369;
        int32_t chirp = 65470 - (16367 * (maxAbs - 32767)) / ((maxAbs * (at + 1)) >> 2);
        SilkLpc_BandwidthExpand32(a, order, chirp);
    }
    /* A coefficient still too large after 10 rounds is simply saturated. */
    if (round == 10) {
        for (int32_t k = 0; k < order; k++)
            a[k] = SilkFix_Sat16(a[k]);
    }
    for (int32_t k = 0; k < order; k++)
        aQ12[k] = (int16_t)a[k];
}

void SilkNlsf_ToLpcStable(int16_t *aQ12, const int32_t *nlsfQ15, int32_t order)
{
    SilkNlsf_ToLpc(aQ12, nlsfQ15, order);
    int32_t invGain;
    /* Each failed test expands again with 65536 - (10 + i) * i, which is 65536 at i = 0, 65525 at
       i = 1 and 64985 at i = 19; the expansions accumulate, and after 20 failures the filter
       becomes all zeros. */
    for (int32_t i = 0; i < STABILISE_ROUNDS; i++) {
        if (!SilkLpc_InversePredictionGain(&invGain, aQ12, order))
            return;
        SilkLpc_BandwidthExpand(aQ12, order, 65536 - (10 + i) * i);
    }
    for (int32_t k = 0; k < order; k++)
        aQ12[k] = 0;
}

static int32_t MulHigh32(int32_t a, int32_t b)
{
    return (int32_t)(((int64_t)a * b) >> 32);
}

/* Step-down recursion from the highest coefficient: each one, in Q16, is the next reflection
   coefficient. The gain is multiplied by 1 - rc^2, and the lower coefficients are updated and
   divided by it. Any magnitude above A_LIMIT_Q16 returns 1 without writing *invGainQ30. */
int32_t SilkLpc_InversePredictionGain(int32_t *invGainQ30, const int16_t *aQ12, int32_t order)
{
    int32_t buf[2][MAX_ORDER];
    /* The buffers alternate by the parity of k, starting from the one the first step does not
       write, so old and cur never alias. */
    int32_t *cur = buf[order & 1];
    for (int32_t k = 0; k < order; k++)
        cur[k] = (int32_t)aQ12[k] * 16;
    int32_t gain = 1 << 30;
    for (int32_t k = order - 1; k > 0; k--) {
        if (cur[k] > A_LIMIT_Q16 || cur[k] < -A_LIMIT_Q16)
            return 1;
        /* rc is Q31; its square via MulHigh32 is Q30 and is subtracted from 1.0 in Q30. */
        int32_t rc = -SilkFix_Shl(cur[k], 15);
        int32_t m1 = (INT32_MAX >> 1) - MulHigh32(rc, rc);
        /* About 2^46 / m1, that is 1 / m1 in Q16. */
        int32_t m2 = SilkFix_InverseVarQ(m1, 46);
        /* Q30 times Q30 over 2^32 is Q28, and the shift by 2 returns it to Q30. */
        gain = SilkFix_Shl(MulHigh32(gain, m1), 2);
        int32_t *old = cur;
        cur = buf[k & 1];
        /* The inverse, normalised to full headroom, scales the updated coefficients back. */
        int32_t headroom = SilkFix_Clz32((uint32_t)m2) - 1;
        int32_t m2Norm = SilkFix_Shl(m2, headroom);
        for (int32_t n = 0; n < k; n++) {
            /* old (Q16) times rc (Q31) over 2^32 is Q15, doubled back to Q16. */
            int32_t t = SilkFix_SubWrap(old[n], SilkFix_Shl(MulHigh32(old[k - n - 1], rc), 1));
            cur[n] = SilkFix_Shl(MulHigh32(t, m2Norm), 16 - headroom);
        }
    }
    if (cur[0] > A_LIMIT_Q16 || cur[0] < -A_LIMIT_Q16)
        return 1;
    int32_t rc = -SilkFix_Shl(cur[0], 15);
    int32_t m1 = (INT32_MAX >> 1) - MulHigh32(rc, rc);
    gain = SilkFix_Shl(MulHigh32(gain, m1), 2);
    *invGainQ30 = gain;
    return 0;
}

/* Powers come from c + c(c - 1) = c^2 in Q16, e.g. 65525 then 65514, so a[i] ends up scaled by
   chirp^(i + 1). */
void SilkLpc_BandwidthExpand(int16_t *a, int32_t order, int32_t chirpQ16)
{
    int32_t minusOne = chirpQ16 - 65536;
    for (int32_t i = 0; i < order - 1; i++) {
        a[i] = (int16_t)SilkFix_RshiftRound(a[i] * chirpQ16, 16);
        chirpQ16 += SilkFix_RshiftRound(chirpQ16 * minusOne, 16);
    }
    a[order - 1] = (int16_t)SilkFix_RshiftRound(a[order - 1] * chirpQ16, 16);
}

void SilkLpc_BandwidthExpand32(int32_t *a, int32_t order, int32_t chirpQ16)
{
    /* Powers of the chirp by repeated multiplication, in full 32-bit precision. */
    int32_t power = chirpQ16;
    for (int32_t i = 0; i < order - 1; i++) {
        a[i] = SilkFix_MulWW(a[i], power);
        power = SilkFix_MulWW(chirpQ16, power);
    }
    a[order - 1] = SilkFix_MulWW(a[order - 1], power);
}
