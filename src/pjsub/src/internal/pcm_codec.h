/* What the sample-based codecs (G.711, L16) share: VAD with keep-alive, concealment and payload
 * splitting. */
#ifndef PJSUB_INTERNAL_PCM_CODEC_H
#define PJSUB_INTERNAL_PCM_CODEC_H

#include <pjmedia/codec.h>
#include <pjmedia/plc.h>
#include <pjmedia/silencedet.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pjsub_pcm_vad {
    pjmedia_silence_det *sd;
    pj_bool_t enabled;
    pj_bool_t has_tx;
    pj_timestamp last_tx;       /* timestamp of the last frame sent */
    unsigned clock_rate;
} pjsub_pcm_vad;

/* Creates the detector once from pool (NULL allowed once it exists), resets it and the
 * keep-alive clock. */
pj_status_t pjsub_pcm_vad_init(pjsub_pcm_vad *vad, pj_pool_t *pool, unsigned clock_rate, unsigned samples_per_frame);
/* PJ_TRUE when the input (mono or interleaved PCM) is silent and the keep-alive period has not
 * passed: the caller sends nothing. Otherwise the frame counts as sent. */
pj_bool_t pjsub_pcm_vad_suppress(pjsub_pcm_vad *vad, const pjmedia_frame *input);

/* Splits a payload into frames of frame_bytes (the last one may be shorter), timestamps advancing
 * by samples_per_frame. *frame_cnt: in room, out frames written. */
void pjsub_pcm_parse(void *pkt, pj_size_t pkt_size, const pj_timestamp *ts, pj_size_t frame_bytes,
                     unsigned samples_per_frame, unsigned *frame_cnt, pjmedia_frame frames[]);

#ifdef __cplusplus
}
#endif


#ifdef __cplusplus
extern "C" {
#endif

/* Concealment for interleaved PCM of `channels` channels (samples_per_frame counts all). */
pj_status_t pjsub_plc_create_ch(pj_pool_t *pool, unsigned clock_rate, unsigned channels, unsigned samples_per_frame,
                                pjmedia_plc **p_plc);
/* Forget the history (a codec reopened for a new call). */
void pjsub_plc_reset(pjmedia_plc *plc);
/* Back to the initial adaptive state (silence, threshold 1000). */
void pjsub_silence_det_reset(pjmedia_silence_det *sd);

#ifdef __cplusplus
}
#endif

#endif /* PJSUB_INTERNAL_PCM_CODEC_H */
