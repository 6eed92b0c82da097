/* Encoder entry points: settings, the control step before each packet, input buffering with
 * resampling, and the wide-band input detector. */
#include <math.h>
#include <string.h>

#include "SilkCodec/SilkCodec.h"
#include "SilkCodec/SilkEncoder.h"
#include "SilkCodec/SilkFixed.h"

/* Three high-pass sections near 9 kHz (Q13): energy there marks super-wide-band input. */
static const int32_t kDetectorBQ13[3][3] = {{1014, -2028, 1014}, {800, -1600, 800}, {713, -1426, 713}};
/* WidebandDetector subtracts a[0] and a[1] times each section's output, so every row here acts as
   negative feedback paired with the same row of kDetectorBQ13. */
static const int32_t kDetectorAQ13[3][2] = {{9793, 5657}, {7723, 2731}, {6884, 1543}};

/* Callers use this size for the opaque state they later pass as void * to the other entry points;
   the call cannot fail. */
int32_t SilkCodec_EncoderStateSize(int32_t *size)
{
    *size = (int32_t)sizeof(SilkEncoderState);
    return SILKCODEC_OK;
}

int32_t SilkCodec_EncoderSettings(const void *state, SilkEncoderControl *control)
{
    const SilkEncoderState *enc = (const SilkEncoderState *)state;
    control->apiRateHz = enc->apiRateHz;
    control->maxCodingRateHz = enc->maxRateKhz * 1000;
    /* The packet length is stored in milliseconds and rebuilt in samples: 20 ms at 16000 Hz gives
       320. */
    control->packetSamples = enc->packetMs * enc->apiRateHz / 1000;
    control->targetBps = enc->targetBps;
    control->expectedLossPercent = enc->lossPercent;
    control->complexityMode = enc->complexity;
    control->redundancyOn = enc->fecFlag;
    control->silenceSuppressionOn = enc->dtxFlag;
    return SILKCODEC_OK;
}

int32_t SilkCodec_EncoderInit(void *state, SilkEncoderControl *control)
{
    SilkEncoderState *enc = (SilkEncoderState *)state;
    /* Zeroing leaves rateKhz at 0, so the first SetupResampler call only sets up the resampler
       with no history to convert. It also leaves packetOpen clear, so the first Encode applies its
       settings. */
    memset(enc, 0, sizeof(*enc));
    enc->highPassSmooth1 = enc->highPassSmooth2 = log2f(70.0f);
    enc->firstFrame = 1;
    int32_t result = SilkSpeechActivity_Start(&enc->vad);
    /* 65536 is 1.0 in Q16, the starting inverse gain for both quantisers. */
    enc->quantiser.prevInvGainQ16 = 65536;
    enc->redundancyQuantiser.prevInvGainQ16 = 65536;
    /* Error codes from starting the activity detector and from reading back the settings are
       summed. */
    return result + SilkCodec_EncoderSettings(enc, control);
}

/* Runs the three filter sections over at most the first 480 samples and tracks how long the
   filtered energy stays above a floor. This latches superWideband, or wideband after enough active
   speech without it; once either flag is set, Encode stops calling this. */
