/* One frame's prediction step: LTP for voiced frames, then LPC with optional NLSF
 * interpolation, NLSF quantisation and the per-subframe residual energies. */
#include "SilkCodec/SilkPrediction.h"

#include <float.h>
#include <string.h>

#include "SilkCodec/SilkLpcFloat.h"

/* Both Burg calls use this white-noise fraction, and each Burg result is bandwidth-expanded with
   LPC_CHIRP before use. */
#define WHITE_NOISE_FRACTION 2.5e-5f
#define LPC_CHIRP 0.99995f
#define NO_INTERPOLATION 4
/* Room for four blocks, one per subframe, each holding order history samples followed by its
   subframe. */
#define LPC_INPUT_MAX (SILK_SUBFRAMES * (SILK_MAX_SUBFRAME + SILK_MAX_ORDER))

/* Accumulates in double to limit rounding over long blocks; n of zero or less returns 0. */
static float Energy(const float *x, int32_t n)
{
    double s = 0.0;
    for (int32_t i = 0; i < n; i++)
        s += (double)x[i] * x[i];
    return (float)s;
}

/* Burg over all four blocks, and with interpolation allowed the best first-half NLSF
 * interpolation factor; returns the factor (4 = none). */
static int32_t AnalyseLpc(float *nlsf, const float *in, const float *prevNlsfQ, int32_t blockLength,
                          int32_t order, int32_t interpolate)
{
    float a[SILK_MAX_ORDER];
    float resNrg = SilkLpc_Burg(a, in, blockLength, SILK_SUBFRAMES, WHITE_NOISE_FRACTION, order);
    SilkLpc_BandwidthExpandFloat(a, order, LPC_CHIRP);
    int32_t factor = NO_INTERPOLATION;
    if (interpolate) {
        float aSecond[SILK_MAX_ORDER], aTrial[SILK_MAX_ORDER], trialNlsf[SILK_MAX_ORDER];
        float res[2 * (SILK_MAX_SUBFRAME + SILK_MAX_ORDER)];
        /* This Burg run covers only blocks 2 and 3. Subtracting its energy from the four-block
           result leaves an estimate for the first half, and each interpolation trial must beat it. */
        float second = SilkLpc_Burg(aSecond, in + 2 * blockLength, blockLength, 2, WHITE_NOISE_FRACTION, order);
        SilkLpc_BandwidthExpandFloat(aSecond, order, LPC_CHIRP);
        resNrg -= second;
        SilkLpc_ToNlsfFloat(nlsf, aSecond, order);
        float last = FLT_MAX;
        /* Trials run k = 3 down to 0 and stop once the energy rises above the previous trial.
           Example: resNrg 4.5 and energies 5, 4, 6: k=3 fails, k=2 wins with 4, and k=1 rises past
           4 and breaks, so the factor is 2. */
        for (int32_t k = 3; k >= 0; k--) {
            SilkNlsf_InterpolateFloat(trialNlsf, prevNlsfQ, nlsf, k, order);
            SilkNlsf_ToLpcFloat(aTrial, trialNlsf, order);
            SilkLpc_AnalysisFilter(res, aTrial, in, 2 * blockLength, order);
            /* Counts only the last blockLength - order samples of each half-block, which skips the
               filter's warm-up over each block's history samples. */
            float e = Energy(res + order, blockLength - order) + Energy(res + blockLength + order, blockLength - order);
            if (e < resNrg) {
                resNrg = e;
                factor = k;
            } else if (e > last) {
                break;
            }
            last = e;
        }
    }
    /* With no winning trial, nlsf is overwritten with the full-frame NLSFs. With a winner it keeps
       the second-half NLSFs computed above. */
    if (factor == NO_INTERPOLATION)
        SilkLpc_ToNlsfFloat(nlsf, a, order);
    return factor;
}

static const SilkNlsfCodebook *Codebook(int32_t order, int32_t signalType)
{
    if (order == 10)
        return signalType == SILK_VOICED ? &SilkTable_Nlsf10Voiced : &SilkTable_Nlsf10Unvoiced;
    return signalType == SILK_VOICED ? &SilkTable_Nlsf16Voiced : &SilkTable_Nlsf16Unvoiced;
}

