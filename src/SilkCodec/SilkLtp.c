/* Long-term prediction: five-tap predictor analysis per subframe, codebook quantisation, scale
 * control and the LTP residual. */
#include <math.h>

#include "SilkCodec/SilkPrediction.h"
#include "SilkCodec/SilkTables.h"

#define TAPS SILK_LTP_TAPS
#define LDL_ATTEMPTS 5
#define ENERGY_ATTEMPTS 10
#define SMOOTHING 0.1f

/* Accumulates in double, so long products of float samples do not lose precision. */
static double Inner(const float *x, const float *y, int32_t n)
{
    double s = 0.0;
    for (int32_t i = 0; i < n; i++)
        s += (double)x[i] * y[i];
    return s;
}

/* Correlation matrix of the five lagged columns, each column j starting at c0 - j. */
static void LagMatrix(double *w, const float *c0, int32_t n)
{
    /* Each diagonal entry comes from the previous one by sliding the window back one sample: it
       adds the sample that enters (c0[-j]) and drops the one that leaves (c0[n-j]). The caller
       must make c0[-(TAPS-1)] through c0[n-1] readable. */
    double e = Inner(c0, c0, n);
    w[0] = e;
    for (int32_t j = 1; j < TAPS; j++) {
        e += (double)c0[-j] * c0[-j] - (double)c0[n - j] * c0[n - j];
        w[j * TAPS + j] = e;
    }
    for (int32_t m = 1; m < TAPS; m++) {
        const float *cm = c0 - m;
        double c = Inner(c0, cm, n);
        /* Each off-diagonal is computed once per offset m and then updated the same sliding way
           down the diagonal. It is written to both mirror positions, so w stays symmetric. */
        w[m * TAPS] = w[m] = c;
        for (int32_t j = 1; j < TAPS - m; j++) {
            c += (double)c0[-j] * cm[-j] - (double)c0[n - j] * cm[n - j];
            w[(m + j) * TAPS + j] = w[j * TAPS + m + j] = c;
        }
    }
}

/* Solves w b = v by an LDL^T factorisation of a copy of w. When a pivot falls below minDiag = 5e-6
   * (w[0] + w[24]), every diagonal entry is raised by (attempt + 1) * minDiag - dj and the
   factorisation restarts. On the last attempt the pivot is clamped instead. Forward substitution,
   division by d and back substitution then give b. */
void SilkLtp_SolveLdl(float *b, const double *wIn, const double *v)
{
    double w[TAPS * TAPS], l[TAPS][TAPS] = {{0}}, d[TAPS], y[TAPS];
    for (int32_t i = 0; i < TAPS * TAPS; i++)
        w[i] = wIn[i];
    double minDiag = 5e-6 * (w[0] + w[TAPS * TAPS - 1]);
    for (int32_t attempt = 0; attempt < LDL_ATTEMPTS; attempt++) {
        int32_t failed = 0;
        for (int32_t j = 0; j < TAPS && !failed; j++) {
            double t[TAPS];
            double dj = w[j * TAPS + j];
            for (int32_t i = 0; i < j; i++) {
                /* t[i] holds l[j][i] * d[i]. It is used both for this pivot and for every entry
                   below it in column j, which saves recomputing the product. */
                t[i] = l[j][i] * d[i];
                dj -= t[i] * l[j][i];
            }
            if (dj < minDiag) {
                if (attempt < LDL_ATTEMPTS - 1) {
                    double add = (attempt + 1) * minDiag - dj;
                    for (int32_t i = 0; i < TAPS; i++)
                        w[i * TAPS + i] += add;
                    failed = 1;
                    break;
                }
                /* Out of attempts: the pivot is held at the minimum so the solution stays finite. */
                dj = minDiag > 0.0 ? minDiag : 1e-12;
            }
            d[j] = dj;
            l[j][j] = 1.0;
            for (int32_t i = j + 1; i < TAPS; i++) {
                double s = w[i * TAPS + j];
                for (int32_t k = 0; k < j; k++)
                    s -= t[k] * l[i][k];
                l[i][j] = s / dj;
            }
        }
        if (!failed)
            break;
    }
    for (int32_t i = 0; i < TAPS; i++) {
        double s = v[i];
        for (int32_t k = 0; k < i; k++)
            s -= l[i][k] * y[k];
        y[i] = s;
    }
    for (int32_t i = 0; i < TAPS; i++)
        y[i] /= d[i];
    for (int32_t i = TAPS - 1; i >= 0; i--) {
        double s = y[i];
        for (int32_t k = i + 1; k < TAPS; k++)
            s -= l[k][i] * b[k];
        b[i] = (float)s;
    }
}

