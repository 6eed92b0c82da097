/* Encoder control: internal rate and its smooth transitions, complexity and bit-rate settings,
 * redundancy set-up, the input filters and gain quantisation. */
#include <math.h>
#include <string.h>

#include "SilkCodec/SilkEncoder.h"
#include "SilkCodec/SilkFixed.h"

/* Same gain mapping as the decoder, so DequantiseIndex gives exactly the gains the decoder will
   use. GAIN_SCALE_Q16 maps in the opposite direction in QuantiseGains. */
#define GAIN_INV_SCALE_Q16 1774673
#define GAIN_OFFSET_Q7 2176
#define GAIN_TOP_Q7 3967
#define GAIN_SCALE_Q16 2420
#define TWO_PI 6.2831853f

/* Second-order Butterworth low-passes from 0.95 down to 0.70 of the band edge: the transition
 * narrows the band over 128 frames before a switch down and widens it over 256 after a switch up. */
static const int32_t kTransitionBQ28[5][3] = {
    {240211778, 480423556, 240211778}, {207825955, 415651909, 207825955}, {179522722, 359045443, 179522722},
    {156368430, 312736861, 156368430}, {135560182, 271120363, 135560182}};
static const int32_t kTransitionAQ28[5][2] = {
    {477447832, 214963824}, {401788005, 161080358}, {328739906, 120915524}, {263712547, 93325719},
    {200733129, 73072141}};

/* Bit-rate breakpoints per RateRow. ApplyBitRate interpolates kSnrHalfDb between them. The SNR
   values are in half dB, hence the 0.5 factor there. */
static const int32_t kRateTables[4][8] = {
    {0, 8000, 9000, 11000, 13000, 16000, 22000, 100000},
    {0, 10000, 12000, 14000, 17000, 21000, 28000, 100000},
    {0, 11000, 14000, 17000, 21000, 26000, 36000, 100000},
    {0, 13000, 16000, 19000, 25000, 32000, 46000, 100000}};
static const int32_t kSnrHalfDb[8] = {19, 31, 35, 39, 43, 47, 54, 64};
/* Minimum targetBps per rate row before redundancy can be switched on. */
static const int32_t kRedundancyThreshold[4] = {9000, 12000, 15000, 18000};

/* Any rate other than 8, 12 or 16 maps to row 3. */
static int32_t RateRow(int32_t khz)
{
    return khz == 8 ? 0 : (khz == 12 ? 1 : (khz == 16 ? 2 : 3));
}

/* Two-state biquad with Q28 coefficients. The denominator coefficients are negated so every state
   update is an addition. They are split into their low 14 bits and the rest; the low-part products
   are rounded down by 14 bits. s[0] must be updated from the old s[1] before s[1] is overwritten.
   The output rounds y by 14 bits and saturates it to 16 bits. */
void SilkEncoder_Biquad(const int32_t *b, const int32_t *a, int32_t *s, int16_t *x, int32_t n)
{
    int32_t a0 = -a[0], a1 = -a[1];
    int32_t a0Low = a0 & 0x3FFF, a0High = a0 >> 14, a1Low = a1 & 0x3FFF, a1High = a1 >> 14;
    for (int32_t k = 0; k < n; k++) {
        int32_t in = x[k];
        int32_t y = SilkFix_Shl(SilkFix_AddWrap(s[0], SilkFix_MulWB(b[0], in)), 2);
        int32_t s0 = SilkFix_AddWrap(s[1], SilkFix_RshiftRound(SilkFix_MulWB(y, a0Low), 14));
        s0 = SilkFix_AddWrap(s0, SilkFix_MulWB(y, a0High));
        s[0] = SilkFix_AddWrap(s0, SilkFix_MulWB(b[1], in));
        int32_t s1 = SilkFix_RshiftRound(SilkFix_MulWB(y, a1Low), 14);
        s1 = SilkFix_AddWrap(s1, SilkFix_MulWB(y, a1High));
        s[1] = SilkFix_AddWrap(s1, SilkFix_MulWB(b[2], in));
        x[k] = (int16_t)SilkFix_Sat16((int32_t)(((int64_t)y + 16383) >> 14));
    }
}

