/* Packet-loss concealment, the joint after concealed frames, and comfort noise. */
#include <string.h>

#include "SilkCodec/SilkDecoder.h"
#include "SilkCodec/SilkFixed.h"
#include "SilkCodec/SilkLpc.h"

/* Bandwidth-expansion factor in Q16, applied to the saved LPC once per lost frame, so it compounds
   over a run of losses. */
#define BWE_Q16 64880
/* Limits in Q14 for the single centre tap kept from the last voiced frame: about 0.70 and 0.95. */
#define TAP_MIN_Q14 11469
#define TAP_MAX_Q14 15565
/* Cap on the concealment lag in milliseconds, and the lag used after an unvoiced frame. */
#define MAX_LAG_MS 18
/* Size of the excitation window that noise is drawn from; a power of two, so a mask can index it. */
#define NOISE_BUFFER 128
/* Relative lag growth per concealed subframe, about 1% in Q16. */
#define PITCH_DRIFT_Q16 655
#define NLSF_SMOOTH_Q16 16348
#define GAIN_SMOOTH_Q16 4634
#define COMFORT_SEED 3176576

/* Per-subframe decay factors in Q15: entry 0 for the first lost frame, entry 1 for later frames in
   a run. */
static const int32_t kHarmonicAttQ15[2] = {32440, 31130};
static const int32_t kNoiseAttVoicedQ15[2] = {31130, 26214};
static const int32_t kNoiseAttUnvoicedQ15[2] = {32440, 29491};

/* Linear congruential step with wrapping 32-bit arithmetic; SilkDecoderFrame.c uses the same
   constants. */
static int32_t NextRandom(int32_t seed)
{
    return SilkFix_AddWrap(907633515, SilkFix_MulWrap(seed, 196314165));
}

/* Sets the lag's starting value from the frame length; called at init and on every internal-rate
   change. */
void SilkConcealment_Reset(SilkDecoderState *dec)
{
    dec->conceal.pitchLagQ8 = dec->frameLength >> 1;
}

/* Saves what the next loss will extrapolate from: the lag of the strongest pitch subframe, one
   limited centre tap, the second LPC set, the LTP scale and the gains. */
static void Update(SilkDecoderState *dec, const SilkFrameParams *p)
{
    SilkConcealState *c = &dec->conceal;
    dec->prevSignalType = p->indices.signalType;
    if (p->indices.signalType == SILK_VOICED) {
        int32_t best = 0;
        /* Scans subframes from the last one backwards, only as far as the last lag reaches,
           keeping the lag of the subframe whose taps sum highest. If no sum is positive, the
           earlier lag stays. */
        for (int32_t j = 0; j * dec->subframeLength < p->pitchLag[SILK_SUBFRAMES - 1] && j < SILK_SUBFRAMES; j++) {
            int32_t k = SILK_SUBFRAMES - 1 - j;
            int32_t sum = 0;
            for (int32_t i = 0; i < SILK_LTP_TAPS; i++)
                sum += p->ltpTapsQ14[k * SILK_LTP_TAPS + i];
            if (sum > best) {
                best = sum;
                c->pitchLagQ8 = p->pitchLag[k] << 8;
            }
        }
        memset(c->ltpTapsQ14, 0, sizeof(c->ltpTapsQ14));
        int32_t centre = best;
        /* The centre tap is rescaled into the limits. A best sum of 8000 gives (11469<<10)/8000 =
           1468, and 8000·1468>>10 = 11468. A sum of 0 stays 0. */
        if (best < TAP_MIN_Q14)
            centre = (int32_t)(((int64_t)centre * ((TAP_MIN_Q14 << 10) / (best > 1 ? best : 1))) >> 10);
        else if (best > TAP_MAX_Q14)
            centre = (int32_t)(((int64_t)centre * ((TAP_MAX_Q14 << 14) / (best > 1 ? best : 1))) >> 14);
        c->ltpTapsQ14[SILK_LTP_TAPS / 2] = (int16_t)centre;
    } else {
        /* After unvoiced frames the lag is the maximum and all taps are zero, so concealment
           produces noise only. */
        c->pitchLagQ8 = (MAX_LAG_MS * dec->rateKhz) << 8;
        memset(c->ltpTapsQ14, 0, sizeof(c->ltpTapsQ14));
    }
    /* Only the second LPC set, used for the last two subframes, is kept. */
    memcpy(c->prevLpcQ12, p->lpcQ12[1], sizeof(c->prevLpcQ12));
    c->prevLtpScaleQ14 = p->ltpScaleQ14;
    memcpy(c->prevGainQ16, p->gainQ16, sizeof(c->prevGainQ16));
}

