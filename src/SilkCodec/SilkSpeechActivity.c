/*
 * Estimates voice activity per frame in fixed point. Three two-band splits divide the frame into
 * four bands, the lowest band loses its DC, and each band's energy is compared with a noise level
 * tracked by smoothing its inverse. The per-band ratios then give the activity, a spectral tilt,
 * an SNR and a quality per band, all through a piecewise-linear sigmoid. Start must run first; the
 * filter, noise and smoothing states carry over from one Measure call to the next.
 */
#include "SilkCodec/SilkSpeechActivity.h"

#include <string.h>

#include "SilkCodec/SilkFixed.h"

#define MAX_FRAME 480
#define SUBFRAMES 4

/* The published tables of the format: the curve's value at each segment's start and its slope
 * per Q5 step (as published, the fifth segment ends 2 past the sixth one's start). */
static const int32_t SigmoidPos[6] = {16384, 23955, 28861, 31213, 32178, 32548};
static const int32_t SigmoidNeg[6] = {16384, 8812, 3906, 1554, 589, 219};
static const int32_t SigmoidSlope[6] = {237, 153, 73, 30, 12, 7};
static const int32_t TiltWeights[SILK_VAD_BANDS] = {30000, 6000, -12000, -12000};

/* Takes input in Q5 steps and saturates beyond ±192, interpolating linearly within six 32-wide
   segments. x = 40 gives 23955 + 153·8 = 25179 and x = −40 gives 8812 − 153·8 = 7588, which sum to
   32767. */
int32_t SilkSpeechActivity_Sigmoid(int32_t x)
{
    if (x < 0) {
        if (x <= -192)
            return 0;
        x = -x;
        return SigmoidNeg[x >> 5] - SigmoidSlope[x >> 5] * (x & 31);
    }
    if (x >= 192)
        return 32767;
    return SigmoidPos[x >> 5] + SigmoidSlope[x >> 5] * (x & 31);
}

int32_t SilkSpeechActivity_Start(SilkSpeechActivity *vad)
{
    memset(vad, 0, sizeof(*vad));
    for (int32_t b = 0; b < SILK_VAD_BANDS; b++) {
        /* Biases 50, 25, 16 and 12 give starting noise levels of 5000, 2500, 1600 and 1200. */
        vad->noiseBias[b] = 50 / (b + 1) > 1 ? 50 / (b + 1) : 1;
        vad->noiseLevel[b] = 100 * vad->noiseBias[b];
        vad->invNoiseLevel[b] = 0x7FFFFFFF / vad->noiseLevel[b];
        vad->smoothRatioQ8[b] = 100 * 256;
    }
    /* With counter 15, the first update's coefficient floor is 32767. */
    vad->counter = 15;
    return 0;
}

/* Two-band split of n samples into n/2 low and n/2 high. */
static void SplitBands(int16_t *low, int16_t *high, int32_t *s, const int16_t *in, int32_t n)
{
    /* Even samples go through one all-pass and odd ones through another. Their sum is the low band
       and their difference the high band, each n/2 long, and the shift by 11 halves the Q10 sum. */
    for (int32_t k = 0; k < n / 2; k++) {
        int32_t x0 = (int32_t)in[2 * k] * 1024;
        int32_t y = x0 - s[0];
        int32_t x = SilkFix_MlaWB(y, y, -24290);
        int32_t out1 = s[0] + x;
        s[0] = x0 + x;
        int32_t x1 = (int32_t)in[2 * k + 1] * 1024;
        y = x1 - s[1];
        x = SilkFix_MulWB(y, 10788);
        int32_t out2 = s[1] + x;
        s[1] = x1 + x;
        low[k] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(out2 + out1, 11));
        high[k] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(out2 - out1, 11));
    }
}

/* Clamps at INT32_MAX only; every caller adds non-negative values. */
static int32_t AddPosSat(int32_t a, int32_t b)
{
    int64_t s = (int64_t)a + b;
    return s > INT32_MAX ? INT32_MAX : (int32_t)s;
}