/* Adaptive DC-removing high-pass. After a voiced frame the log2 pitch frequency, 1000 * rateKhz /
   prevLag Hz (16 kHz with lag 160 gives 100 Hz), is pulled toward 80 Hz by q squared.
   highPassSmooth1 follows that target with downward steps tripled and each step clamped to ±0.4,
   scaled by speech activity. highPassSmooth2 then moves 1.5% of the gap per frame. */
void SilkEncoder_HighPass(SilkEncoderState *enc, int16_t *x, int32_t n, float q)
{
    if (enc->prevSignalType == SILK_VOICED && enc->prevLag > 0) {
        float f = log2f(1000.0f * enc->rateKhz / enc->prevLag);
        f -= q * q * (f - log2f(80.0f));
        f += 0.5f * (0.6f - q);
        float d = f - enc->highPassSmooth1;
        if (d < 0.0f)
            d *= 3.0f;
        d = fminf(fmaxf(d, -0.4f), 0.4f);
        enc->highPassSmooth1 += 0.1f * enc->speechActivity * d;
    }
    enc->highPassSmooth2 += 0.015f * (enc->highPassSmooth1 - enc->highPassSmooth2);
    /* The cutoff is always kept within 80..150 Hz. */
    float cutoff = fminf(fmaxf(exp2f(enc->highPassSmooth2), 80.0f), 150.0f);
    float fc = 0.45f * TWO_PI * cutoff / (1000.0f * enc->rateKhz);
    float r = 1.0f - 0.92f * fc;
    int32_t b[3], a[2];
    /* b is r, -2r, r, which sums to zero, so the filter has a double zero at DC and poles at
       radius r. The factor 268435456 is 2^28, giving Q28. */
    b[0] = (int32_t)lrintf(r * 268435456.0f);
    b[1] = (int32_t)lrintf(-2.0f * r * 268435456.0f);
    b[2] = b[0];
    a[0] = (int32_t)lrintf(-2.0f * r * (1.0f - 0.5f * fc * fc) * 268435456.0f);
    a[1] = (int32_t)lrintf(r * r * 268435456.0f);
    SilkEncoder_Biquad(b, a, enc->highPassMemory, x, n);
}

/* f is a Q16 fraction from lo to hi. Below one half it interpolates up from lo, above it down from
   hi, and at exactly half it averages. With lo 100 and hi 200: f 16384 gives 125, f 49152 gives
   200 - 25 = 175. */
static int32_t Interpolate(int32_t lo, int32_t hi, int32_t f)
{
    if (f < 32768)
        return lo + (int32_t)(((int64_t)f * (hi - lo)) >> 16);
    if (f == 32768)
        return (int32_t)(((int64_t)lo + hi) >> 1);
    return hi + (int32_t)(((int64_t)(f - 65536) * (hi - lo)) >> 16);
}

/* position is a Q16 index into the five filter rows. Narrowing uses counter * 2048, reaching row 4
   (4 << 16) at counter 128. Widening uses (256 - counter) << 10, starting near row 4 and reaching
   row 0 at 256; counter 128 gives exactly row 2. Once the limit is reached the counter stops and
   the end row is held. */
void SilkEncoder_Transition(SilkEncoderState *enc, int16_t *x, int32_t n)
{
    if (enc->transitionCounter == 0)
        return;
    int32_t position;
    if (enc->transitionMode == 0) {
        position = enc->transitionCounter < SILK_TRANSITION_DOWN_FRAMES ? enc->transitionCounter * 2048 : 4 << 16;
        if (enc->transitionCounter < SILK_TRANSITION_DOWN_FRAMES)
            enc->transitionCounter++;
    } else {
        position = enc->transitionCounter < SILK_TRANSITION_UP_FRAMES
                       ? SilkFix_Shl(SILK_TRANSITION_UP_FRAMES - enc->transitionCounter, 10) : 0;
        if (enc->transitionCounter < SILK_TRANSITION_UP_FRAMES)
            enc->transitionCounter++;
    }
    int32_t row = position >> 16, f = position & 0xFFFF;
    int32_t b[3], a[2];
    for (int32_t i = 0; i < 5; i++) {
        /* The row is capped at 4, and it is blended with the next row only when it is below 4 and
           the fraction is nonzero. */
        int32_t lo = i < 3 ? kTransitionBQ28[row < 4 ? row : 4][i] : kTransitionAQ28[row < 4 ? row : 4][i - 3];
        int32_t v = lo;
        if (row < 4 && f > 0) {
            int32_t hi = i < 3 ? kTransitionBQ28[row + 1][i] : kTransitionAQ28[row + 1][i - 3];
            v = Interpolate(lo, hi, f);
        }
        if (i < 3)
            b[i] = v;
        else
            a[i - 3] = v;
    }
    if (enc->transitionCounter > 0)
        SilkEncoder_Biquad(b, a, enc->transitionMemory, x, n);
}

