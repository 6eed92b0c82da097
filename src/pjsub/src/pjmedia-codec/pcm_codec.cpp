/*
 * Provides shared machinery for codecs that carry raw samples. Each pjsub_pcm_codec holds a
 * concealment (PLC) generator, a silence detector with keep-alive timing, and the codec's frame
 * geometry. pjsub_pcm_codec_prepare creates the helpers from a pool when the format is set; open
 * only checks the format and resets them, so prepare must run first. On send, skip_encode lets the
 * detector drop silent frames. On receive, parse splits packets into fixed-size frames, decoded
 * feeds whole frames into the PLC history, and recover synthesizes a frame from that history.
 */
#include "internal/pcm_codec.h"

#include <pj/assert.h>
#include <pj/errno.h>

namespace {

// Creates the detector once from pool (NULL allowed once it exists), resets it and the
// keep-alive clock.
pj_status_t VadInit(pjsub_pcm_vad *vad, pj_pool_t *pool, unsigned clock_rate, unsigned samples_per_frame)
{
    // Open passes a NULL pool, so it fails with PJ_EINVAL unless prepare has already created the
    // detector.
    if (!vad->sd) {
        if (!pool)
            return PJ_EINVAL;
        pj_status_t status = pjmedia_silence_det_create(pool, clock_rate, samples_per_frame, &vad->sd);
        if (status != PJ_SUCCESS)
            return status;
    } else {
        pjsub_silence_det_reset(vad->sd);
    }
    vad->clock_rate = clock_rate;
    vad->has_tx = PJ_FALSE;
    vad->last_tx.u64 = 0;
    return PJ_SUCCESS;
}

// PJ_TRUE when the input (mono or interleaved PCM) is silent and the keep-alive period has not
// passed: the caller sends nothing. Otherwise the frame counts as sent.
pj_bool_t VadSuppress(pjsub_pcm_vad *vad, const pjmedia_frame *input)
{
    if (vad->enabled && vad->sd) {
        const pj_int16_t *samples = static_cast<const pj_int16_t*>(input->buf);
        // The detector's timers count what this call really covers (often two codec frames).
        unsigned channels = vad->channels ? vad->channels : 1;
        // Example: 640 bytes of mono at 8000 Hz is 320 samples, so ptime is 320*1000/8000 = 40 ms.
        // With a zero clock rate the ptime call is skipped.
        if (vad->clock_rate)
            pjsub_silence_det_set_ptime(vad->sd, (unsigned)(input->size / 2 / channels * 1000 / vad->clock_rate));
        // The detector is given the sample count across all channels, still interleaved.
        pj_bool_t silent = pjmedia_silence_det_detect(vad->sd, samples, input->size / 2, nullptr);
        if (silent) {
            if (!vad->has_tx) {
                // Nothing sent yet: the keep-alive period starts here.
                vad->has_tx = PJ_TRUE;
                vad->last_tx = input->timestamp;
                return PJ_TRUE;
            }
            // Converts the silence period from ms to timestamp ticks; at 8000 Hz each ms is 8
            // ticks.
            pj_uint64_t keepAlive = (pj_uint64_t)PJMEDIA_CODEC_MAX_SILENCE_PERIOD * vad->clock_rate / 1000;
            // If the timestamp moves backwards, the unsigned difference wraps to a large value and
            // the frame is sent.
            if (input->timestamp.u64 - vad->last_tx.u64 < keepAlive)
                return PJ_TRUE;
        }
    }
    // This point is reached for voice, when VAD is off or has no detector, and when the keep-alive
    // period has run out. The frame is sent and the period restarts from it.
    vad->has_tx = PJ_TRUE;
    vad->last_tx = input->timestamp;
    return PJ_FALSE;
}

} // namespace

extern "C" void pjsub_pcm_parse(void *pkt, pj_size_t pkt_size, const pj_timestamp *ts, pj_size_t frame_bytes,
                                unsigned samples_per_frame, unsigned *frame_cnt, pjmedia_frame frames[])
{
    unsigned count = 0;
    char *p = static_cast<char*>(pkt);
    pj_uint64_t timestamp = ts ? ts->u64 : 0;
    // Example: a 400-byte packet with frame_bytes 320 and 160 samples per frame gives a 320-byte
    // frame at T and an 80-byte frame at T+160. Bytes beyond *frame_cnt frames are left out, and
    // frame_bytes 0 yields no frames.
    while (pkt_size > 0 && count < *frame_cnt && frame_bytes > 0) {
        pj_size_t n = pkt_size < frame_bytes ? pkt_size : frame_bytes;
        frames[count].type = PJMEDIA_FRAME_TYPE_AUDIO;
        frames[count].buf = p;
        frames[count].size = n;
        frames[count].timestamp.u64 = timestamp;
        frames[count].bit_info = 0;
        p += n;
        pkt_size -= n;
        timestamp += samples_per_frame;
        ++count;
    }
    *frame_cnt = count;
}

namespace {

pjsub_pcm_codec *Pcm(pjmedia_codec *codec)
{
    return reinterpret_cast<pjsub_pcm_codec*>(codec);
}

} // namespace