static void UpdateNoiseLevels(SilkSpeechActivity *vad, const int32_t *energy)
{
    /* Floor on the update speed that falls as frames accumulate: counter 15 gives 32767, 16..31
       give 16383, and from 1000 on it is 0. */
    int32_t minCoef = vad->counter < 1000 ? 32767 / ((vad->counter >> 4) + 1) : 0;
    for (int32_t b = 0; b < SILK_VAD_BANDS; b++) {
        int32_t noise = vad->noiseLevel[b];
        int32_t e = AddPosSat(energy[b], vad->noiseBias[b]);
        int32_t inverse = 0x7FFFFFFF / e;
        int32_t coef;
        /* Energy far above the noise adapts slowly, energy below it fast, and anything in between
           at a rate proportional to noise/energy. noise is capped at 0xFFFFFF, so noise * 8 stays
           within int32. */
        if (e > noise * 8)
            coef = 128;
        else if (e < noise)
            coef = 1024;
        else
            coef = SilkFix_MulWB(SilkFix_MulWW(inverse, noise), 2048);
        if (coef < minCoef)
            coef = minCoef;
        vad->invNoiseLevel[b] = SilkFix_MlaWB(vad->invNoiseLevel[b], inverse - vad->invNoiseLevel[b], coef);
        /* A floor of 1 keeps the next division defined. */
        if (vad->invNoiseLevel[b] < 1)
            vad->invNoiseLevel[b] = 1;
        noise = 0x7FFFFFFF / vad->invNoiseLevel[b];
        vad->noiseLevel[b] = noise < 0xFFFFFF ? noise : 0xFFFFFF;
    }
    vad->counter++;
}