static void WidebandDetector(SilkEncoderState *enc, const int16_t *samples, int32_t count)
{
    int32_t n = count < 480 ? count : 480;
    int16_t y[480];
    for (int32_t i = 0; i < n; i++) {
        int32_t v = samples[i];
        for (int32_t s = 0; s < 3; s++) {
            const int32_t *b = kDetectorBQ13[s], *a = kDetectorAQ13[s];
            int32_t *m = enc->wbState[s];
            /* Transposed biquad: the output is m[0] + b0·v, and m[0], m[1] carry the delayed
               terms. Each section's output is clamped to 16 bits after the Q13 shift and feeds the
               next section. */
            int32_t out = SilkFix_AddSat32(m[0], b[0] * v);
            int32_t o = SilkFix_Limit(out >> 13, -32768, 32767);
            m[0] = SilkFix_AddSat32(SilkFix_AddSat32(m[1], b[1] * v), -a[0] * o);
            m[1] = SilkFix_AddSat32(b[2] * v, -a[1] * o);
            v = o;
        }
        y[i] = (int16_t)v;
    }
    int32_t energy = 0, shift = 0;
    SilkFix_Energy(&energy, &shift, y, n);
    /* The floor is shifted by the same amount as the energy, so this is a per-sample average test.
       loudSamples grows by the full count even when only 480 samples were filtered. */
    if (energy > ((10 * n) >> shift)) {
        enc->loudSamples += count;
        /* With 480-sample calls, 15 loud calls reach exactly 7200 and the sixteenth sets the flag.
           Quiet calls count back down, floored at zero. */
        if (enc->loudSamples > 7200)
            enc->superWideband = 1;
    } else {
        enc->loudSamples -= count;
        if (enc->loudSamples < 0)
            enc->loudSamples = 0;
    }
    if (enc->activeSpeechMs > 15000 && !enc->superWideband)
        enc->wideband = 1;
}

/* Carries the encoder's signal history x from the current internal rate to newKhz so analysis
   continues across the switch. On the first call (rateKhz 0) there is no history, and only the
   API-to-internal resampler is set up. */
static int32_t SetupResampler(SilkEncoderState *enc, int32_t newKhz)
{
    int32_t result = 0;
    if (enc->rateKhz == 0) {
        result = SilkResampler_Setup(&enc->resampler, enc->apiRateHz, newKhz * 1000);
    } else {
        /* History kept at the old rate: two frames plus the look-ahead. */
        int32_t oldLength = 2 * enc->frameLength + SILK_LOOK_AHEAD_MS * enc->rateKhz;
        int16_t history[SILK_X_HISTORY];
        int16_t atApi[SILK_X_HISTORY * 6];
        int32_t apiLength = oldLength;
        for (int32_t i = 0; i < oldLength; i++)
            history[i] = (int16_t)SilkFix_Limit((int32_t)lrintf(enc->x[i]), -32768, 32767);
        const int16_t *source = history;
        /* When the new rate is below the API rate, the history is first raised to the API rate. It
           then goes through the freshly set-up main resampler, which primes that resampler's state
           before live input follows. */
        if (newKhz * 1000 < enc->apiRateHz) {
            SilkResampler temp;
            result += SilkResampler_Setup(&temp, enc->rateKhz * 1000, enc->apiRateHz);
            /* The length scales by api over the old rate: 700 samples at 16 kHz become 2100 at
               48000 Hz. */
            apiLength = oldLength * enc->apiRateHz / (enc->rateKhz * 1000);
            result += SilkResampler_Process(&temp, atApi, history, oldLength);
            source = atApi;
            result += SilkResampler_Setup(&enc->resampler, enc->apiRateHz, newKhz * 1000);
        }
        /* Only 45 samples per kHz are written back (720 at 16 kHz), however long the resampled
           history is. */
        int32_t newLength = 45 * newKhz;
        int16_t resampled[SILK_X_HISTORY];
        if (enc->apiRateHz != newKhz * 1000 && source == atApi) {
            result += SilkResampler_Process(&enc->resampler, resampled, source, apiLength);
        } else if (source != atApi && enc->rateKhz != newKhz) {
            SilkResampler temp;
            result += SilkResampler_Setup(&temp, enc->rateKhz * 1000, newKhz * 1000);
            result += SilkResampler_Process(&temp, resampled, source, apiLength);
        } else {
            memcpy(resampled, source, (size_t)newLength * sizeof(int16_t));
        }
        for (int32_t i = 0; i < newLength; i++)
            enc->x[i] = resampled[i];
    }
    /* Recording the API rate here stops ControlStep from calling this again until the API rate or
       the internal rate next changes. */
    enc->prevApiRateHz = enc->apiRateHz;
    return result;
}