/* Evaluates the quadratic residual e - 2 c.v + c' W c. A non-positive result, which rounding can
   produce, is retried with diagonal loading that starts at 1e-8 * (w[0] + w[24]) and doubles each
   time. After 10 failures the function returns 1.0. */
double SilkLtp_ResidualEnergy(const float *c, const double *wIn, const double *v, double e)
{
    double w[TAPS * TAPS];
    for (int32_t i = 0; i < TAPS * TAPS; i++)
        w[i] = wIn[i];
    double load = (w[0] + w[TAPS * TAPS - 1]) * 1e-8;
    for (int32_t attempt = 0; attempt < ENERGY_ATTEMPTS; attempt++) {
        double r = e;
        for (int32_t i = 0; i < TAPS; i++)
            r -= 2.0 * c[i] * v[i];
        for (int32_t i = 0; i < TAPS; i++) {
            double row = 0.0;
            for (int32_t k = 0; k < TAPS; k++)
                row += w[i * TAPS + k] * c[k];
            r += c[i] * row;
        }
        if (r > 0.0)
            return r;
        for (int32_t i = 0; i < TAPS; i++)
            w[i * TAPS + i] += load;
        load *= 2.0;
    }
    return 1.0;
}

void SilkLtp_Analysis(float *taps, float weights[SILK_SUBFRAMES][TAPS][TAPS], float *codingGain, const float *r,
                      const int32_t *lags, const float *gainWeight, int32_t n)
{
    double lpcRes = 0.0, ltpRes = 0.0;
    float centre[SILK_SUBFRAMES];
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        const float *rk = r + k * n;
        double w[TAPS * TAPS], v[TAPS];
        /* With c0 - j as the column for tap j, the five taps cover lags lags[k] - 2 through
           lags[k] + 2. The signal r therefore needs lags[k] + 2 samples of history before each
           subframe. */
        const float *c0 = rk - lags[k] + TAPS / 2;
        LagMatrix(w, c0, n);
        for (int32_t j = 0; j < TAPS; j++)
            v[j] = Inner(c0 - j, rk, n);
        double rr = Inner(rk, rk, n);
        /* Regularisation proportional to the energies is added to the diagonal and to rr alike, so
           the residual computed from the loaded matrix stays consistent with rr. */
        double reg = (1.0 + rr + w[0] + w[TAPS * TAPS - 1]) * 0.01 / 3.0;
        for (int32_t j = 0; j < TAPS; j++)
            w[j * TAPS + j] += reg;
        rr += reg;
        float *b = taps + k * TAPS;
        SilkLtp_SolveLdl(b, w, v);
        double res = SilkLtp_ResidualEnergy(b, w, v, rr);
        /* The weight shrinks as the residual grows. Once res * gainWeight dominates 0.01 * n, the
           weight is about 1 / res, which makes the weighted matrix and energies scale-free. */
        double weight = gainWeight[k] / (res * gainWeight[k] + 0.01 * n);
        for (int32_t i = 0; i < TAPS; i++)
            for (int32_t j = 0; j < TAPS; j++)
                weights[k][i][j] = (float)(w[i * TAPS + j] * weight);
        centre[k] = weights[k][TAPS / 2][TAPS / 2];
        lpcRes += rr * weight;
        ltpRes += res * weight;
    }
    *codingGain = (float)(3.0 * log2(lpcRes / (1e-6 + ltpRes)));

    /* Pull the subframes' tap sums towards their weighted mean. */
    float d[SILK_SUBFRAMES], num = 0.0f, den = 0.001f;
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        d[k] = 0.0f;
        for (int32_t i = 0; i < TAPS; i++)
            d[k] += taps[k * TAPS + i];
        num += centre[k] * d[k];
        den += centre[k];
    }
    float mean = num / den;
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        /* Moves each subframe's tap sum by g. A subframe whose centre weight is 0.1 moves half way
           to the mean, and heavily weighted subframes move less. The move is spread over the taps
           in proportion to max(b[i], 0.1), so the added amounts sum exactly to g. */
        float g = SMOOTHING / (SMOOTHING + centre[k]) * (mean - d[k]);
        float *b = taps + k * TAPS;
        float sum = 0.0f, lim[TAPS];
        for (int32_t i = 0; i < TAPS; i++) {
            lim[i] = b[i] > 0.1f ? b[i] : 0.1f;
            sum += lim[i];
        }
        for (int32_t i = 0; i < TAPS; i++)
            b[i] += lim[i] * g / sum;
    }
}

/* Tries each of the three periodicity codebooks. Each entry costs rateWeight * bits / 64 plus the
   weighted quadratic error of the taps. The best entry is picked per subframe, and the codebook
   with the lowest total wins, with the earlier codebook kept on ties. On return the taps hold the
   chosen Q14 entries scaled by 1/16384. */
