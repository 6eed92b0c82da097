/* One 20 ms frame through the encoder: activity, input filters, analysis, gains, redundancy,
 * quantisation, symbols, packet end and rate control. */
#include <math.h>
#include <string.h>

#include "SilkCodec/SilkCodec.h"
#include "SilkCodec/SilkEncoder.h"
#include "SilkCodec/SilkFixed.h"
#include "SilkCodec/SilkLpc.h"


/* Bit rate per rate row above which the redundant copy is fully quantised (when complexity is
   above 0). Otherwise it is written with zero pulses. */
static const int32_t kRedundancyFullRate[4] = {13500, 15500, 17500, 19500};

static int32_t RateRow(int32_t khz)
{
    return khz == 8 ? 0 : (khz == 12 ? 1 : (khz == 16 ? 2 : 3));
}

/* The scaled value is clamped inside the int32 range before rounding, so the result always fits. */
static int32_t RoundQ(float v, float scale)
{
    float s = v * scale;
    if (s > 2147483008.0f)
        s = 2147483008.0f;
    if (s < -2147483008.0f)
        s = -2147483008.0f;
    return (int32_t)lroundf(s);
}

static float Sigmoid(float x)
{
    return 1.0f / (1.0f + expf(-x));
}

/* Same codebook choice as the decoder: order 10 only at order 10, voiced or unvoiced by signal
   type. */
static const SilkNlsfCodebook *Codebook(int32_t order, int32_t signalType)
{
    if (order == 10)
        return signalType == SILK_VOICED ? &SilkTable_Nlsf10Voiced : &SilkTable_Nlsf10Unvoiced;
    return signalType == SILK_VOICED ? &SilkTable_Nlsf16Voiced : &SilkTable_Nlsf16Unvoiced;
}

/* The filters the decoder will build from the indices, built the decoder's way. */
static void DecoderFilters(SilkEncoderState *enc, SilkQuantiserFrame *qf, const SilkFrameIndices *ix)
{
    int32_t order = enc->lpcOrder, khz = enc->rateKhz;
    int32_t nlsfQ15[SILK_MAX_ORDER];
    SilkNlsf_Decode(nlsfQ15, Codebook(order, ix->signalType), ix->nlsfIndex);
    SilkNlsf_ToLpcStable(qf->lpcQ12[1], nlsfQ15, order);
    qf->interpolated = ix->nlsfInterpolation < 4;
    if (qf->interpolated) {
        int32_t first[SILK_MAX_ORDER];
        for (int32_t i = 0; i < order; i++)
            first[i] = enc->prevNlsfQ15[i] + ((ix->nlsfInterpolation * (nlsfQ15[i] - enc->prevNlsfQ15[i])) >> 2);
        SilkNlsf_ToLpcStable(qf->lpcQ12[0], first, order);
    } else {
        memcpy(qf->lpcQ12[0], qf->lpcQ12[1], sizeof(qf->lpcQ12[0]));
    }
    /* prevNlsfQ15 advances here, so this must run exactly once per frame to stay in step with the
       decoder. */
    memcpy(enc->prevNlsfQ15, nlsfQ15, sizeof(enc->prevNlsfQ15));
    /* Unvoiced frames keep zero taps, zero lags and a zero LTP scale. */
    memset(qf->ltpTapsQ14, 0, sizeof(qf->ltpTapsQ14));
    memset(qf->pitchLag, 0, sizeof(qf->pitchLag));
    qf->ltpScaleQ14 = 0;
    if (ix->signalType == SILK_VOICED) {
        const int16_t *book = SilkTable_LtpCodebookQ14[ix->periodicity];
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
            /* Same lag formula as the decoder: index + 2 * rateKhz + contour entry. */
            qf->pitchLag[k] = ix->lagIndex + 2 * khz +
                              (khz == 8 ? SilkTable_PitchContour8[k][ix->contourIndex]
                                        : SilkTable_PitchContour[k][ix->contourIndex]);
            memcpy(&qf->ltpTapsQ14[k * SILK_LTP_TAPS], &book[ix->ltpIndex[k] * SILK_LTP_TAPS],
                   SILK_LTP_TAPS * sizeof(int16_t));
        }
        qf->ltpScaleQ14 = SilkTable_LtpScaleQ14[ix->ltpScaleIndex];
    }
}