/* Builds one lost frame. Excitation comes from the saved taps at a drifting lag plus random picks
   from a quiet stretch of the last good excitation. LPC synthesis then uses the saved filter and
   the last gain, and both parts decay per subframe, faster after the first lost frame. */
static void Conceal(SilkDecoderState *dec, SilkFrameParams *p, int16_t *out)
{
    SilkConcealState *c = &dec->conceal;
    int32_t n = dec->frameLength, sub = dec->subframeLength, order = dec->lpcOrder;

    /* Slides the LTP history by one frame, so new excitation is written from index n with the
       previous frame as its past. */
    memmove(dec->ltpHistoryQ16, &dec->ltpHistoryQ16[n], n * sizeof(int32_t));
    /* prevLpcQ12 is modified in place, so each further loss widens it again. */
    SilkLpc_BandwidthExpand(c->prevLpcQ12, order, BWE_Q16);

    /* The quieter of the last two subframes' excitation becomes the noise source. */
    int16_t scaled[2 * SILK_MAX_SUBFRAME];
    for (int32_t k = 0; k < 2; k++) {
        for (int32_t i = 0; i < sub; i++) {
            /* Subframes 2 and 3 of the last good excitation are scaled by their gains so their
               energies can be compared. */
            int32_t v = SilkFix_MulWW(dec->excitationQ10[(k + 2) * sub + i], c->prevGainQ16[k + 2]) >> 10;
            scaled[k * sub + i] = (int16_t)v;
        }
    }
    int32_t e1, e2;
    int s1, s2;
    SilkFix_Energy(&e1, &s1, scaled, sub);
    SilkFix_Energy(&e2, &s2, &scaled[sub], sub);
    const int32_t *noise;
    /* Cross-applying the shifts puts both energies on one scale. The 128-sample window ends where
       the quieter subframe ends, and its start is clamped at 0. */
    if ((e1 >> s2) < (e2 >> s1))
        noise = &dec->excitationQ10[3 * sub - NOISE_BUFFER > 0 ? 3 * sub - NOISE_BUFFER : 0];
    else
        noise = &dec->excitationQ10[n - NOISE_BUFFER > 0 ? n - NOISE_BUFFER : 0];

    int16_t *taps = c->ltpTapsQ14;
    int32_t noiseScaleQ14 = c->noiseScaleQ14;
    int32_t later = dec->lossCount > 0;
    int32_t harmonicAtt = kHarmonicAttQ15[later];
    int32_t noiseAtt = dec->prevSignalType == SILK_VOICED ? kNoiseAttVoicedQ15[later] : kNoiseAttUnvoicedQ15[later];
    /* On the first lost frame the noise scale is reset. For voiced speech it is 1.0 minus the tap
       sum, floored near 0.2, times the saved LTP scale. For unvoiced speech the noise decay
       instead depends on the saved filter's clamped inverse prediction gain. */
    if (!later) {
        noiseScaleQ14 = 1 << 14;
        if (dec->prevSignalType == SILK_VOICED) {
            for (int32_t i = 0; i < SILK_LTP_TAPS; i++)
                noiseScaleQ14 -= taps[i];
            if (noiseScaleQ14 < 3277)
                noiseScaleQ14 = 3277;
            noiseScaleQ14 = (noiseScaleQ14 * c->prevLtpScaleQ14) >> 14;
        } else {
            int32_t invGainQ30 = 0;
            SilkLpc_InversePredictionGain(&invGainQ30, c->prevLpcQ12, order);
            int32_t down = SilkFix_Limit(invGainQ30, 1 << 22, 1 << 27) << 3;
            noiseAtt = SilkFix_MulWB(down, noiseAtt) >> 14;
        }
    }

    int32_t seed = c->seed;
    int32_t maxLagQ8 = (MAX_LAG_MS * dec->rateKhz) << 8;
    /* Clamping the lag to [5, n-5] keeps the five reads, from at-lag-2 to at-lag+2, inside the
       history: with at ≥ n the lowest index is at least 3. */
    int32_t lag = SilkFix_Limit(SilkFix_RshiftRound(c->pitchLagQ8, 8), SILK_LTP_TAPS, n - SILK_LTP_TAPS);
    int32_t at = n;
    int32_t sigQ10[SILK_MAX_FRAME];
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        for (int32_t i = 0; i < sub; i++) {
            seed = NextRandom(seed);
            /* The top seven bits of the seed pick one of the 128 noise samples. */
            int32_t idx = (seed >> 25) & (NOISE_BUFFER - 1);
            const int32_t *h = &dec->ltpHistoryQ16[at - lag + SILK_LTP_TAPS / 2];
            int32_t harmonicQ14 = 0;
            for (int32_t j = 0; j < SILK_LTP_TAPS; j++)
                harmonicQ14 = SilkFix_MlaWB(harmonicQ14, h[-j], taps[j]);
            /* Noise and pitch parts are brought to Q10 before adding. The sum goes back into the
               Q16 history so later samples can use it as pitch past. */
            int32_t e = SilkFix_AddWrap(SilkFix_Shl(SilkFix_MulWB(noise[idx], noiseScaleQ14), 2),
                                        SilkFix_RshiftRound(harmonicQ14, 4));
            dec->ltpHistoryQ16[at++] = SilkFix_Shl(e, 6);
            sigQ10[k * sub + i] = e;
        }
        /* After each subframe the taps and noise scale decay, and the lag grows by about 1%,
           capped at MAX_LAG_MS. */
        for (int32_t j = 0; j < SILK_LTP_TAPS; j++)
            taps[j] = (int16_t)((harmonicAtt * taps[j]) >> 15);
        noiseScaleQ14 = (noiseScaleQ14 * noiseAtt) >> 15;
        c->pitchLagQ8 = SilkFix_AddWrap(c->pitchLagQ8, SilkFix_MulWB(c->pitchLagQ8, PITCH_DRIFT_Q16));
        if (c->pitchLagQ8 > maxLagQ8)
            c->pitchLagQ8 = maxLagQ8;
        lag = SilkFix_Limit(SilkFix_RshiftRound(c->pitchLagQ8, 8), SILK_LTP_TAPS, n - SILK_LTP_TAPS);
    }

    int32_t *hist = dec->lpcHistoryQ14;
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        int32_t *sig = &sigQ10[k * sub];
        for (int32_t i = 0; i < sub; i++) {
            int32_t predQ10 = 0;
            for (int32_t j = 0; j < order; j++)
                predQ10 = SilkFix_MlaWB(predQ10, hist[SILK_MAX_ORDER + i - 1 - j], c->prevLpcQ12[j]);
            sig[i] = SilkFix_AddWrap(sig[i], predQ10);
            hist[SILK_MAX_ORDER + i] = SilkFix_Shl(sig[i], 4);
        }
        /* Moves the last SILK_MAX_ORDER outputs to the front for the next subframe. */
        memmove(hist, &hist[sub], SILK_MAX_ORDER * sizeof(int32_t));
    }
    for (int32_t i = 0; i < n; i++) {
        /* Every subframe uses the last saved gain. */
        int32_t v = SilkFix_MulWW(sigQ10[i], c->prevGainQ16[SILK_SUBFRAMES - 1]);
        out[i] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(v, 10));
    }
    c->seed = seed;
    c->noiseScaleQ14 = noiseScaleQ14;
    /* Reports the final lag for every subframe; SilkDecoder_Frame keeps the last one as prevLag. */
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++)
        p->pitchLag[k] = lag;
}