static void ProcessNlsfs(SilkPredictionState *state, SilkPredictionFrame *out, const SilkPredictionInput *in,
                         float *nlsf)
{
    int32_t order = in->order;
    float activity = in->speechActivity;
    float rateWeight, fluctWeight;
    /* Example: voiced at activity 0.5 gives rateWeight 0.0015 and fluctWeight 0.075. Unvoiced at
       activity 0.5 and sparseness 0.5 gives 0.003 and 0.1. */
    if (in->signalType == SILK_VOICED) {
        rateWeight = 0.002f - 0.001f * activity;
        fluctWeight = 0.1f - 0.05f * activity;
    } else {
        rateWeight = 0.005f - 0.004f * activity;
        fluctWeight = 0.2f - 0.1f * (activity + in->sparseness);
    }
    float w[SILK_MAX_ORDER], interp[SILK_MAX_ORDER];
    SilkNlsf_Weights(w, nlsf, order);
    /* Reads the factor the caller stored from AnalyseLpc, so that assignment must come before this
       call. */
    int32_t factor = out->nlsfInterpolation;
    /* Blends the weights with those of the interpolated NLSFs, scaled by (factor/4)^2. Factor 2
       gives w = 0.5 w + 0.125 w0. */
    if (in->interpolationEnabled && factor < NO_INTERPOLATION) {
        float w0[SILK_MAX_ORDER];
        SilkNlsf_InterpolateFloat(interp, state->prevNlsfQ, nlsf, factor, order);
        SilkNlsf_Weights(w0, interp, order);
        float f = factor / 4.0f;
        for (int32_t i = 0; i < order; i++)
            w[i] = 0.5f * (w[i] + f * f * w0[i]);
    }
    /* firstFrameAfterReset is passed as the flag that turns fluctuation reduction off. nlsf comes
       back as the decoded NLSFs, so nlsfQ and both filters use quantised values. */
    SilkLsf_Quantise(out->nlsfIndex, nlsf, Codebook(order, in->signalType), state->prevNlsfQ, w, rateWeight,
                     fluctWeight, in->survivors, order, in->firstFrameAfterReset);
    memcpy(out->nlsfQ, nlsf, sizeof(float) * (size_t)order);
    SilkNlsf_ToLpcFloat(out->lpc[1], nlsf, order);
    /* prevNlsfQ still holds the previous frame's quantised NLSFs here, so the first-half filter
       lies between two quantised sets. Without interpolation both halves share lpc[1]. */
    if (factor < NO_INTERPOLATION) {
        SilkNlsf_InterpolateFloat(interp, state->prevNlsfQ, nlsf, factor, order);
        SilkNlsf_ToLpcFloat(out->lpc[0], interp, order);
    } else {
        memcpy(out->lpc[0], out->lpc[1], sizeof(out->lpc[0]));
    }
}

void SilkPrediction_Coefficients(SilkPredictionState *state, SilkPredictionFrame *out,
                                 const SilkPredictionInput *in, const float *x, const float *pitchResidual)
{
    int32_t order = in->order, sub = in->subframeLength;
    int32_t block = sub + order;
    float invGain[SILK_SUBFRAMES], gainWeight[SILK_SUBFRAMES];
    float lpcIn[LPC_INPUT_MAX];
    /* Clearing out leaves the LTP fields and ltpScaleIndex at zero for unvoiced frames, so the
       scale lookup below reads entry 0. */
    memset(out, 0, sizeof(*out));
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        invGain[k] = 1.0f / in->gain[k];
        gainWeight[k] = invGain[k] * invGain[k];
    }

    if (in->signalType == SILK_VOICED) {
        SilkLtp_Analysis(out->ltpTaps, out->ltpWeights, &out->ltpCodingGain, pitchResidual, in->pitchLag,
                         gainWeight, sub);
        SilkLtp_Quantise(out->ltpTaps, out->ltpIndex, &out->periodicity, out->ltpWeights, in->ltpRateWeight,
                         in->lowComplexityLtp);
        out->ltpScaleIndex = SilkLtp_ScaleControl(state, out->ltpCodingGain, in->firstFrameInPacket,
                                                  in->lossPercentage, in->packetMs);
        SilkLtp_Residual(lpcIn, x - order, out->ltpTaps, in->pitchLag, invGain, sub, order);
    } else {
        /* The blocks overlap in the source. With sub 80 and order 16, block k copies x[80k-16 ..
           80k+79] into 96 slots, each scaled by its own subframe's inverse gain. */
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
            const float *src = x + k * sub - order;
            for (int32_t i = 0; i < block; i++)
                lpcIn[k * block + i] = src[i] * invGain[k];
        }
    }
    out->ltpScale = SilkTable_LtpScaleQ14[out->ltpScaleIndex] / 16384.0f;

    float nlsf[SILK_MAX_ORDER];
    out->nlsfInterpolation = AnalyseLpc(nlsf, lpcIn, state->prevNlsfQ, block, order,
                                        in->interpolationEnabled && !in->firstFrameAfterReset);
    ProcessNlsfs(state, out, in, nlsf);

    /* Half h filters blocks 2h and 2h+1 with lpc[h]. Each energy skips the block's order history
       samples and is multiplied by gain^2 to undo the inverse-gain scaling. */
    for (int32_t h = 0; h < 2; h++) {
        float res[2 * (SILK_MAX_SUBFRAME + SILK_MAX_ORDER)];
        SilkLpc_AnalysisFilter(res, out->lpc[h], lpcIn + h * 2 * block, 2 * block, order);
        for (int32_t s = 0; s < 2; s++) {
            int32_t k = 2 * h + s;
            out->residualEnergy[k] = Energy(res + s * block + order, sub) * in->gain[k] * in->gain[k];
        }
    }
    /* Updated last because AnalyseLpc and ProcessNlsfs both need the previous frame's quantised
       NLSFs. */
    memcpy(state->prevNlsfQ, out->nlsfQ, sizeof(float) * (size_t)order);
}
