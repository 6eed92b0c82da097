/* What the sample-based codecs (G.711, L16) share: the codec state with VAD and keep-alive,
 * concealment, open/modify/recover, and payload splitting. */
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
    unsigned channels;          /* of the PCM given to suppress(); 0 counts as 1 */
} pjsub_pcm_vad;

/* Codec state; codecs with more state embed it as their first member. */
typedef struct pjsub_pcm_codec {
    pjmedia_codec base;         /* first: the codec manager hands out &base */
    unsigned clock_rate;
    unsigned channels;
    unsigned frame_samples;     /* per codec frame, all channels */
    unsigned payload_bytes;     /* per sample on the wire: 1 (G.711) or 2 (L16) */
    pjsub_pcm_vad vad;
    pjmedia_plc *plc;
    pj_bool_t plc_enabled;
} pjsub_pcm_codec;

/* Sets the format; the detector and concealment are created from pool when missing or when the
 * format changed (a recycled codec). */
pj_status_t pjsub_pcm_codec_prepare(pjsub_pcm_codec *codec, pj_pool_t *pool, unsigned clock_rate,
                                    unsigned channels, unsigned frame_samples, unsigned payload_bytes);

/* Op-table entries shared as they are. open refuses another clock rate or channel count with
 * PJMEDIA_CODEC_EUNSUP; recover needs plc enabled (PJ_EINVALIDOP) and room for one frame. */
pj_status_t pjsub_pcm_codec_init(pjmedia_codec *codec, pj_pool_t *pool);
pj_status_t pjsub_pcm_codec_open(pjmedia_codec *codec, pjmedia_codec_param *param);
pj_status_t pjsub_pcm_codec_close(pjmedia_codec *codec);
pj_status_t pjsub_pcm_codec_modify(pjmedia_codec *codec, const pjmedia_codec_param *param);
pj_status_t pjsub_pcm_codec_recover(pjmedia_codec *codec, unsigned out_size, pjmedia_frame *output);
/* Splits into codec frames (timestamps per channel sample). */
pj_status_t pjsub_pcm_codec_parse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                                  unsigned *frame_cnt, pjmedia_frame frames[]);

/* Encode prologue: PJ_TRUE when nothing is to be sent (no audio, or silence suppressed); output
 * is then an empty NONE frame. Also sets the output timestamp. */
pj_bool_t pjsub_pcm_codec_skip_encode(pjsub_pcm_codec *codec, const pjmedia_frame *input, pjmedia_frame *output);
/* Decode epilogue: marks output as audio of `samples` samples and feeds concealment. */
void pjsub_pcm_codec_decoded(pjsub_pcm_codec *codec, const pjmedia_frame *input, pj_size_t samples,
                             pjmedia_frame *output);

/* Splits a payload into frames of frame_bytes (the last one may be shorter), timestamps advancing
 * by samples_per_frame. *frame_cnt: in room, out frames written. */
void pjsub_pcm_parse(void *pkt, pj_size_t pkt_size, const pj_timestamp *ts, pj_size_t frame_bytes,
                     unsigned samples_per_frame, unsigned *frame_cnt, pjmedia_frame frames[]);

/* Concealment for interleaved PCM of `channels` channels (samples_per_frame counts all). */
pj_status_t pjsub_plc_create_ch(pj_pool_t *pool, unsigned clock_rate, unsigned channels, unsigned samples_per_frame,
                                pjmedia_plc **p_plc);
/* Forget the history (a codec reopened for a new call). */
void pjsub_plc_reset(pjmedia_plc *plc);
/* Back to the initial adaptive state (silence, threshold 1000). */
void pjsub_silence_det_reset(pjmedia_silence_det *sd);
/* Duration in ms of the frames given from now on (a packet may carry several codec frames, and
 * the detector's timers must follow real time). */
void pjsub_silence_det_set_ptime(pjmedia_silence_det *sd, unsigned ptime_ms);

#ifdef __cplusplus
}
#endif

#endif /* PJSUB_INTERNAL_PCM_CODEC_H */