/* A lost frame is concealed and counted; a good frame refreshes the saved parameters. Concealment
   state is reset first whenever the internal rate differs from the one it was set up for. */
void SilkConcealment_Run(SilkDecoderState *dec, SilkFrameParams *params, int16_t *samples, int32_t length,
                         int32_t lost)
{
    (void)length;
    if (dec->rateKhz != dec->conceal.rateKhz) {
        SilkConcealment_Reset(dec);
        dec->conceal.rateKhz = dec->rateKhz;
    }
    if (lost) {
        Conceal(dec, params, samples);
        dec->lossCount++;
    } else {
        Update(dec, params);
    }
}

/* A concealed frame stores its energy. On the first good frame after a loss, if that frame is
   louder, it is scaled down to the concealed level at its start and ramped linearly back toward
   unity across the frame. */
void SilkConcealment_Smooth(SilkDecoderState *dec, int16_t *samples, int32_t length)
{
    SilkConcealState *c = &dec->conceal;
    if (dec->lossCount > 0) {
        int shift;
        SilkFix_Energy(&c->concealedEnergy, &shift, samples, length);
        c->concealedShift = shift;
        c->lastFrameLost = 1;
        return;
    }
    if (c->lastFrameLost) {
        int32_t energy;
        int shift;
        SilkFix_Energy(&energy, &shift, samples, length);
        /* The value with the smaller shift is reduced so both energies share one scale. */
        if (shift > c->concealedShift)
            c->concealedEnergy >>= shift - c->concealedShift;
        else if (shift < c->concealedShift)
            energy >>= c->concealedShift - shift;
        if (energy > c->concealedEnergy) {
            /* Normalises the concealed energy to just under 2^31 and shifts the new energy so the
               quotient is a Q24 ratio below 1; its square root is the starting gain in Q12. */
            int32_t lz = SilkFix_Clz32((uint32_t)c->concealedEnergy) - 1;
            int32_t conc = SilkFix_Shl(c->concealedEnergy, lz);
            energy >>= (24 - lz > 0 ? 24 - lz : 0);
            int32_t fracQ24 = conc / (energy > 1 ? energy : 1);
            int32_t gainQ12 = SilkFix_SqrtApprox(fracQ24);
            /* A starting gain of 2048 over 320 samples rises by 6 per sample, so the last sample
               uses 3962; the remainder of the division is dropped. */
            int32_t slopeQ12 = ((1 << 12) - gainQ12) / length;
            for (int32_t i = 0; i < length; i++) {
                samples[i] = (int16_t)((gainQ12 * samples[i]) >> 12);
                gainQ12 += slopeQ12;
                if (gainQ12 > 1 << 12)
                    gainQ12 = 1 << 12;
            }
        }
    }
    c->lastFrameLost = 0;
}