/* Applies settings only between packets; while a packet is partly built, it at most re-targets the
   resampler to a new API rate at the same internal rate. Otherwise it picks the internal rate from
   the bit rate and converts the history. It then applies packet length, complexity, bit rate,
   loss, redundancy and DTX, summing their error codes. */
static int32_t ControlStep(SilkEncoderState *enc, int32_t packetMs, int32_t bps, int32_t loss, int32_t dtx,
                           int32_t complexity, int32_t fec)
{
    if (enc->packetOpen) {
        if (enc->apiRateHz != enc->prevApiRateHz && enc->rateKhz > 0) {
            int32_t r = SilkResampler_Setup(&enc->resampler, enc->apiRateHz, enc->rateKhz * 1000);
            enc->prevApiRateHz = enc->apiRateHz;
            return r;
        }
        return 0;
    }
    int32_t result = 0;
    int32_t khz = SilkEncoder_PickInternalRate(enc, bps);
    /* SetupResampler reads enc->rateKhz and frameLength as the shape of the stored history, so it
       runs before SilkEncoder_ChangeRate. */
    if (khz != enc->rateKhz || enc->apiRateHz != enc->prevApiRateHz)
        result += SetupResampler(enc, khz);
    if (packetMs == 20 || packetMs == 40 || packetMs == 60 || packetMs == 80 || packetMs == 100) {
        if (packetMs != enc->packetMs) {
            enc->packetMs = packetMs;
            /* A new packet length clears the usage of both redundancy entries. */
            enc->redundancy[0].usage = enc->redundancy[1].usage = 0;
        }
    } else {
        result += SILKCODEC_ENC_BAD_PACKET_SIZE;
    }
    SilkEncoder_ChangeRate(enc, khz);
    result += SilkEncoder_ApplyComplexity(enc, complexity);
    SilkEncoder_ApplyBitRate(enc, bps);
    enc->lossPercent = loss;
    /* An out-of-range loss or DTX flag replaces the accumulated result with its own code instead
       of adding to it; the value is still stored. */
    if (loss < 0 || loss > 100)
        result = SILKCODEC_ENC_BAD_LOSS_RATE;
    result += SilkEncoder_SetupRedundancy(enc, fec);
    enc->dtxFlag = dtx;
    /* packetOpen is set even when a check fails; Encode recomputes it from the buffered state on
       any error. */
    enc->packetOpen = 1;
    if (dtx != 0 && dtx != 1)
        result = SILKCODEC_ENC_BAD_DTX_FLAG;
    return result;
}

static int32_t ValidApiRate(int32_t hz)
{
    return hz == 8000 || hz == 12000 || hz == 16000 || hz == 24000 || hz == 32000 || hz == 44100 || hz == 48000;
}

/* Buffers input until a frame at the internal rate is full, encodes it, and repeats until the
   input is used up. Input must be whole 10 ms blocks and at most one packet long. Only the first
   frame that yields bytes fills payload. */
