/* Fixed-point LPC to NLSF conversion: roots of the symmetric and antisymmetric polynomials,
 * found on the cosine grid and refined by bisection and one linear step. */
#include "SilkCodec/SilkFixed.h"
#include "SilkCodec/SilkLpc.h"
#include "SilkCodec/SilkTables.h"

#define MAX_HALF 8
#define GRID_POINTS 128
#define BISECTION_STEPS 3
#define MAX_RETRIES 30

/* Builds the sum polynomial p and the difference polynomial q from the Q16 predictor, with the
   leading coefficient 65536 (1.0 in Q16) at index half. Each low coefficient pairs a mirrored tap
   a[half-k-1] with a[half+k], and all arithmetic wraps instead of saturating. */
static void MakePolynomials(int32_t *p, int32_t *q, const int32_t *a, int32_t half)
{
    p[half] = q[half] = 65536;
    for (int32_t k = 0; k < half; k++) {
        int32_t minusLow = SilkFix_SubWrap(0, a[half - k - 1]);
        p[k] = SilkFix_SubWrap(minusLow, a[half + k]);
        q[k] = SilkFix_AddWrap(minusLow, a[half + k]);
    }
    /* Divide out the trivial roots at z = -1 and z = 1. */
    for (int32_t k = half; k > 0; k--) {
        /* Runs from the top down so that each step subtracts or adds the coefficient already
           reduced one index higher. */
        p[k - 1] = SilkFix_SubWrap(p[k - 1], p[k]);
        q[k - 1] = SilkFix_AddWrap(q[k - 1], q[k]);
    }
    /* Chebyshev form: powers of cos. */
    for (int32_t k = 2; k <= half; k++) {
        for (int32_t n = half; n > k; n--) {
            p[n - 2] = SilkFix_SubWrap(p[n - 2], p[n]);
            q[n - 2] = SilkFix_SubWrap(q[n - 2], q[n]);
        }
        p[k - 2] = SilkFix_SubWrap(p[k - 2], SilkFix_Shl(p[k], 1));
        q[k - 2] = SilkFix_SubWrap(q[k - 2], SilkFix_Shl(q[k], 1));
    }
}

/* Horner evaluation in Q16: xQ12 * 16 turns the Q12 cosine into Q16, and each product is shifted
   back by 16. For example, xQ12 = 4096 (cos = 1) gives x = 65536, so the result is the plain sum
   of the coefficients. */
static int32_t Evaluate(const int32_t *p, int32_t xQ12, int32_t half)
{
    int64_t x = (int64_t)xQ12 * 16;
    int32_t y = p[half];
    for (int32_t n = half - 1; n >= 0; n--)
        y = SilkFix_AddWrap(p[n], (int32_t)(((int64_t)y * x) >> 16));
    return y;
}

/* A value of exactly zero counts as a change on either side, so a root that falls on a grid point
   is caught in the interval that ends there. */
static int32_t SignChange(int32_t lo, int32_t hi)
{
    return (lo <= 0 && hi >= 0) || (lo >= 0 && hi <= 0);
}

/* Roots of p and q interlace, so the search alternates between them (root & 1 picks the
   polynomial). Grid point k maps to k << 8 in Q15, so the 128 points span 0..32768. aQ16 is
   written back with bandwidth expansion whenever a retry happens. */
void SilkLpc_ToNlsf(int32_t *nlsfQ15, int32_t *aQ16, int32_t order)
{
    int32_t p[MAX_HALF + 1], q[MAX_HALF + 1];
    int32_t half = order >> 1;
    const int32_t *cosQ12 = SilkTable_CosQ12;
    MakePolynomials(p, q, aQ16, half);
    const int32_t *poly[2] = {p, q};

    int32_t retries = 0;
    int32_t root = 0;
    int32_t k = 1;
    const int32_t *cur = p;
    int32_t xlo = cosQ12[0];
    int32_t ylo = Evaluate(p, xlo, half);
    /* A negative value at the first grid point means the first root lies at 0; it is stored
       directly and the search continues with q. */
    if (ylo < 0) {
        nlsfQ15[0] = 0;
        cur = q;
        ylo = Evaluate(q, xlo, half);
        root = 1;
    }
    for (;;) {
        int32_t xhi = cosQ12[k];
        int32_t yhi = Evaluate(cur, xhi, half);
        if (SignChange(ylo, yhi)) {
            /* Starts one full grid step (256) below k << 8. Each bisection step that moves xlo
               adds 128, 64 and then 32, and the linear step adds up to 32 more. So a root found
               right at xhi gives -256 + 224 + 32 = 0, that is v = k << 8. */
            int32_t frac = -256;
            for (int32_t m = 0; m < BISECTION_STEPS; m++) {
                int32_t xmid = SilkFix_RshiftRound(xlo + xhi, 1);
                int32_t ymid = Evaluate(cur, xmid, half);
                if (SignChange(ylo, ymid)) {
                    xhi = xmid;
                    yhi = ymid;
                } else {
                    xlo = xmid;
                    ylo = ymid;
                    frac += 128 >> m;
                }
            }
            int64_t den = (int64_t)ylo - yhi;
            /* For large magnitudes, 32 * ylo / den is computed as ylo / (den >> 5), which
               truncates instead of rounding. */
            if (ylo >= 65536 || ylo <= -65536) {
                int64_t d = den >> 5;
                if (d != 0)
                    frac += (int32_t)(ylo / d);
            } else if (den != 0) {
                frac += (int32_t)((32 * (int64_t)ylo + den / 2) / den);
            }
            int32_t v = (k << 8) + frac;
            nlsfQ15[root] = v > 32767 ? 32767 : v;
            root++;
            if (root >= order)
                return;
            cur = poly[root & 1];
            /* The next root is searched from the previous grid point, since it may lie in the same
               interval. Its starting value is not evaluated but assumed: positive (4096) when root
               mod 4 is 0 or 1, negative when it is 2 or 3. */
            xlo = cosQ12[k - 1];
            ylo = (root & 2) ? -4096 : 4096;
        } else {
            k++;
            xlo = xhi;
            ylo = yhi;
            /* Running past the last grid point with roots still missing triggers a retry. The
               retry expands the bandwidth of aQ16 in place with a chirp of 65536 - (10 + r) * r,
               for example 65525 on retry 1 and 64336 on retry 30. */
            if (k > GRID_POINTS) {
                retries++;
                if (retries > MAX_RETRIES) {
                    /* After 30 retries, the output falls back to evenly spaced values. For order
                       16 the step is 32768 / 17 = 1927, so nlsf[i] = (i + 1) * 1927. */
                    for (int32_t i = 0; i < order; i++)
                        nlsfQ15[i] = (i + 1) * (32768 / (order + 1));
                    return;
                }
                SilkLpc_BandwidthExpand32(aQ16, order, 65536 - (10 + retries) * retries);
                MakePolynomials(p, q, aQ16, half);
                k = 1;
                root = 0;
                cur = p;
                xlo = cosQ12[0];
                ylo = Evaluate(p, xlo, half);
                if (ylo < 0) {
                    nlsfQ15[0] = 0;
                    cur = q;
                    ylo = Evaluate(q, xlo, half);
                    root = 1;
                }
            }
        }
    }
}