/* Everything tied to the old rate is reset: shaping, prefilter, quantiser, prediction, redundancy
   entries and per-frame history. targetBps is zeroed so the next ApplyBitRate call, which returns
   early on an unchanged rate, recomputes snrDb. A pending up transition restarts at counter 1 at
   the new rate; a down transition is dropped. */
void SilkEncoder_ChangeRate(SilkEncoderState *enc, int32_t khz)
{
    if (enc->rateKhz == khz)
        return;
    memset(&enc->shaping, 0, sizeof(enc->shaping));
    SilkShaping_PrefilterReset(&enc->prefilter);
    int16_t redundancyHistory[2 * SILK_MAX_FRAME];
    memcpy(redundancyHistory, enc->redundancyQuantiser.outputHistory, sizeof(redundancyHistory));
    SilkQuantiser_Reset(&enc->quantiser);
    memset(enc->redundancyQuantiser.outputHistory, 0, sizeof(redundancyHistory));
    enc->redundancyQuantiser.prevInvGainQ16 = 65536;
    memset(&enc->prediction, 0, sizeof(enc->prediction));
    memset(enc->redundancy, 0, sizeof(enc->redundancy));
    enc->frameRedundancyLength = 0;
    memset(enc->transitionMemory, 0, sizeof(enc->transitionMemory));
    enc->transitionCounter = enc->transitionMode == 1 ? 1 : 0;
    enc->inputFill = 0;
    enc->framesInPacket = 0;
    enc->prevPacketBytes = 0;
    enc->oldestRedundancy = 0;
    enc->targetBps = 0;
    memset(enc->prevNlsfQ15, 0, sizeof(enc->prevNlsfQ15));
    enc->prevLag = 100;
    enc->prevSignalType = SILK_UNVOICED;
    enc->firstFrame = 1;
    enc->lastGainIndex = 1;

    enc->rateKhz = khz;
    enc->frameLength = 20 * khz;
    enc->subframeLength = 5 * khz;
    enc->lpcOrder = khz == 8 ? 10 : 16;
    enc->minLag = 3 * khz;
    enc->maxLag = 18 * khz;
    static const float kLtpRateWeight[4] = {0.03f, 0.025f, 0.02f, 0.016f};
    /* INT32_MAX at 24 kHz: no bit rate is high enough to switch up from there. */
    static const int32_t kUp[4] = {14000, 18000, 30000, INT32_MAX};
    static const int32_t kDown[4] = {0, 10000, 14000, 25000};
    enc->ltpRateWeight = kLtpRateWeight[RateRow(khz)];
    enc->upThreshold = kUp[RateRow(khz)];
    enc->downThreshold = kDown[RateRow(khz)];
    enc->rateChanged = 1;
}

/* Levels 0..2 index the tables. Look-ahead and warping are derived from rateKhz, so they are only
   correct when the rate is set first. shapingWindow is one subframe (5 * rateKhz) plus the
   look-ahead on each side. */