extern "C" pj_status_t pjsub_pcm_codec_prepare(pjsub_pcm_codec *codec, pj_pool_t *pool, unsigned clock_rate,
                                               unsigned channels, unsigned frame_samples, unsigned payload_bytes)
{
    codec->payload_bytes = payload_bytes;
    // The old PLC and detector were sized for the previous format. Clearing the pointers makes the
    // steps below create new ones from this pool.
    if (codec->clock_rate != clock_rate || codec->channels != channels || codec->frame_samples != frame_samples) {
        // Helpers sized for another format stay in the pool unused.
        codec->plc = nullptr;
        codec->vad.sd = nullptr;
    }
    codec->clock_rate = clock_rate;
    codec->channels = channels;
    codec->frame_samples = frame_samples;
    pj_status_t status = PJ_SUCCESS;
    if (!codec->plc)
        status = pjsub_plc_create_ch(pool, clock_rate, channels, frame_samples, &codec->plc);
    if (status == PJ_SUCCESS && !codec->vad.sd)
        status = VadInit(&codec->vad, pool, clock_rate, frame_samples / channels);
    codec->vad.channels = channels;
    return status;
}

extern "C" pj_status_t pjsub_pcm_codec_init(pjmedia_codec *, pj_pool_t *)
{
    return PJ_SUCCESS;
}

extern "C" pj_status_t pjsub_pcm_codec_open(pjmedia_codec *codec, pjmedia_codec_param *param)
{
    PJ_ASSERT_RETURN(codec && param, PJ_EINVAL);
    pjsub_pcm_codec *pcm = Pcm(codec);
    // The format must match what prepare was given, because open cannot resize the helpers.
    if (param->info.clock_rate != pcm->clock_rate || param->info.channel_cnt != pcm->channels)
        return PJMEDIA_CODEC_EUNSUP;
    pj_status_t status = VadInit(&pcm->vad, nullptr, pcm->clock_rate, pcm->frame_samples / pcm->channels);
    if (status != PJ_SUCCESS)
        return status;
    pcm->vad.enabled = param->setting.vad;
    pcm->plc_enabled = param->setting.plc;
    // Clears concealment history left from earlier calls.
    pjsub_plc_reset(pcm->plc);
    return PJ_SUCCESS;
}

extern "C" pj_status_t pjsub_pcm_codec_close(pjmedia_codec *)
{
    return PJ_SUCCESS;
}

extern "C" pj_status_t pjsub_pcm_codec_modify(pjmedia_codec *codec, const pjmedia_codec_param *param)
{
    PJ_ASSERT_RETURN(codec && param, PJ_EINVAL);
    Pcm(codec)->vad.enabled = param->setting.vad;
    Pcm(codec)->plc_enabled = param->setting.plc;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pjsub_pcm_codec_recover(pjmedia_codec *codec, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && output, PJ_EINVAL);
    pjsub_pcm_codec *pcm = Pcm(codec);
    if (!pcm->plc_enabled || !pcm->plc)
        return PJ_EINVALIDOP;
    // frame_samples counts every channel, so stereo needs twice the space of mono.
    if (out_size < pcm->frame_samples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    pjmedia_plc_generate(pcm->plc, static_cast<pj_int16_t*>(output->buf));
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = pcm->frame_samples * 2;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pjsub_pcm_codec_parse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size,
                                             const pj_timestamp *ts, unsigned *frame_cnt, pjmedia_frame frames[])
{
    PJ_ASSERT_RETURN(codec && frame_cnt && (frames || *frame_cnt == 0), PJ_EINVAL);
    pjsub_pcm_codec *pcm = Pcm(codec);
    // Frame bytes span all channels, but the timestamp advances per channel-sample. For example,
    // L16 stereo at 44100 Hz uses 1764-byte frames and advances by 441.
    pjsub_pcm_parse(pkt, pkt_size, ts, pcm->frame_samples * pcm->payload_bytes, pcm->frame_samples / pcm->channels,
                    frame_cnt, frames);
    return PJ_SUCCESS;
}

extern "C" pj_bool_t pjsub_pcm_codec_skip_encode(pjsub_pcm_codec *codec, const pjmedia_frame *input,
                                                 pjmedia_frame *output)
{
    output->timestamp = input->timestamp;
    output->bit_info = 0;
    // VAD is consulted only for audio of at least one sample. Anything else becomes an empty frame
    // and leaves the keep-alive clock untouched.
    if (input->type == PJMEDIA_FRAME_TYPE_AUDIO && input->size >= 2 && !VadSuppress(&codec->vad, input))
        return PJ_FALSE;
    output->type = PJMEDIA_FRAME_TYPE_NONE;
    output->size = 0;
    return PJ_TRUE;
}

extern "C" void pjsub_pcm_codec_decoded(pjsub_pcm_codec *codec, const pjmedia_frame *input, pj_size_t samples,
                                        pjmedia_frame *output)
{
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = samples * 2;
    output->timestamp = input->timestamp;
    output->bit_info = 0;
    if (codec->plc_enabled && codec->plc) {
        pj_int16_t *pcm = static_cast<pj_int16_t*>(output->buf);
        // Only whole frames are saved. With samples 1764 and frame_samples 882, both halves are
        // saved; a trailing partial frame is not.
        for (pj_size_t off = 0; off + codec->frame_samples <= samples; off += codec->frame_samples)
            pjmedia_plc_save(codec->plc, pcm + off);
    }
}
