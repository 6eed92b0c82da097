#include "internal/pcm_codec.h"

#include <pj/assert.h>
#include <pj/errno.h>

extern "C" pj_status_t pjsub_pcm_vad_init(pjsub_pcm_vad *vad, pj_pool_t *pool, unsigned clock_rate,
                                          unsigned samples_per_frame)
{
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

extern "C" pj_bool_t pjsub_pcm_vad_suppress(pjsub_pcm_vad *vad, const pjmedia_frame *input)
{
    if (vad->enabled && vad->sd) {
        const pj_int16_t *samples = static_cast<const pj_int16_t*>(input->buf);
        pj_bool_t silent = pjmedia_silence_det_detect(vad->sd, samples, input->size / 2, nullptr);
        if (silent) {
            if (!vad->has_tx) {
                // Nothing sent yet: the keep-alive period starts here.
                vad->has_tx = PJ_TRUE;
                vad->last_tx = input->timestamp;
                return PJ_TRUE;
            }
            pj_uint64_t keepAlive = (pj_uint64_t)PJMEDIA_CODEC_MAX_SILENCE_PERIOD * vad->clock_rate / 1000;
            if (input->timestamp.u64 - vad->last_tx.u64 < keepAlive)
                return PJ_TRUE;
        }
    }
    vad->has_tx = PJ_TRUE;
    vad->last_tx = input->timestamp;
    return PJ_FALSE;
}

extern "C" void pjsub_pcm_parse(void *pkt, pj_size_t pkt_size, const pj_timestamp *ts, pj_size_t frame_bytes,
                                unsigned samples_per_frame, unsigned *frame_cnt, pjmedia_frame frames[])
{
    unsigned count = 0;
    char *p = static_cast<char*>(pkt);
    pj_uint64_t timestamp = ts ? ts->u64 : 0;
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