int32_t SilkEncoder_ApplyComplexity(SilkEncoderState *enc, int32_t level)
{
    static const int32_t kPitchThreshold[3] = {52429, 49152, 45875};
    static const int32_t kPitchOrder[3] = {6, 12, 16};
    static const int32_t kShapingOrder[3] = {8, 12, 16};
    static const int32_t kLookAheadMs[3] = {3, 5, 5};
    static const int32_t kPaths[3] = {1, 2, 4};
    static const int32_t kSurvivors[3] = {2, 4, 16};
    int32_t result = 0;
    if (level >= 0 && level <= 2) {
        enc->complexity = level;
        enc->pitchSearchLevel = level;
        enc->pitchThresholdQ16 = kPitchThreshold[level];
        enc->pitchOrder = kPitchOrder[level];
        enc->shapingOrder = kShapingOrder[level];
        enc->shapingLookAhead = kLookAheadMs[level] * enc->rateKhz;
        enc->paths = kPaths[level];
        enc->nlsfInterpolation = level == 2;
        enc->lowComplexityLtp = level == 0;
        enc->survivors = kSurvivors[level];
        enc->warpingQ16 = level == 0 ? 0 : 983 * enc->rateKhz;
    } else {
        result = -6;
    }
    /* At 8 kHz level 2's pitch order 16 is cut to the LPC order 10. */
    if (enc->pitchOrder > enc->lpcOrder)
        enc->pitchOrder = enc->lpcOrder;
    enc->shapingWindow = 5 * enc->rateKhz + 2 * enc->shapingLookAhead;
    return result;
}

/* Interpolates between the first breakpoint at or above bps and the one before it. At 16 kHz,
   15500 bps lies halfway between 14000 and 17000, so snrDb = 0.5 * (35 + 0.5 * 4) = 18.5. A rate
   above 100000 leaves snrDb unchanged. */
void SilkEncoder_ApplyBitRate(SilkEncoderState *enc, int32_t bps)
{
    if (bps == enc->targetBps)
        return;
    enc->targetBps = bps;
    const int32_t *table = kRateTables[RateRow(enc->rateKhz)];
    for (int32_t k = 1; k < 8; k++) {
        if (bps <= table[k]) {
            float frac = (float)(bps - table[k - 1]) / (float)(table[k] - table[k - 1]);
            enc->snrDb = 0.5f * (kSnrHalfDb[k - 1] + frac * (kSnrHalfDb[k] - kSnrHalfDb[k - 1]));
            break;
        }
    }
}

/* With no rate yet, picks from bps thresholds, capped by the API rate and maxRateKhz. A current
   rate above either cap drops to the smaller cap. Otherwise bitRateDiff gathers packetMs * (bps -
   downThreshold), clipped at 0: with 20 ms packets, 12000 bps and a threshold of 14000 it loses
   40000 per call and reaches -30000000 after 750 calls. Transitions start or finish only in frames
   without speech. */
int32_t SilkEncoder_PickInternalRate(SilkEncoderState *enc, int32_t bps)
{
    int32_t apiKhz = enc->apiRateHz / 1000;
    int32_t khz = enc->rateKhz;
    if (khz == 0) {
        khz = bps >= 25000 ? 24 : (bps >= 14000 ? 16 : (bps >= 10000 ? 12 : 8));
        if (khz > apiKhz)
            khz = apiKhz;
        if (khz > enc->maxRateKhz)
            khz = enc->maxRateKhz;
        return khz;
    }
    if (khz * 1000 > enc->apiRateHz || khz > enc->maxRateKhz)
        return apiKhz < enc->maxRateKhz ? apiKhz : enc->maxRateKhz;
    if (enc->apiRateHz > 8000) {
        int64_t diff = (int64_t)enc->bitRateDiff + (int64_t)enc->packetMs * (bps - enc->downThreshold);
        enc->bitRateDiff = diff > 0 ? 0 : (diff < INT32_MIN ? INT32_MIN : (int32_t)diff);
        if (enc->vadFlag == 0) {
            if (enc->transitionCounter == 0 &&
                (enc->bitRateDiff <= -30000000 || (enc->wideband && khz == 24))) {
                enc->transitionCounter = 1;
                enc->transitionMode = 0;
            } else if (enc->transitionCounter >= SILK_TRANSITION_DOWN_FRAMES && enc->transitionMode == 0) {
                enc->transitionCounter = 0;
                enc->bitRateDiff = 0;
                /* The down transition has run its 128 frames, so the rate steps down by one level
                   and the shortfall restarts at 0. */
                khz = khz == 24 ? 16 : (khz == 16 ? 12 : 8);
            }
            /* An up switch needs headroom under the API rate, bps at or above upThreshold, a
               maxRateKhz that allows the next rate and no transition running. A nonzero wideband
               flag permits it only from 8 or 12 kHz. */
            if (enc->rateKhz * 1000 < enc->apiRateHz && bps >= enc->upThreshold && enc->wideband * enc->rateKhz < 16 &&
                enc->maxRateKhz >= (enc->rateKhz == 8 ? 12 : (enc->rateKhz == 12 ? 16 : 24)) &&
                enc->transitionCounter == 0 && enc->rateKhz < 24) {
                enc->transitionMode = 1;
                enc->bitRateDiff = 0;
                khz = enc->rateKhz == 8 ? 12 : (enc->rateKhz == 12 ? 16 : 24);
            }
        }
    }
    /* A finished widening is cleared only in a frame without speech, and its filter memory is
       zeroed. */
    if (enc->transitionMode == 1 && enc->transitionCounter >= SILK_TRANSITION_UP_FRAMES && enc->vadFlag == 0) {
        enc->transitionCounter = 0;
        memset(enc->transitionMemory, 0, sizeof(enc->transitionMemory));
    }
    return khz;
}