/* Converts the float shaping parameters to Q13 and Q14. The low-frequency AR term goes in the
   upper 16 bits and the MA term in the lower 16. The MA term is masked so its sign bits cannot
   overwrite the AR half: AR 0x1000 with MA -1 packs to 0x1000FFFF. */
static void ShapingToFixed(SilkQuantiserFrame *qf, const SilkShapingFrame *sf, int32_t shapingOrder)
{
    memset(qf->arQ13, 0, sizeof(qf->arQ13));
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        for (int32_t j = 0; j < shapingOrder; j++)
            qf->arQ13[k][j] = (int16_t)SilkFix_Limit(RoundQ(sf->ar2[k][j], 8192.0f), -32768, 32767);
        int32_t ar = SilkFix_Limit(RoundQ(sf->lfAr[k], 16384.0f), -32768, 32767);
        int32_t ma = SilkFix_Limit(RoundQ(sf->lfMa[k], 16384.0f), -32768, 32767);
        qf->lfPackedQ14[k] = SilkFix_Shl(ar, 16) | (ma & 0xFFFF);
        qf->tiltQ14[k] = RoundQ(sf->tilt[k], 16384.0f);
        qf->harmonicQ14[k] = RoundQ(sf->harmonicGain[k], 16384.0f);
    }
}

/* Encodes a redundant copy of the frame into redundancyRc, temporarily changing ix (gain, seed,
   LTP scale) and restoring it at the end so the main encoding sees the original indices. lastFrame
   is true when the packet closes after this frame: 60 ms packets with framesInPacket 2 give 60 >=
   60. */
static void Redundancy(SilkEncoderState *enc, SilkFrameIndices *ix, const SilkQuantiserFrame *qf,
                       const int16_t *xw, int32_t usage)
{
    int32_t lastFrame = 20 * (enc->framesInPacket + 1) >= enc->packetMs;
    enc->frameRedundancyUsage = usage;
    if (!usage) {
        enc->frameRedundancyLength = 0;
        return;
    }
    SilkFrameIndices kept = *ix;
    int8_t pulses[SILK_MAX_FRAME];
    memset(pulses, 0, sizeof(pulses));
    if (enc->complexity > 0 && enc->targetBps > kRedundancyFullRate[RateRow(enc->rateKhz)]) {
        SilkQuantiserFrame rf = *qf;
        /* At each packet start the redundant chain copies the main quantiser and gain index. Its
           first gain index is raised by redundancyGainIncrease; later frames reuse the main
           deltas. */
        if (enc->framesInPacket == 0) {
            enc->redundancyQuantiser = enc->quantiser;
            enc->redundancyLastGainIndex = enc->lastGainIndex;
            ix->gainIndex[0] = SilkFix_Limit(ix->gainIndex[0] + enc->redundancyGainIncrease, 0, 63);
        }
        SilkEncoder_DequantiseGains(rf.gainQ16, ix->gainIndex, &enc->redundancyLastGainIndex,
                                    enc->framesInPacket > 0);
        SilkQuantiser_Run(&enc->redundancyQuantiser, &rf, xw, pulses);
        ix->seed = rf.seed;
    } else {
        ix->ltpScaleIndex = 0;
    }
    if (enc->framesInPacket == 0)
        SilkRangeEncoder_Start(&enc->redundancyRc);
    SilkEncoder_WriteFrame(&enc->redundancyRc, ix, pulses, enc->rateKhz, enc->framesInPacket == 0,
                           enc->prevTypeOffset);
    enc->frameRedundancyLength = 0;
    /* Terminator 0 closes the redundant stream. It is kept only if no coder error occurred and it
       fits SILK_RC_BUFFER_BYTES; otherwise its length stays 0 and ClosePacket stores usage 0. */
    if (lastFrame) {
        SilkRangeEncoder_PutSymbol(&enc->redundancyRc, 0, SilkTable_FrameTerminationCdf);
        if (!enc->redundancyRc.error) {
            int32_t bytes;
            SilkRangeCoder_UsedLength(&enc->redundancyRc, &bytes);
            SilkRangeEncoder_Close(&enc->redundancyRc);
            if (bytes <= SILK_RC_BUFFER_BYTES && !enc->redundancyRc.error) {
                memcpy(enc->frameRedundancy, enc->redundancyRc.buffer, (size_t)bytes);
                enc->frameRedundancyLength = bytes;
            }
        }
    } else {
        SilkRangeEncoder_PutSymbol(&enc->redundancyRc, 1, SilkTable_FrameTerminationCdf);
    }
    *ix = kept;
}