int32_t SilkCodec_Encode(void *state, const SilkEncoderControl *control, const int16_t *samples, int32_t count,
                         uint8_t *payload, int16_t *payloadBytes)
{
    SilkEncoderState *enc = (SilkEncoderState *)state;
    int32_t maxHz = control->maxCodingRateHz;
    /* A rejected call reports no payload rather than the capacity it was given. */
    int32_t capacity = *payloadBytes;
    *payloadBytes = 0;
    if (!ValidApiRate(control->apiRateHz) ||
        (maxHz != 8000 && maxHz != 12000 && maxHz != 16000 && maxHz != 24000)) {
        return SILKCODEC_ENC_RATE_NOT_SUPPORTED;
    }
    int32_t api = control->apiRateHz;
    /* 960 samples at 48000 Hz gives 20 ms; lengths that land on other values are refused in
       ControlStep. */
    int32_t packetMs = (int32_t)((1000LL * control->packetSamples) / api);
    enc->apiRateHz = api;
    /* Shifting right by 10 and adding one maps each allowed rate to its kHz value: 8000→8,
       12000→12, 16000→16, 24000→24. */
    enc->maxRateKhz = (maxHz >> 10) + 1;
    enc->fecFlag = control->redundancyOn;
    int64_t blocks = (100LL * count) / api;
    /* At 44100 Hz, 441 samples pass as one block, while 440 gives 0 blocks and is refused. */
    if (count < 0 || blocks * api != 100LL * count)
        return SILKCODEC_ENC_BAD_SAMPLE_COUNT;
    int32_t bps = SilkFix_Limit(control->targetBps, 5000, 100000);
    int32_t result = ControlStep(enc, packetMs, bps, control->expectedLossPercent, control->silenceSuppressionOn,
                                 control->complexityMode, control->redundancyOn);
    if (result != 0) {
        enc->packetOpen = enc->framesInPacket > 0 || enc->inputFill > 0;
        return result;
    }
    /* This check runs after ControlStep, so the settings are already applied when an over-long
       input is refused. */
    if (1000LL * count > (int64_t)enc->packetMs * api)
        return SILKCODEC_ENC_BAD_SAMPLE_COUNT;
    int32_t apiForDetector = api < 1000 * enc->maxRateKhz ? api : 1000 * enc->maxRateKhz;
    /* The detector runs only when both the API rate and the coding limit reach 24 kHz. */
    if (apiForDetector == 24000 && !enc->superWideband && !enc->wideband)
        WidebandDetector(enc, samples, count);

    uint8_t spare[2 * SILK_RC_BUFFER_BYTES];
    int32_t produced = 0, delivered = 0;
    int32_t khz = enc->rateKhz;
    while (1) {
        int32_t room = enc->frameLength - enc->inputFill;
        if (api == khz * 1000) {
            int32_t take = room < count ? room : count;
            memcpy(&enc->inputBuffer[enc->inputFill], samples, (size_t)take * sizeof(int16_t));
            enc->inputFill += take;
            samples += take;
            count -= take;
        } else {
            /* Resampled input is taken in whole 10 ms blocks. Going from 48000 Hz to 16 kHz, 960
               samples give 2 blocks, so at most 320 internal samples are filled, consuming 960
               input samples if the frame has that much room. */
            int32_t blocksLeft = (int32_t)((100LL * count) / api);
            int32_t limit = 10 * blocksLeft * khz;
            int32_t fill = room < limit ? room : limit;
            int32_t take = (int32_t)((int64_t)fill * api / (khz * 1000));
            result += SilkResampler_Process(&enc->resampler, &enc->inputBuffer[enc->inputFill], samples, take);
            enc->inputFill += fill;
            samples += take;
            count -= take;
        }
        if (enc->inputFill < enc->frameLength)
            break;
        /* A second payload in one call has nowhere to go: it is built and dropped. */
        int16_t bytes = (int16_t)(produced && capacity > (int32_t)sizeof(spare) ? (int32_t)sizeof(spare) : capacity);
        result = SilkEncoder_Frame(enc, produced ? spare : payload, &bytes, enc->inputBuffer);
        /* A frame that yields zero bytes is not counted, so a later frame in the same call can
           still deliver. */
        if (!produced && bytes > 0) {
            produced = 1;
            delivered = bytes;
        }
        enc->inputFill = 0;
        if (count <= 0)
            break;
    }
    /* Settings wait while a packet is partly built, never longer. */
    enc->packetOpen = enc->framesInPacket > 0 || enc->inputFill > 0;
    /* While DTX is on and the encoder is in its DTX state, the reported length is zeroed even if a
       frame was encoded. */
    if (enc->dtxFlag && enc->inDtx)
        delivered = 0;
    *payloadBytes = (int16_t)delivered;
    return result;
}