int32_t SilkEncoder_SetupRedundancy(SilkEncoderState *enc, int32_t fecFlag)
{
    if (fecFlag < 0 || fecFlag > 1)
        return -7;
    enc->fecFlag = fecFlag;
    int32_t threshold = kRedundancyThreshold[RateRow(enc->rateKhz)];
    enc->redundancyOn = 0;
    if (enc->targetBps >= threshold) {
        /* The gain increase is 8 - loss / 2, floored at 0: 10% loss gives 3, and
           fecSnrCompensation becomes 6 - 1.5 = 4.5. */
        int32_t increase = 8 - enc->lossPercent / 2;
        enc->redundancyGainIncrease = increase > 0 ? increase : 0;
        enc->redundancyOn = fecFlag == 1 && enc->lossPercent > 1;
    }
    enc->fecSnrCompensation = enc->redundancyOn ? 6.0f - 0.5f * enc->redundancyGainIncrease : 0.0f;
    return 0;
}

/* Same index-to-gain mapping as the decoder's DequantiseGains. */
static int32_t DequantiseIndex(int32_t index)
{
    int32_t logQ7 = SilkFix_MulWB(GAIN_INV_SCALE_Q16, index) + GAIN_OFFSET_Q7;
    return SilkFix_Log2Lin(logQ7 < GAIN_TOP_Q7 ? logQ7 : GAIN_TOP_Q7);
}

/* Each gain (at least 1 in Q16) maps to a log index clamped to 0..63. An index below the running
   one is raised by one. When not conditional, the first index is absolute but at most 4 below the
   previous one. Other indices are deltas clamped to -4..40 and stored as delta + 4: last 30 with
   index 20 gives delta -4, last 26, stored 0. Gains are overwritten with their dequantised values. */
void SilkEncoder_QuantiseGains(int32_t *indices, int32_t *gainsQ16, int32_t *last, int32_t conditional)
{
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        int32_t g = gainsQ16[k] > 1 ? gainsQ16[k] : 1;
        int32_t index = SilkFix_MulWB(SilkFix_Lin2Log(g) - GAIN_OFFSET_Q7, GAIN_SCALE_Q16);
        index = SilkFix_Limit(index, 0, 63);
        if (index < *last)
            index++;
        if (k == 0 && !conditional) {
            index = SilkFix_Limit(index, 0, 63);
            if (index < *last - 4)
                index = *last - 4;
            *last = index;
            indices[0] = index;
        } else {
            int32_t delta = SilkFix_Limit(index - *last, -4, 40);
            *last += delta;
            indices[k] = delta + 4;
        }
        gainsQ16[k] = DequantiseIndex(*last);
    }
}

void SilkEncoder_DequantiseGains(int32_t *gainsQ16, const int32_t *indices, int32_t *last, int32_t conditional)
{
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        if (k == 0 && !conditional)
            *last = indices[0];
        else
            *last = SilkFix_AddWrap(*last, indices[k] - 4);
        gainsQ16[k] = DequantiseIndex(*last);
    }
}
