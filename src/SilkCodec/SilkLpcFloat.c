/*
 * Floating-point LPC analysis, working in double internally: multi-block Burg and Levinson
 * estimation, a reflection-coefficient stability gain, bandwidth expansion and a residual filter.
 * Conversions between float LPC and NLSF values round to Q15 or Q16 integers and hand the work to
 * the fixed-point routines of SilkLpc.h, so results land on those integer grids. Coefficients use
 * the sign where x[i] is predicted by +a[j] * x[i-1-j], which SilkLpc_AnalysisFilter subtracts.
 */
#include "SilkCodec/SilkLpcFloat.h"

#include <math.h>

#include "SilkCodec/SilkLpc.h"

/* Stack arrays fix the largest order at 16. */
#define MAX_ORDER 16

static double Inner(const float *x, const float *y, int32_t n)
{
    double s = 0.0;
    for (int32_t i = 0; i < n; i++)
        s += (double)x[i] * y[i];
    return s;
}

/* x holds blocks of blockLength samples back to back, and lag correlations are summed per block so
   no lag crosses a block boundary. The white-noise fraction inflates the zero-lag energy, and 1e-9
   keeps silent input from dividing by zero. */
float SilkLpc_Burg(float *a, const float *x, int32_t blockLength, int32_t blocks, float whiteNoiseFraction,
                   int32_t order)
{
    double firstRow[MAX_ORDER] = {0}, lastRow[MAX_ORDER];
    double caf[MAX_ORDER + 1] = {0}, cab[MAX_ORDER + 1] = {0}, af[MAX_ORDER] = {0};
    double c0 = Inner(x, x, blockLength * blocks);
    for (int32_t s = 0; s < blocks; s++) {
        const float *p = x + s * blockLength;
        for (int32_t n = 1; n <= order; n++)
            firstRow[n - 1] += Inner(p, p + n, blockLength - n);
    }
    for (int32_t n = 0; n < order; n++)
        lastRow[n] = firstRow[n];
    /* E.g. c0 = 100 with fraction 0.001 gives 100.1 plus 1e-9. */
    caf[0] = cab[0] = c0 + whiteNoiseFraction * c0 + 1e-9;

    for (int32_t n = 0; n < order; n++) {
        /* Samples entering at both block ends update the correlations. */
        for (int32_t s = 0; s < blocks; s++) {
            const float *p = x + s * blockLength;
            double t1 = p[n];
            double t2 = p[blockLength - n - 1];
            for (int32_t k = 0; k < n; k++) {
                firstRow[k] -= (double)p[n] * p[n - k - 1];
                lastRow[k] -= (double)p[blockLength - n - 1] * p[blockLength - n + k];
                t1 += p[n - k - 1] * af[k];
                t2 += p[blockLength - n + k] * af[k];
            }
            for (int32_t k = 0; k <= n; k++) {
                caf[k] -= t1 * p[n - k];
                cab[k] -= t2 * p[blockLength - n + k - 1];
            }
        }
        double t1 = firstRow[n], t2 = lastRow[n];
        for (int32_t k = 0; k < n; k++) {
            t1 += lastRow[n - k - 1] * af[k];
            t2 += firstRow[n - k - 1] * af[k];
        }
        caf[n + 1] = t1;
        cab[n + 1] = t2;
        double num = cab[n + 1], nrgB = cab[0], nrgF = caf[0];
        for (int32_t k = 0; k < n; k++) {
            num += cab[n - k] * af[k];
            nrgB += cab[k + 1] * af[k];
            nrgF += caf[k + 1] * af[k];
        }
        /* The reflection coefficient is the forward-backward cross term over the sum of both error
           energies. */
        double rc = -2.0 * num / (nrgF + nrgB);
        /* Symmetric in-place update of the pairs (k, n - k - 1); a middle element reads the same
           value twice, so both writes agree. */
        for (int32_t k = 0; k < (n + 1) >> 1; k++) {
            double u = af[k], v = af[n - k - 1];
            af[k] = u + rc * v;
            af[n - k - 1] = v + rc * u;
        }
        af[n] = rc;
        for (int32_t k = 0; k <= n + 1; k++) {
            double u = caf[k];
            caf[k] += rc * cab[n - k + 1];
            cab[n - k + 1] += rc * u;
        }
    }
    /* sumSq starts at 1.0 for the leading filter tap, so the subtraction removes the noise-floor
       energy c0 * fraction * (1 + sum of af^2). */
    double nrg = caf[0], sumSq = 1.0;
    for (int32_t k = 0; k < order; k++) {
        nrg += caf[k + 1] * af[k];
        sumSq += af[k] * af[k];
        /* Negated to the +a prediction sign used by the rest of this file. */
        a[k] = (float)-af[k];
    }
    nrg -= whiteNoiseFraction * c0 * sumSq;
    return (float)nrg;
}

/* r holds order + 1 lags. minNrg, 1e-12 of r[0] plus 1e-9, floors the error energy, so for
   non-negative r[0] each division stays away from zero. */
float SilkLpc_Levinson(float *a, const float *r, int32_t order)
{
    double minNrg = 1e-12 * r[0] + 1e-9;
    double nrg = r[0] > minNrg ? r[0] : minNrg;
    double tmp[MAX_ORDER];
    for (int32_t k = 0; k < order; k++)
        a[k] = 0.0f;
    for (int32_t m = 0; m < order; m++) {
        double acc = r[m + 1];
        for (int32_t i = 0; i < m; i++)
            acc -= (double)a[i] * r[m - i];
        double rc = acc / nrg;
        nrg *= 1.0 - rc * rc;
        if (nrg < minNrg)
            nrg = minNrg;
        /* tmp holds the new values because a[i] and a[m - 1 - i] must both be read before either
           is overwritten. */
        for (int32_t i = 0; i < m; i++)
            tmp[i] = a[i] - rc * a[m - 1 - i];
        for (int32_t i = 0; i < m; i++)
            a[i] = (float)tmp[i];
        a[m] = (float)rc;
    }
    return (float)nrg;
}