/* Spreads the smoothed NLSFs evenly: order 16 gives a step of 1927 and values from 1927 to 30832. */
void SilkComfortNoise_Reset(SilkDecoderState *dec)
{
    SilkComfortNoiseState *cn = &dec->comfort;
    int32_t step = 32767 / (dec->lpcOrder + 1);
    for (int32_t i = 0; i < dec->lpcOrder; i++)
        cn->smoothNlsfQ15[i] = (i + 1) * step;
    cn->smoothGainQ16 = 0;
    cn->seed = COMFORT_SEED;
}

/* Synthesis of the comfort noise: state in Q14, saturating, the newest value last. The outputs
 * follow the state in one buffer, so the window moves by an index rather than a copy per sample. */
static void ComfortSynthesis(int16_t *x, const int16_t *aQ12, int32_t gainQ26, int32_t *state, int32_t length,
                             int32_t order)
{
    /* Holds the state followed by this call's outputs, so length must not exceed SILK_MAX_FRAME. */
    int32_t history[SILK_MAX_ORDER + SILK_MAX_FRAME];
    memcpy(history, state, order * sizeof(int32_t));
    for (int32_t k = 0; k < length; k++) {
        const int32_t *window = &history[k];
        int32_t predQ10 = 0;
        for (int32_t j = 0; j < order; j++)
            predQ10 = SilkFix_MlaWB(predQ10, window[order - 1 - j], aQ12[j]);
        /* The input sample, scaled by gainQ26, is added to the prediction with saturation. */
        int32_t v = SilkFix_AddSat32(predQ10, SilkFix_MulWB(gainQ26, x[k]));
        history[k + order] = SilkFix_ShlSat32(v, 4);
        x[k] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(v, 10));
    }
    /* The last order values become the state for the next call. */
    memcpy(state, &history[length], order * sizeof(int32_t));
}

