/* Three-stage pitch search: normalised correlations at 4 kHz, contour refinement at 8 kHz and
 * a final search at the full rate. */
#include <math.h>
#include <string.h>

#include "SilkCodec/SilkPitch.h"
#include "SilkCodec/SilkResampler.h"
#include "SilkCodec/SilkTables.h"

#define LEN_8K 320
#define LEN_4K 160
#define MIN_LAG_4K 8
#define MAX_LAG_4K 72
#define MIN_LAG_8K 16
#define MAX_LAG_8K 144
#define SUB_8K 40
#define MAP_SIZE 150
#define MAX_CANDIDATES 8
#define STAGE3_CONTOURS 34
#define EPS 1.1920929e-7f

/* Four partial sums: the additions of one sum wait for each other, four of them need not. */
static double Inner(const float *x, const float *y, int32_t n)
{
    /* The grouping changes the summation order, so results can differ in the last bits from a
       plain running sum. */
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += (double)x[i] * y[i];
        s1 += (double)x[i + 1] * y[i + 1];
        s2 += (double)x[i + 2] * y[i + 2];
        s3 += (double)x[i + 3] * y[i + 3];
    }
    for (; i < n; i++)
        s0 += (double)x[i] * y[i];
    return (s0 + s1) + (s2 + s3);
}

/* A first-order all-pass section. *s carries the state between samples of the same branch. */
static float AllPass(float *s, float x, float c)
{
    float t = c * (x - *s);
    float y = *s + t;
    *s = x + t;
    return y;
}

/* Halves the rate with one or two all-pass sections per polyphase branch. */
static void Down2(float *out, const float *in, int32_t outLength, int32_t twoSections)
{
    /* The filter state starts at zero on each call, so no history carries over between frames. */
    float se[2] = {0.0f, 0.0f}, so[2] = {0.0f, 0.0f};
    for (int32_t k = 0; k < outLength; k++) {
        float e = in[2 * k], o = in[2 * k + 1];
        if (twoSections) {
            e = AllPass(&se[1], AllPass(&se[0], e, 0.24566650390625f), 0.819732666015625f);
            o = AllPass(&so[1], AllPass(&so[0], o, 0.064666748046875f), 0.508514404296875f);
        } else {
            e = AllPass(&se[0], e, 0.780487060546875f);
            o = AllPass(&so[0], o, 0.28900146484375f);
        }
        out[k] = 0.5f * (e + o);
    }
}

static void FixedDecimate(float *out, const float *in, int32_t inLength, int32_t rateKhz)
{
    int16_t pcm[40 * 24], dec[LEN_8K];
    int32_t memory[8] = {0};
    for (int32_t i = 0; i < inLength; i++) {
        /* Rounds and saturates to 16 bits for the fixed-point resamplers. 12 kHz is reduced by 3/2
           (480 to 320 samples) and 24 kHz by 3 (960 to 320). The resampler memory is zeroed per
           call. */
        float v = roundf(in[i]);
        pcm[i] = (int16_t)(v > 32767.0f ? 32767 : (v < -32768.0f ? -32768 : v));
    }
    if (rateKhz == 12)
        SilkResampler_Down3Over2(memory, dec, pcm, inLength);
    else
        SilkResampler_Down3(memory, dec, pcm, inLength);
    for (int32_t i = 0; i < LEN_8K; i++)
        out[i] = dec[i];
}

/* Indices of the `keep` largest values of c[0..n), largest first. */
static int32_t LargestFirst(int32_t *idx, const float *c, int32_t n, int32_t keep)
{
    float best[MAX_CANDIDATES];
    int32_t kept = 0;
    for (int32_t i = 0; i < n; i++) {
        /* A full list only admits a strictly larger value, so among equal values the earlier index
           stays ahead. */
        if (kept == keep && !(c[i] > best[kept - 1]))
            continue;
        int32_t at = kept < keep ? kept : keep - 1;
        while (at > 0 && c[i] > best[at - 1]) {
            best[at] = best[at - 1];
            idx[at] = idx[at - 1];
            at--;
        }
        best[at] = c[i];
        idx[at] = i;
        if (kept < keep)
            kept++;
    }
    return kept;
}

static int32_t Unvoiced(int32_t *lags, int32_t *lagIndex, int32_t *contourIndex, float *correlation)
{
    /* The correlation tracker is also cleared, so the next call applies no previous-lag penalty
       from it. */
    memset(lags, 0, sizeof(int32_t) * SILK_SUBFRAMES);
    *lagIndex = 0;
    *contourIndex = 0;
    *correlation = 0.0f;
    return 1;
}

