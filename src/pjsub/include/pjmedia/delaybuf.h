/* Delay buffer: decouples a producer of frames (capture) from a consumer (playback) that run on
 * different clocks or in bursts. Used by the conference bridge for the sound device's slot. */
#ifndef __PJMEDIA_DELAYBUF_H__
#define __PJMEDIA_DELAYBUF_H__

#include <pjmedia/types.h>
#include <pj/pool.h>

PJ_BEGIN_DECL

typedef struct pjmedia_delay_buf pjmedia_delay_buf;

typedef enum pjmedia_delay_buf_flag {
    /* Plain FIFO: no learning, the buffer never shrinks its latency on its own. */
    PJMEDIA_DELAY_BUF_SIMPLE_FIFO = 1
} pjmedia_delay_buf_flag;

/* name is the log sender (cut to PJ_MAX_OBJ_NAME-1). max_delay in ms; below one frame time means
 * 400 ms. Frames are samples_per_frame samples (all channels). Thread-safe (own lock). */
PJ_DECL(pj_status_t) pjmedia_delay_buf_create(pj_pool_t *pool, const char *name, unsigned clock_rate,
                                              unsigned samples_per_frame, unsigned channel_count,
                                              unsigned max_delay, unsigned options, pjmedia_delay_buf **p_b);
/* Appends one frame; the oldest samples are dropped when the buffer is full. */
PJ_DECL(pj_status_t) pjmedia_delay_buf_put(pjmedia_delay_buf *b, pj_int16_t frame[]);
/* Reads one frame. On underflow it logs "Underflow, buf_cnt=%d, will generate 1 frame" (level 4)
 * and returns what is buffered followed by a fading repetition of the last output. */
PJ_DECL(pj_status_t) pjmedia_delay_buf_get(pjmedia_delay_buf *b, pj_int16_t frame[]);
PJ_DECL(pj_status_t) pjmedia_delay_buf_reset(pjmedia_delay_buf *b);
PJ_DECL(pj_status_t) pjmedia_delay_buf_destroy(pjmedia_delay_buf *b);

/* Samples currently buffered (subset extension, for tests). */
PJ_DECL(unsigned) pjmedia_delay_buf_get_count(pjmedia_delay_buf *b);

PJ_END_DECL

#endif /* __PJMEDIA_DELAYBUF_H__ */