/* Learns the background from good frames without voice activity and adds synthetic noise to
   concealed frames. */
void SilkComfortNoise_Run(SilkDecoderState *dec, const SilkFrameParams *params, int16_t *samples, int32_t length)
{
    SilkComfortNoiseState *cn = &dec->comfort;
    if (dec->rateKhz != cn->rateKhz) {
        SilkComfortNoise_Reset(dec);
        cn->rateKhz = dec->rateKhz;
    }
    int32_t sub = dec->subframeLength;
    /* On each good inactive frame, the NLSFs move toward the decoder's last NLSFs with weight
       NLSF_SMOOTH_Q16, and the gain moves toward each subframe's gain in turn. */
    if (dec->lossCount == 0 && dec->vadFlag == 0) {
        for (int32_t i = 0; i < dec->lpcOrder; i++)
            cn->smoothNlsfQ15[i] = SilkFix_MlaWB(cn->smoothNlsfQ15[i], dec->prevNlsfQ15[i] - cn->smoothNlsfQ15[i],
                                                 NLSF_SMOOTH_Q16);
        int32_t best = 0, loudest = 0;
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
            if (params->gainQ16[k] > loudest) {
                loudest = params->gainQ16[k];
                best = k;
            }
        }
        /* The excitation buffer holds four subframes, newest first. Older ones move back one
           subframe, and this frame's loudest subframe goes to the front. */
        memmove(&cn->excitationQ10[sub], cn->excitationQ10, (SILK_SUBFRAMES - 1) * sub * sizeof(int32_t));
        memcpy(cn->excitationQ10, &dec->excitationQ10[best * sub], sub * sizeof(int32_t));
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++)
            cn->smoothGainQ16 = SilkFix_MlaWB(cn->smoothGainQ16,
                                              SilkFix_SubWrap(params->gainQ16[k], cn->smoothGainQ16), GAIN_SMOOTH_Q16);
    }
    if (dec->lossCount > 0) {
        int16_t noise[SILK_MAX_FRAME];
        /* The mask is the largest of 255, 127, 63, … that is not above length: length 160 gives
           127, and 480 gives 255. */
        int32_t mask = 255;
        while (mask > length)
            mask >>= 1;
        int32_t seed = cn->seed;
        for (int32_t i = 0; i < length; i++) {
            seed = NextRandom(seed);
            int32_t v = SilkFix_MulWW(cn->excitationQ10[(seed >> 24) & mask], cn->smoothGainQ16);
            noise[i] = (int16_t)SilkFix_Sat16(SilkFix_RshiftRound(v, 10));
        }
        cn->seed = seed;
        int16_t aQ12[SILK_MAX_ORDER];
        SilkNlsf_ToLpcStable(aQ12, cn->smoothNlsfQ15, dec->lpcOrder);
        /* The smoothed NLSFs are turned into a stable filter on every lost frame. */
        ComfortSynthesis(noise, aQ12, 1 << 26, cn->synthesisQ14, length, dec->lpcOrder);
        for (int32_t i = 0; i < length; i++)
            samples[i] = (int16_t)SilkFix_Sat16(samples[i] + noise[i]);
    } else {
        /* Clearing the state on every non-lost frame makes each run of losses start its noise
           filter from silence. */
        memset(cn->synthesisQ14, 0, sizeof(cn->synthesisQ14));
    }
}