int32_t SilkSpeechActivity_Measure(SilkSpeechActivity *vad, SilkSpeechActivityResult *out, const int16_t *frame,
                                   int32_t n)
{
    /* n must be a multiple of 8 within 8..480 so that every split halves exactly; otherwise the
       call returns -1 and leaves the state untouched. */
    if (n < 8 || n > MAX_FRAME || (n & 7) != 0)
        return -1;
    int16_t lowHalf[MAX_FRAME / 2], lowQuarter[MAX_FRAME / 4];
    int16_t band[SILK_VAD_BANDS][MAX_FRAME / 2];
    /* Band lengths from low to high: n/8, n/8, n/4 and n/2 samples. */
    int32_t length[SILK_VAD_BANDS] = {n / 8, n / 8, n / 4, n / 2};
    SplitBands(lowHalf, band[3], vad->filterBank[0], frame, n);
    SplitBands(lowQuarter, band[2], vad->filterBank[1], lowHalf, n / 2);
    SplitBands(band[0], band[1], vad->filterBank[2], lowQuarter, n / 4);

    /* First difference of the halved lowest band removes its DC. */
    int16_t *x0 = band[0];
    /* Working from the end, each sample is halved before the next one down is subtracted from it,
       so each halved value is used once. highPassState carries the last halved sample into the
       next frame. */
    x0[length[0] - 1] = (int16_t)(x0[length[0] - 1] >> 1);
    int16_t last = x0[length[0] - 1];
    for (int32_t i = length[0] - 1; i > 0; i--) {
        x0[i - 1] = (int16_t)(x0[i - 1] >> 1);
        x0[i] = (int16_t)(x0[i] - x0[i - 1]);
    }
    x0[0] = (int16_t)(x0[0] - vad->highPassState);
    vad->highPassState = last;

    int32_t energy[SILK_VAD_BANDS];
    for (int32_t b = 0; b < SILK_VAD_BANDS; b++) {
        /* Energy starts with the previous frame's last subframe, counted in full. This frame's
           last subframe counts half now and is saved whole for the next frame. Samples are shifted
           right by 3 before squaring to keep sums in range. */
        int32_t e = vad->lastSubframeEnergy[b];
        int32_t sumSq = 0;
        for (int32_t s = 0; s < SUBFRAMES; s++) {
            /* A band whose length is no multiple of 4 (12 kHz, 10 ms frames) splits into subframes
             * a sample apart in length: every sample counts. */
            int32_t begin = s * length[b] / SUBFRAMES, end = (s + 1) * length[b] / SUBFRAMES;
            sumSq = 0;
            for (int32_t i = begin; i < end; i++) {
                int32_t v = band[b][i] >> 3;
                sumSq = AddPosSat(sumSq, v * v);
            }
            e = AddPosSat(e, s < SUBFRAMES - 1 ? sumSq : sumSq >> 1);
        }
        vad->lastSubframeEnergy[b] = sumSq;
        energy[b] = e;
    }
    UpdateNoiseLevels(vad, energy);

    int32_t ratioQ8[SILK_VAD_BANDS];
    int32_t sumSquared = 0, tilt = 0;
    for (int32_t b = 0; b < SILK_VAD_BANDS; b++) {
        int32_t excess = energy[b] - vad->noiseLevel[b];
        if (excess > 0) {
            /* With its top 9 bits clear, energy can be shifted left by 8 without overflow;
               otherwise the noise is scaled down instead. */
            if ((energy[b] & (int32_t)0xFF800000) == 0)
                ratioQ8[b] = (energy[b] << 8) / (vad->noiseLevel[b] + 1);
            else
                ratioQ8[b] = energy[b] / ((vad->noiseLevel[b] >> 8) + 1);
            int32_t snrQ7 = SilkFix_Lin2Log(ratioQ8[b]) - 1024;
            sumSquared += snrQ7 * snrQ7;
            /* Weak bands count less towards the tilt. */
            if (excess < (1 << 20))
                snrQ7 = SilkFix_MulWB(SilkFix_SqrtApprox(excess) << 6, snrQ7);
            tilt = SilkFix_MlaWB(tilt, TiltWeights[b], snrQ7);
        } else {
            ratioQ8[b] = 256;
        }
    }
    /* Averages the squared SNR over the four bands; activity uses three times its square root. */
    sumSquared /= SILK_VAD_BANDS;
    int32_t snrQ7 = 3 * SilkFix_SqrtApprox(sumSquared);
    int32_t activityQ15 = SilkSpeechActivity_Sigmoid(SilkFix_MulWB(45000, snrQ7) - 128);
    out->tiltQ15 = (SilkSpeechActivity_Sigmoid(tilt) - 16384) * 2;
    out->snrQ7 = snrQ7;

    /* Higher bands weigh more. No excess halves the activity, while a small positive excess scales
       it up by its square root. */
    int32_t speech = 0;
    for (int32_t b = 0; b < SILK_VAD_BANDS; b++)
        speech += (b + 1) * ((energy[b] - vad->noiseLevel[b]) >> 4);
    if (speech <= 0)
        activityQ15 >>= 1;
    else if (speech < 32768)
        activityQ15 = SilkFix_MulWB(32768 + SilkFix_SqrtApprox(speech << 15), activityQ15);
    out->activityQ8 = (activityQ15 >> 7) < 255 ? activityQ15 >> 7 : 255;

    /* Band ratios smooth at a rate proportional to activity squared, so they follow the signal
       mainly during speech. */
    int32_t smoothQ16 = SilkFix_MulWB(4096, SilkFix_MulWB(activityQ15, activityQ15));
    for (int32_t b = 0; b < SILK_VAD_BANDS; b++) {
        vad->smoothRatioQ8[b] = SilkFix_MlaWB(vad->smoothRatioQ8[b], ratioQ8[b] - vad->smoothRatioQ8[b], smoothQ16);
        int32_t q = 3 * (SilkFix_Lin2Log(vad->smoothRatioQ8[b]) - 1024);
        out->qualityQ15[b] = SilkSpeechActivity_Sigmoid((q - 2048) >> 4);
    }
    return 0;
}