/* Packet end after the frame's symbols: terminator, payload, redundancy entries. */
static int32_t ClosePacket(SilkEncoderState *enc, uint8_t *payload, int16_t *payloadBytes, int32_t *streamBytes)
{
    /* payloadBytes carries the capacity in. Both outputs are zeroed first, so every error return
       reports no payload. */
    int32_t capacity = *payloadBytes;
    *payloadBytes = 0;
    *streamBytes = 0;
    /* A coder error drops the packet being built by restarting the frame count. */
    if (enc->rc.error) {
        enc->framesInPacket = 0;
        return SILKCODEC_ENC_RANGE_CODER_FAILED;
    }
    enc->framesInPacket++;
    /* While the packet is not full, a continue terminator is written and only the running byte
       count is reported: with 40 ms packets the first frame stops here. */
    if (20 * enc->framesInPacket < enc->packetMs) {
        SilkRangeEncoder_PutSymbol(&enc->rc, 1, SilkTable_FrameTerminationCdf);
        SilkRangeCoder_UsedLength(&enc->rc, streamBytes);
        return enc->rc.error ? SILKCODEC_ENC_RANGE_CODER_FAILED : 0;
    }
    /* The newer ring entry, stored by the previous packet. Terminator 2 announces that its
       redundancy follows the payload. */
    SilkRedundancyEntry *previous = &enc->redundancy[enc->oldestRedundancy ^ 1];
    int32_t terminator = previous->usage == 1 ? 2 : 0;
    SilkRangeEncoder_PutSymbol(&enc->rc, terminator, SilkTable_FrameTerminationCdf);
    int32_t bytes;
    SilkRangeCoder_UsedLength(&enc->rc, &bytes);
    enc->framesInPacket = 0;
    if (enc->rc.error)
        return SILKCODEC_ENC_RANGE_CODER_FAILED;
    /* framesInPacket is already reset here, so a too-small buffer loses the whole packet. */
    if (capacity < bytes)
        return SILKCODEC_ENC_OUTPUT_TOO_SHORT;
    SilkRangeEncoder_Close(&enc->rc);
    memcpy(payload, enc->rc.buffer, (size_t)bytes);
    int32_t total = bytes;
    /* The redundancy is appended only when it fits after the payload. */
    if (terminator == 2 && capacity >= bytes + previous->length) {
        memcpy(payload + bytes, previous->bytes, (size_t)previous->length);
        total += previous->length;
    }
    /* This packet's redundancy replaces the oldest entry; flipping the index makes it the newer
       entry for the next packet. */
    SilkRedundancyEntry *oldest = &enc->redundancy[enc->oldestRedundancy];
    memcpy(oldest->bytes, enc->frameRedundancy, (size_t)enc->frameRedundancyLength);
    oldest->length = enc->frameRedundancyLength;
    oldest->usage = enc->frameRedundancyLength > 0 ? enc->frameRedundancyUsage : 0;
    enc->oldestRedundancy ^= 1;
    *payloadBytes = (int16_t)total;
    *streamBytes = total;
    return 0;
}