int32_t SilkPitch_Search(const float *residual, int32_t *lags, int32_t *lagIndex, int32_t *contourIndex,
                         float *correlation, int32_t prevLag, float threshold1, float threshold2, int32_t khz,
                         int32_t level)
{
    float x8[LEN_8K], x4[LEN_4K];
    int32_t frameLength = 40 * khz;
    if ((khz != 8 && khz != 12 && khz != 16 && khz != 24) || level < 0 || level > 2)
        return Unvoiced(lags, lagIndex, contourIndex, correlation);
    if (khz == 8)
        memcpy(x8, residual, sizeof(x8));
    else if (khz == 16)
        Down2(x8, residual, LEN_8K, level == 2);
    else
        FixedDecimate(x8, residual, frameLength, khz);
    Down2(x4, x8, LEN_4K, level == 2);
    /* Replaces each sample with the sum of itself and its predecessor, a two-tap lowpass. Running
       backwards means each sum uses the unmodified previous sample. */
    for (int32_t i = LEN_4K - 1; i > 0; i--)
        x4[i] += x4[i - 1];

    /* Stage 1. */
    float c[MAX_LAG_4K + 1] = {0};
    for (int32_t t = 0; t < 2; t++) {
        /* Two 40-sample targets cover the last 20 ms at 4 kHz. Each is correlated with the basis
           at every lag, and the normalised results are summed. */
        const float *target = x4 + 80 + 40 * t;
        const float *basis = target - MIN_LAG_4K;
        double e = Inner(basis, basis, 40);
        for (int32_t lag = MIN_LAG_4K; lag <= MAX_LAG_4K; lag++) {
            basis = target - lag;
            if (lag > MIN_LAG_4K)
                e += (double)basis[0] * basis[0] - (double)basis[40] * basis[40];
            c[lag] += (float)(Inner(target, basis, 40) / sqrt((e > 0.0 ? e : 0.0) + 160000.0));
        }
    }
    /* A bias towards short lags. For example, lag 72 is scaled by 1 - 72/4096, about 0.982. */
    for (int32_t lag = MAX_LAG_4K; lag >= MIN_LAG_4K; lag--)
        c[lag] -= c[lag] * (float)lag / 4096.0f;
    int32_t keep = 4 + 2 * level, cand[MAX_CANDIDATES];
    int32_t found = LargestFirst(cand, c + MIN_LAG_4K, MAX_LAG_4K - MIN_LAG_4K + 1, keep);
    float cmax = c[MIN_LAG_4K + cand[0]];
    float targetEnergy = (float)Inner(x4 + 80, x4 + 80, 80) + 1000.0f;
    /* Unvoiced when the strongest correlation squared is below one sixteenth of the target energy
       plus a floor of 1000. */
    if (found == 0 || cmax * cmax < targetEnergy / 16.0f)
        return Unvoiced(lags, lagIndex, contourIndex, correlation);
    int32_t candidates = 1;
    while (candidates < found && c[MIN_LAG_4K + cand[candidates]] > threshold1 * cmax)
        candidates++;

    /* Lags to search at 8 kHz and the lags their contours need. */
    int32_t map[MAP_SIZE] = {0};
    for (int32_t i = 0; i < candidates; i++)
        map[2 * (MIN_LAG_4K + cand[i])] = 1;
    /* Runs downwards, so the neighbours read are still unmodified. After this pass map[i] is
       nonzero when 2L is i, i-1 or i-2, and the search list gets 2L-1, 2L and 2L+1 for each 4 kHz
       candidate L. */
    for (int32_t i = MAX_LAG_8K + 3; i >= MIN_LAG_8K; i--)
        map[i] += map[i - 1] + map[i - 2];
    int32_t search[MAP_SIZE], searchCount = 0;
    for (int32_t i = MIN_LAG_8K; i <= MAX_LAG_8K; i++) {
        if (map[i + 1] > 0)
            search[searchCount++] = i;
    }
    /* A second spread over four entries. map[i] is now nonzero when 2L lies in i-5..i, and stage 2
       computes lag d = i - 2 for 2L within d-3..d+2, enough for the contour offsets. */
    for (int32_t i = MAX_LAG_8K + 3; i >= MIN_LAG_8K; i--)
        map[i] += map[i - 1] + map[i - 2] + map[i - 3];

    /* Stage 2. */
    float cc2[SILK_SUBFRAMES][MAP_SIZE];
    memset(cc2, 0, sizeof(cc2));
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        const float *target = x8 + 160 + SUB_8K * k;
        double et = Inner(target, target, SUB_8K);
        for (int32_t i = MIN_LAG_8K; i <= MAX_LAG_8K + 3; i++) {
            if (map[i] <= 0)
                continue;
            int32_t d = i - 2;
            const float *basis = target - d;
            double xy = Inner(target, basis, SUB_8K);
            if (xy > 0.0)
                cc2[k][d] = (float)(xy * xy / (Inner(basis, basis, SUB_8K) * et + EPS));
        }
    }
    float prevLog = 0.0f;
    if (prevLag > 0) {
        /* Converts the previous full-rate lag to 8 kHz, for example 90 at 12 kHz becomes 60. */
        float p8 = khz == 12 ? prevLag * 2.0f / 3.0f : (khz == 16 ? prevLag / 2.0f : (khz == 24 ? prevLag / 3.0f : (float)prevLag));
        prevLog = log2f(p8);
    }
    int32_t contours = level > 0 ? 11 : 3;
    float bestBiased = -1000.0f, bestCc = 0.0f;
    int32_t bestLag = -1, bestContour = 0;
    for (int32_t s = 0; s < searchCount; s++) {
        int32_t d = search[s];
        float ccmax = 0.0f;
        int32_t jmax = 0;
        for (int32_t j = 0; j < contours; j++) {
            float cc = 0.0f;
            for (int32_t k = 0; k < SILK_SUBFRAMES; k++)
                cc += cc2[k][d + SilkTable_PitchContour8[k][j]];
            if (cc > ccmax) {
                ccmax = cc;
                jmax = j;
            }
        }
        float lagLog = log2f((float)d);
        /* Subtracts 0.8 * log2(lag) to favour shorter lags. A jump away from the previous lag
           costs up to 0.8 times the previous call's correlation. For example, a doubling (delta =
           1) costs 0.8 * corr / 1.5. */
        float biased = ccmax - 0.8f * lagLog;
        if (prevLag > 0) {
            float delta = lagLog - prevLog;
            biased -= 0.8f * *correlation * delta * delta / (delta * delta + 0.5f);
        }
        /* ccmax sums four per-subframe values, so requiring more than 4 * threshold2^2 means their
           mean exceeds threshold2^2. */
        if (biased > bestBiased && ccmax > 4.0f * threshold2 * threshold2 &&
            SilkTable_PitchContour8[0][jmax] <= MIN_LAG_8K) {
            bestBiased = biased;
            bestCc = ccmax;
            bestLag = d;
            bestContour = jmax;
        }
    }
    if (bestLag < 0)
        return Unvoiced(lags, lagIndex, contourIndex, correlation);
    *correlation = sqrtf(bestCc / 4.0f);
    if (khz == 8) {
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++)
            lags[k] = bestLag + SilkTable_PitchContour8[k][bestContour];
        *lagIndex = bestLag - MIN_LAG_8K;
        *contourIndex = bestContour;
        return 0;
    }

    /* Stage 3 at the full rate. */
    int32_t lag = khz == 12 ? (3 * bestLag + 1) / 2 : (khz == 16 ? 2 * bestLag : 3 * bestLag);
    int32_t minLag = 2 * khz, maxLag = 18 * khz;
    lag = lag < minLag ? minLag : (lag > maxLag ? maxLag : lag);
    /* The search level picks the contour range: level 2 uses indices 0..33, level 1 uses 5..28 and
       level 0 uses 9..24. */
    int32_t first = level == 2 ? 0 : (level == 1 ? 5 : 9);
    int32_t count = level == 2 ? 34 : (level == 1 ? 24 : 16);
    int32_t sub = 5 * khz;
    const float *frame = residual + 20 * khz;
    float best = -1000.0f;
    int32_t winLag = lag, winContour = first;
    for (int32_t d = lag - 2; d <= lag + 2; d++) {
        if (d < minLag || d > maxLag)
            continue;
        for (int32_t j = first; j < first + count; j++) {
            double xy = 0.0, e = EPS;
            for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
                const float *target = frame + k * sub;
                const float *basis = target - (d + SilkTable_PitchContour[k][j]);
                xy += Inner(target, basis, sub);
                e += Inner(basis, basis, sub);
            }
            float value = 0.0f;
            if (xy > 0.0)
                value = (float)(xy * xy / e) * (1.0f - (0.05f / (float)lag) * (float)((j - 17) * (j - 17)));
            if (value > best && d + SilkTable_PitchContour[0][j] <= maxLag) {
                best = value;
                winLag = d;
                winContour = j;
            }
        }
    }
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++)
        lags[k] = winLag + SilkTable_PitchContour[k][winContour];
    *lagIndex = winLag - minLag;
    *contourIndex = winContour;
    return 0;
}
