/* Decoder entry points: one 20 ms frame per call at the caller's rate, payload contents. */
#include <string.h>

#include "SilkCodec/SilkCodec.h"
#include "SilkCodec/SilkDecoder.h"

#define MAX_PAYLOAD 1024

const char *SilkCodec_VersionText(void)
{
    return "1.0.9";
}

int32_t SilkCodec_DecoderStateSize(int32_t *size)
{
    *size = (int32_t)sizeof(SilkDecoderState);
    return SILKCODEC_OK;
}

int32_t SilkCodec_DecoderInit(void *state)
{
    SilkDecoder_Init((SilkDecoderState *)state);
    return SILKCODEC_OK;
}

static void TrackPacketEnd(SilkDecoderState *dec)
{
    if (dec->bytesLeft > 0 && dec->lastTerminator == 1 && dec->framesDecoded < SILK_MAX_FRAMES_PER_PACKET) {
        dec->moreFrames = 1;
        return;
    }
    dec->moreFrames = 0;
    dec->packetFrames = dec->framesDecoded;
    if (dec->vadFlag != 1)
        return;
    if (dec->lastTerminator == 0) {
        dec->noFecCount++;
        if (dec->noFecCount > 10)
            dec->fecOffset = 0;
    } else if (dec->lastTerminator == 2 || dec->lastTerminator == 3) {
        dec->fecOffset = dec->lastTerminator - 1;
        dec->noFecCount = 0;
    }
}

int32_t SilkCodec_Decode(void *state, SilkDecoderControl *control, int32_t lost, const uint8_t *payload,
                         int32_t payloadBytes, int16_t *samples, int16_t *sampleCount)
{
    SilkDecoderState *dec = (SilkDecoderState *)state;
    int32_t result = SILKCODEC_OK;
    lost = lost != 0;
    if (dec->moreFrames == 0) {
        dec->framesDecoded = 0;
        if (!lost && (payloadBytes > MAX_PAYLOAD || payloadBytes < 0)) {
            lost = 1;
            result = SILKCODEC_DEC_PAYLOAD_TOO_LONG;
        }
    }
    /* The frame goes to the state's own buffer first: a rate switch inside this payload may make
     * it longer than what the caller sized for. */
    int32_t rateBefore = dec->rateKhz;
    int32_t count = 0, used = 0;
    result += SilkDecoder_Frame(dec, dec->scratch, &count, payload, payloadBytes, lost, &used, NULL);
    if (used > 0)
        TrackPacketEnd(dec);

    int32_t api = control->apiRateHz;
    if (api > 48000 || api < 8000) {
        *sampleCount = (int16_t)count;
        return SILKCODEC_DEC_BAD_SAMPLE_RATE;
    }
    int32_t internalHz = dec->rateKhz * 1000;
    if (api != internalHz) {
        /* Also when the resampler is set up for other rates: a call refused for its output rate
         * may have switched the internal rate without resampling. */
        if (dec->rateKhz != rateBefore || api != dec->prevApiRate || dec->resampler.magic == 0 ||
            dec->resampler.inRateHz != internalHz || dec->resampler.outRateHz != api)
            result += SilkResampler_Setup(&dec->resampler, internalHz, api);
        result += SilkResampler_Process(&dec->resampler, samples, dec->scratch, count);
        *sampleCount = (int16_t)(count * api / internalHz);
    } else {
        memcpy(samples, dec->scratch, count * sizeof(int16_t));
        *sampleCount = (int16_t)count;
    }
    dec->prevApiRate = api;
    control->frameSamples = (uint16_t)(api / 50);
    control->packetFrames = dec->packetFrames;
    control->framesPending = dec->moreFrames;
    control->redundancyDistance = dec->fecOffset;
    return result;
}

void SilkCodec_PayloadContents(const uint8_t *payload, int32_t payloadBytes, SilkPayloadContents *contents)
{
    SilkDecoderState dec;
    SilkFrameParams params;
    int32_t pulses[SILK_MAX_FRAME];
    memset(contents, 0, sizeof(*contents));
    memset(&dec, 0, sizeof(dec));
    SilkRangeDecoder_Start(&dec.rc, payload, payloadBytes);
    int32_t frames = 0, terminator = 0, corrupt = 0;
    while (frames < SILK_MAX_FRAMES_PER_PACKET) {
        SilkDecoder_ReadParameters(&dec, &params, pulses, 0);
        if (dec.rc.error) {
            corrupt = 1;
            break;
        }
        contents->speechFlags[frames] = params.indices.vadFlag;
        contents->signalKinds[frames] = params.indices.signalType;
        terminator = params.indices.terminator;
        dec.framesDecoded++;
        frames++;
        if (dec.bytesLeft == 0 || terminator != 1)
            break;
    }
    if (corrupt || terminator == 1 || payloadBytes <= 0) {
        memset(contents, 0, sizeof(*contents));
        contents->damaged = 1;
        return;
    }
    contents->frameCount = frames;
    contents->codingRateKhz = dec.rateKhz;
    contents->redundancyKind = terminator == 0 ? 0 : terminator - 1;
}