void SilkLtp_Quantise(float *taps, int32_t *indices, int32_t *periodicity,
                      const float weights[SILK_SUBFRAMES][TAPS][TAPS], float rateWeight, int32_t lowComplexity)
{
    float bestTotal = 0.0f;
    int32_t chosen[SILK_SUBFRAMES] = {0};
    for (int32_t p = 0; p < 3; p++) {
        const int16_t *book = SilkTable_LtpCodebookQ14[p];
        const int16_t *bits = SilkTable_LtpGainBitsQ6[p];
        int32_t size = SilkTable_LtpCodebookSize[p];
        int32_t pick[SILK_SUBFRAMES];
        float total = 0.0f;
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
            float best = 0.0f;
            pick[k] = 0;
            for (int32_t j = 0; j < size; j++) {
                float diff[TAPS];
                for (int32_t i = 0; i < TAPS; i++)
                    diff[i] = taps[k * TAPS + i] - book[j * TAPS + i] / 16384.0f;
                float c = rateWeight * bits[j] / 64.0f;
                for (int32_t i = 0; i < TAPS; i++) {
                    float row = 0.0f;
                    for (int32_t m = 0; m < TAPS; m++)
                        row += weights[k][i][m] * diff[m];
                    c += diff[i] * row;
                }
                if (j == 0 || c < best) {
                    best = c;
                    pick[k] = j;
                }
            }
            total += best;
        }
        if (p == 0 || total < bestTotal) {
            bestTotal = total;
            *periodicity = p;
            for (int32_t k = 0; k < SILK_SUBFRAMES; k++)
                chosen[k] = pick[k];
        }
        /* In low-complexity mode, a total below 11010 / 16384 stops the search before the larger
           codebooks are tried. */
        if (lowComplexity && total * 16384.0f < 11010.0f)
            break;
    }
    const int16_t *book = SilkTable_LtpCodebookQ14[*periodicity];
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        indices[k] = chosen[k];
        for (int32_t i = 0; i < TAPS; i++)
            taps[k * TAPS + i] = book[chosen[k] * TAPS + i] / 16384.0f;
    }
}

int32_t SilkLtp_ScaleControl(SilkPredictionState *state, float codingGain, int32_t firstFrameInPacket,
                             int32_t lossPercentage, int32_t packetMs)
{
    static const float thresholds[11] = {0.95f, 0.8f, 0.5f, 0.4f, 0.3f, 0.2f, 0.15f, 0.1f, 0.08f, 0.075f, 0.0f};
    float rise = codingGain - state->prevLtpCodingGain;
    /* A high-passed gain tracker: positive rises of the coding gain are added to half of its
       previous value. It is updated on every frame, before the early return below, so it stays
       current even when no scale is chosen. */
    state->hpLtpCodingGain = (rise > 0.0f ? rise : 0.0f) + 0.5f * state->hpLtpCodingGain;
    state->prevLtpCodingGain = codingGain;
    float g = 1.0f / (1.0f + expf(-0.5f * ((codingGain + state->hpLtpCodingGain) * 0.5f - 6.0f)));
    if (!firstFrameInPacket)
        return 0;
    /* Packets longer than 20 ms count as extra loss. For example, 5 % loss with 20 ms packets
       gives index 5, where g must exceed 0.2 for scale 2 or 0.15 for scale 1. */
    int32_t loss = (lossPercentage > 0 ? lossPercentage : 0) + packetMs / 20 - 1;
    if (loss < 0)
        loss = 0;
    if (g > thresholds[loss < 10 ? loss : 10])
        return 2;
    if (g > thresholds[loss + 1 < 10 ? loss + 1 : 10])
        return 1;
    return 0;
}

/* Writes subframeLength + order outputs per subframe, with output blocks laid out at that stride.
   Subframe k reads x from k * subframeLength onward, past the subframe's end by order samples and
   back by lags[k] + 2. Each output is scaled by invGain[k]. */
void SilkLtp_Residual(float *out, const float *x, const float *taps, const int32_t *lags, const float *invGain,
                      int32_t subframeLength, int32_t order)
{
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        const float *b = taps + k * TAPS;
        const float *xk = x + k * subframeLength;
        float *o = out + k * (subframeLength + order);
        for (int32_t i = 0; i < subframeLength + order; i++) {
            float pred = 0.0f;
            for (int32_t j = 0; j < TAPS; j++)
                pred += b[j] * xk[i - lags[k] + TAPS / 2 - j];
            o[i] = (xk[i] - pred) * invGain[k];
        }
    }
}