/* Step-down from the last coefficient: the result is the product of 1 - rc^2 over all orders, and
   any reflection magnitude above 0.9999 returns 1.0 at once. */
float SilkLpc_InverseGainFloat(const float *a, int32_t order)
{
    double cur[MAX_ORDER], next[MAX_ORDER];
    double gain = 1.0;
    for (int32_t k = 0; k < order; k++)
        cur[k] = a[k];
    for (int32_t k = order - 1; k >= 0; k--) {
        double rc = cur[k];
        if (rc > 0.9999 || rc < -0.9999)
            return 1.0f;
        double den = 1.0 - rc * rc;
        gain *= den;
        for (int32_t n = 0; n < k; n++)
            next[n] = (cur[n] + rc * cur[k - n - 1]) / den;
        for (int32_t n = 0; n < k; n++)
            cur[n] = next[n];
    }
    return (float)gain;
}

/* a[i] is scaled by chirp^(i + 1), e.g. by 0.9 and then by 0.81 for a chirp of 0.9. */
void SilkLpc_BandwidthExpandFloat(float *a, int32_t order, float chirp)
{
    float power = chirp;
    for (int32_t i = 0; i < order; i++) {
        a[i] *= power;
        power *= chirp;
    }
}

/* The first order outputs are zero because their history would reach before x[0]; from sample
   order on, out is x minus the prediction. */
void SilkLpc_AnalysisFilter(float *out, const float *a, const float *x, int32_t length, int32_t order)
{
    for (int32_t i = 0; i < order && i < length; i++)
        out[i] = 0.0f;
    for (int32_t i = order; i < length; i++) {
        float pred = 0.0f;
        for (int32_t j = 0; j < order; j++)
            pred += a[j] * x[i - 1 - j];
        out[i] = x[i] - pred;
    }
}

/* Saturates out-of-range values, then rounds with lrint, which follows the current rounding mode
   (round-half-even by default). */
static int32_t RoundToInt(double v)
{
    if (v > 2147483647.0)
        return INT32_MAX;
    if (v < -2147483648.0)
        return INT32_MIN;
    return (int32_t)lrint(v);
}

void SilkLpc_ToNlsfFloat(float *nlsf, const float *a, int32_t order)
{
    int32_t aQ16[MAX_ORDER], nlsfQ15[MAX_ORDER] = {0};
    for (int32_t k = 0; k < order; k++)
        aQ16[k] = RoundToInt(a[k] * 65536.0);
    /* aQ16 is a local copy, so any expansion ToNlsf applies never reaches the caller's a; the
       NLSFs come back on the Q15 grid. */
    SilkLpc_ToNlsf(nlsfQ15, aQ16, order);
    for (int32_t k = 0; k < order; k++)
        nlsf[k] = (float)nlsfQ15[k] / 32768.0f;
}

static int32_t NlsfToQ15(float v)
{
    /* Out-of-range values would only come from damaged analysis; the conversion clamps. */
    int32_t q = RoundToInt(v * 32768.0);
    /* E.g. 1.0 becomes 32768 and is clamped to 32767. */
    return q < 0 ? 0 : (q > 32767 ? 32767 : q);
}

void SilkNlsf_ToLpcFloat(float *a, const float *nlsf, int32_t order)
{
    int32_t nlsfQ15[MAX_ORDER] = {0};
    int16_t aQ12[MAX_ORDER];
    for (int32_t k = 0; k < order; k++)
        nlsfQ15[k] = NlsfToQ15(nlsf[k]);
    /* The stabilising fixed-point path puts results on the Q12 grid (multiples of 1/4096), and
       they are all zeros when every expansion round fails. */
    SilkNlsf_ToLpcStable(aQ12, nlsfQ15, order);
    for (int32_t k = 0; k < order; k++)
        a[k] = (float)aQ12[k] / 4096.0f;
}

void SilkNlsf_InterpolateFloat(float *out, const float *x0, const float *x1, int32_t factorQ2, int32_t order)
{
    for (int32_t k = 0; k < order; k++) {
        int32_t q0 = NlsfToQ15(x0[k]), q1 = NlsfToQ15(x1[k]);
        /* factorQ2 counts quarters, e.g. q0 = 1000, q1 = 2000 and factor 1 give 1250; a negative
           difference rounds toward minus infinity in the shift. */
        out[k] = (float)(q0 + (((q1 - q0) * factorQ2) >> 2)) / 32768.0f;
    }
}

void SilkNlsf_StabiliseFloat(float *nlsf, const int16_t *minDistQ15, int32_t order)
{
    int32_t q[MAX_ORDER] = {0};
    for (int32_t k = 0; k < order; k++)
        q[k] = NlsfToQ15(nlsf[k]);
    /* The values are quantised to Q15 and clamped to [0, 32767] before stabilising, so the output
       is on the 1/32768 grid. */
    SilkNlsf_Stabilise(q, minDistQ15, order);
    for (int32_t k = 0; k < order; k++)
        nlsf[k] = (float)q[k] / 32768.0f;
}