int32_t SilkEncoder_Frame(SilkEncoderState *enc, uint8_t *payload, int16_t *payloadBytes, const int16_t *in)
{
    int32_t n = enc->frameLength, khz = enc->rateKhz, sub = enc->subframeLength;
    int32_t la = SILK_LOOK_AHEAD_MS * khz;
    /* Every later stage reads the activity: a frame the detector refuses (a state whose rate was
     * never set up) is not encoded. */
    SilkSpeechActivityResult activity;
    if (SilkSpeechActivity_Measure(&enc->vad, &activity, in, n) != 0) {
        *payloadBytes = 0;
        return SILKCODEC_ENC_BAD_SAMPLE_COUNT;
    }
    /* The seed cycles 0, 1, 2, 3 with the frame count. */
    int32_t seed = enc->frameCounter & 3;
    enc->frameCounter++;

    int16_t frame[SILK_MAX_FRAME];
    /* The input is const and the filters work in place, so they run on a copy. */
    memcpy(frame, in, (size_t)n * sizeof(int16_t));
    float speech = activity.activityQ8 / 256.0f;
    float quality0 = activity.qualityQ15[0] / 32768.0f, quality1 = activity.qualityQ15[1] / 32768.0f;
    float tilt = activity.tiltQ15 / 32768.0f;
    enc->speechActivity = speech;

    SilkEncoder_HighPass(enc, frame, n, quality0);
    SilkEncoder_Transition(enc, frame, n);

    /* New samples are written at offset n + la while analysis starts at offset n. The analysed
       frame therefore lags the input by la samples, and the newest la samples serve as look-ahead.
       The memmove at the end shifts the history by n. */
    float *fresh = enc->x + n + la;
    for (int32_t i = 0; i < n; i++)
        fresh[i] = frame[i];
    for (int32_t k = 0; k < 8; k++)
        fresh[k * n / 8] += (k & 2) ? -1e-6f : 1e-6f;
    float *x = enc->x + n;

    SilkPitchInput pitchIn = {khz, enc->pitchOrder, enc->pitchSearchLevel, enc->pitchThresholdQ16, speech, tilt,
                              enc->prevSignalType, enc->prevLag};
    SilkPitchResult pitch;
    float residual[SILK_PITCH_MAX_BUFFER];
    SilkPitch_Lags(&pitch, residual, &enc->ltpCorrelation, &pitchIn, enc->x);

    SilkShapingInput shapeIn;
    memset(&shapeIn, 0, sizeof(shapeIn));
    shapeIn.rateKhz = khz;
    shapeIn.subframeLength = sub;
    shapeIn.shapingOrder = enc->shapingOrder;
    shapeIn.lookAhead = enc->shapingLookAhead;
    shapeIn.windowLength = enc->shapingWindow;
    shapeIn.warpingQ16 = enc->warpingQ16;
    shapeIn.signalType = pitch.signalType;
    memcpy(shapeIn.pitchLag, pitch.lags, sizeof(shapeIn.pitchLag));
    shapeIn.snrDb = enc->snrDb;
    shapeIn.bufferedMs = enc->bufferedMs;
    shapeIn.fecSnrCompensation = enc->fecSnrCompensation;
    shapeIn.speechActivity = speech;
    shapeIn.bandQuality[0] = quality0;
    shapeIn.bandQuality[1] = quality1;
    shapeIn.inputTilt = tilt;
    shapeIn.ltpCorrelation = enc->ltpCorrelation;
    shapeIn.predictionGain = pitch.predictionGain;
    SilkShapingFrame shape;
    SilkShaping_Analyse(&enc->shaping, &shape, &shapeIn, residual + n, x);
    float weighted[SILK_MAX_FRAME];
    SilkShaping_Prefilter(&enc->prefilter, weighted, &shape, &shapeIn, x);

    SilkPredictionInput predIn;
    memset(&predIn, 0, sizeof(predIn));
    predIn.signalType = pitch.signalType;
    predIn.order = enc->lpcOrder;
    predIn.subframeLength = sub;
    memcpy(predIn.pitchLag, pitch.lags, sizeof(predIn.pitchLag));
    memcpy(predIn.gain, shape.gain, sizeof(predIn.gain));
    predIn.speechActivity = speech;
    predIn.sparseness = shape.sparseness;
    predIn.ltpRateWeight = enc->ltpRateWeight;
    predIn.lowComplexityLtp = enc->lowComplexityLtp;
    predIn.interpolationEnabled = enc->nlsfInterpolation;
    predIn.survivors = enc->survivors;
    predIn.firstFrameAfterReset = enc->firstFrame;
    predIn.firstFrameInPacket = enc->framesInPacket == 0;
    predIn.lossPercentage = enc->lossPercent;
    predIn.packetMs = enc->packetMs;
    SilkPredictionFrame pred;
    SilkPrediction_Coefficients(&enc->prediction, &pred, &predIn, x, residual + n);

    /* Gains */
    SilkFrameIndices ix;
    memset(&ix, 0, sizeof(ix));
    SilkQuantiserFrame qf;
    memset(&qf, 0, sizeof(qf));
    float gains[SILK_SUBFRAMES];
    memcpy(gains, shape.gain, sizeof(gains));
    /* Voiced gains are scaled by 0.5..1 depending on the LTP coding gain: at a gain of 12 the
       sigmoid is 0.5, so the factor is 0.75. */
    if (pitch.signalType == SILK_VOICED) {
        float s = 1.0f - 0.5f * Sigmoid(0.25f * (pred.ltpCodingGain - 12.0f));
        for (int32_t k = 0; k < SILK_SUBFRAMES; k++)
            gains[k] *= s;
    }
    /* A term of residual energy times limit is added to each squared gain. At a current SNR of 21
       dB, limit is 1 / subframe length, and it halves for roughly every 3 dB more. */
    float limit = exp2f(0.33f * (21.0f - shape.currentSnrDb)) / (float)sub;
    for (int32_t k = 0; k < SILK_SUBFRAMES; k++) {
        float g = sqrtf(gains[k] * gains[k] + pred.residualEnergy[k] * limit);
        /* Gains are capped at 32767 so the Q16 value fits in int32. */
        qf.gainQ16[k] = RoundQ(fminf(g, 32767.0f), 65536.0f);
    }
    /* Absolute first index only in a packet's first frame, matching the decoder's framesDecoded
       test. */
    SilkEncoder_QuantiseGains(ix.gainIndex, qf.gainQ16, &enc->lastGainIndex, enc->framesInPacket > 0);
    int32_t offsetType = shape.offsetType;
    if (pitch.signalType == SILK_VOICED)
        offsetType = pred.ltpCodingGain + tilt > 1.0f ? 0 : 1;
    int32_t offsetQ10 = SilkTable_QuantOffsetQ10[pitch.signalType][offsetType];
    /* lambda falls with more paths, more speech and higher input and coding quality, and rises
       with the quantisation offset. */
    float lambda = 1.2f - 0.05f * enc->paths - 0.3f * speech - 0.2f * shape.inputQuality -
                   0.1f * shape.codingQuality + 1.5f * offsetQ10 / 1024.0f;

    /* Same rate mapping the decoder inverts through kRatesKhz. */
    ix.rateIndex = RateRow(khz);
    ix.signalType = pitch.signalType;
    ix.offsetType = offsetType;
    memcpy(ix.nlsfIndex, pred.nlsfIndex, sizeof(ix.nlsfIndex));
    /* Forced to 4 on a first frame, as the decoder forces it. */
    ix.nlsfInterpolation = enc->firstFrame ? 4 : pred.nlsfInterpolation;
    if (pitch.signalType == SILK_VOICED) {
        ix.lagIndex = pitch.lagIndex;
        ix.contourIndex = pitch.contourIndex;
        ix.periodicity = pred.periodicity;
        memcpy(ix.ltpIndex, pred.ltpIndex, sizeof(ix.ltpIndex));
        ix.ltpScaleIndex = pred.ltpScaleIndex;
    }
    ix.vadFlag = speech >= 0.1f;

    /* Builds the filters the decoder will reconstruct and advances prevNlsfQ15; both the redundant
       and the main quantiser read qf afterwards. */
    DecoderFilters(enc, &qf, &ix);
    ShapingToFixed(&qf, &shape, enc->shapingOrder);
    qf.lambdaQ10 = RoundQ(lambda, 1024.0f);
    qf.signalType = ix.signalType;
    qf.offsetType = offsetType;
    qf.seed = seed;
    /* The prefilter's warping: with the analysis' slightly larger one the two would not cancel on
     * the signal, and a strong spectral peak would come out louder. */
    qf.warpingQ16 = enc->warpingQ16;
    qf.frameLength = n;
    qf.subframeLength = sub;
    qf.order = enc->lpcOrder;
    qf.shapingOrder = enc->shapingOrder;
    qf.paths = enc->paths;

    int16_t xw[SILK_MAX_FRAME];
    /* The weighted signal is clamped, rounded and then limited to 16 bits. */
    for (int32_t i = 0; i < n; i++)
        xw[i] = (int16_t)SilkFix_Limit((int32_t)lrintf(fminf(fmaxf(weighted[i], -40000.0f), 40000.0f)), -32768, 32767);

    /* Redundancy needs it switched on, speech activity above 0.5 and more than 1% loss. */
    int32_t usage = enc->redundancyOn && speech > 0.5f && enc->lossPercent > 1;
    ix.seed = seed;
    Redundancy(enc, &ix, &qf, xw, usage);

    int8_t pulses[SILK_MAX_FRAME];
    /* The main quantiser runs after the redundant one and writes the seed the bitstream will carry
       into qf.seed. */
    SilkQuantiser_Run(&enc->quantiser, &qf, xw, pulses);
    ix.seed = qf.seed;

    /* The sixth consecutive quiet frame sets inDtx. The 26th clears it and resets the count to 5,
       so the next quiet frame sets it again. */
    if (speech < 0.1f) {
        enc->vadFlag = 0;
        enc->noSpeechCount++;
        if (enc->noSpeechCount > 5)
            enc->inDtx = 1;
        if (enc->noSpeechCount > 25) {
            enc->noSpeechCount = 5;
            enc->inDtx = 0;
        }
    } else {
        enc->noSpeechCount = 0;
        enc->inDtx = 0;
        enc->vadFlag = 1;
    }

    /* Each packet gets a freshly started range coder. */
    if (enc->framesInPacket == 0) {
        SilkRangeEncoder_Start(&enc->rc);
        enc->prevPacketBytes = 0;
    }
    SilkEncoder_WriteFrame(&enc->rc, &ix, pulses, khz, enc->framesInPacket == 0, enc->prevTypeOffset);
    /* Updated after writing, since WriteFrame conditions on the previous frame's value. */
    enc->prevTypeOffset = 2 * ix.signalType + ix.offsetType;

    memmove(enc->x, enc->x + n, (size_t)(n + la) * sizeof(float));
    enc->prevSignalType = ix.signalType;
    /* The last subframe's lag feeds the next frame's high-pass; unvoiced frames store 0, which
       turns that adaptation off. */
    enc->prevLag = ix.signalType == SILK_VOICED ? qf.pitchLag[SILK_SUBFRAMES - 1] : 0;
    enc->firstFrame = 0;

    int32_t stream = 0;
    int32_t result = ClosePacket(enc, payload, payloadBytes, &stream);

    /* 8000 * bytes / bps is the milliseconds needed to send the new bytes; 20 ms of audio is
       subtracted per frame. 40 new bytes at 16000 bps take exactly 20 ms, leaving bufferedMs
       unchanged. */
    if (enc->targetBps > 0) {
        enc->bufferedMs += 8000.0f * (float)(stream - enc->prevPacketBytes) / (float)enc->targetBps - 20.0f;
        enc->bufferedMs = fminf(fmaxf(enc->bufferedMs, 0.0f), 100.0f);
    }
    enc->prevPacketBytes = stream;
    /* Adds 20 ms per frame with activity above 0.7, saturating at INT32_MAX. */
    if (speech > 0.7f)
        enc->activeSpeechMs = enc->activeSpeechMs > INT32_MAX - 20 ? INT32_MAX : enc->activeSpeechMs + 20;
    return result;
}
