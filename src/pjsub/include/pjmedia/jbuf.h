/* Adaptive jitter buffer: orders received frames by their frame sequence number, hides
 * holes as MISSING frames and adapts its latency to the observed burst level.
 *
 * The buffer is not thread-safe: the owner (the stream) serialises every call with its own
 * mutex. Memory comes from the pool given at creation and lives until that pool is released.
 */
#ifndef __PJMEDIA_JBUF_H__
#define __PJMEDIA_JBUF_H__

#include <pj/types.h>

PJ_BEGIN_DECL

/* Kind of frame handed out by the get and peek calls. */
typedef enum pjmedia_jb_frame_type
{
    PJMEDIA_JB_MISSING_FRAME       = 0, /* a lost or dropped frame: conceal it */
    PJMEDIA_JB_NORMAL_FRAME        = 1, /* a stored frame */
    PJMEDIA_JB_ZERO_PREFETCH_FRAME = 2, /* nothing handed out: the buffer is filling up */
    PJMEDIA_JB_ZERO_EMPTY_FRAME    = 3  /* nothing handed out: the buffer is empty */
} pjmedia_jb_frame_type;

/* How latency above the burst level is shed. */
typedef enum pjmedia_jb_discard_algo
{
    PJMEDIA_JB_DISCARD_NONE = 0,
    PJMEDIA_JB_DISCARD_STATIC,
    PJMEDIA_JB_DISCARD_PROGRESSIVE
} pjmedia_jb_discard_algo;

/* Snapshot of the buffer. Counts are in frames, delays in milliseconds. */
typedef struct pjmedia_jb_state
{
    unsigned frame_size;    /* bytes per slot, as given at creation */
    unsigned min_prefetch;
    unsigned max_prefetch;
    unsigned burst;         /* current effective burst level */
    unsigned prefetch;      /* current prefetch */
    unsigned size;          /* slots in use, discarded ones excluded */
    unsigned avg_delay;
    unsigned min_delay;
    unsigned max_delay;
    unsigned dev_delay;     /* standard deviation of the delay */
    unsigned avg_burst;
    unsigned lost;          /* MISSING frames handed out */
    unsigned discard;       /* frames refused or thrown away to make room */
    unsigned empty;         /* gets that found nothing to hand out */
} pjmedia_jb_state;

/* Initial prefetch of a buffer made with the plain create call, in frames. */
#define PJMEDIA_JB_DEFAULT_INIT_DELAY 15

typedef struct pjmedia_jbuf pjmedia_jbuf;

/* Creates a buffer of max_count slots of frame_size bytes for frames of ptime ms each.
 * name is copied (NULL gives "jbuf"). PJ_EINVAL when an argument is missing or zero. */
PJ_DECL(pj_status_t) pjmedia_jbuf_create(pj_pool_t *pool, const pj_str_t *name, unsigned frame_size,
                                         unsigned ptime, unsigned max_count, pjmedia_jbuf **p_jb);

/* Adaptive mode: prefetch starts at prefetch and then follows the burst level within
 * [min_prefetch, max_prefetch]; a prefetch of 0 keeps it at 0 (no prefetching after an underrun).
 * PJ_EINVAL unless min_prefetch <= max_prefetch, prefetch <= max_prefetch <= max_count. */
PJ_DECL(pj_status_t) pjmedia_jbuf_set_adaptive(pjmedia_jbuf *jb, unsigned prefetch,
                                               unsigned min_prefetch, unsigned max_prefetch);

/* Fixed mode: prefetch stays at the given number of frames and nothing is discarded. */
PJ_DECL(pj_status_t) pjmedia_jbuf_set_fixed(pjmedia_jbuf *jb, unsigned prefetch);

PJ_DECL(pj_status_t) pjmedia_jbuf_set_discard(pjmedia_jbuf *jb, pjmedia_jb_discard_algo algo);

/* Empties the buffer and restarts its adaptation; counters are kept. */
PJ_DECL(pj_status_t) pjmedia_jbuf_reset(pjmedia_jbuf *jb);

/* Logs a summary (level 5). The memory belongs to the pool. */
PJ_DECL(pj_status_t) pjmedia_jbuf_destroy(pjmedia_jbuf *jb);

/* Stores a frame at the slot of frame_seq. At most frame_size bytes are kept. *discarded (if not
 * NULL) tells whether the frame was refused (late, duplicate). ts is handed back by get/peek. */
PJ_DECL(void) pjmedia_jbuf_put_frame3(pjmedia_jbuf *jb, const void *frame, pj_size_t size,
                                      pj_uint32_t bit_info, int frame_seq, pj_uint32_t ts,
                                      pj_bool_t *discarded);
PJ_DECL(void) pjmedia_jbuf_put_frame2(pjmedia_jbuf *jb, const void *frame, pj_size_t size,
                                      pj_uint32_t bit_info, int frame_seq, pj_bool_t *discarded);

/* Takes the head frame. frame must hold frame_size bytes: that many are written whatever the
 * stored length. *p_frm_type is always written; *size is 0 for anything but a NORMAL frame.
 * bit_info, ts and seq are left untouched for the ZERO_* types. Any output pointer may be NULL. */
PJ_DECL(void) pjmedia_jbuf_get_frame3(pjmedia_jbuf *jb, void *frame, pj_size_t *size, char *p_frm_type,
                                      pj_uint32_t *bit_info, pj_uint32_t *ts, int *seq);
PJ_DECL(void) pjmedia_jbuf_get_frame2(pjmedia_jbuf *jb, void *frame, pj_size_t *size, char *p_frm_type,
                                      pj_uint32_t *bit_info);

/* Shows the offset-th frame from the head (discarded slots skipped) without removing it.
 * *frame points into the buffer and stays valid until the next put, get or reset.
 * Beyond the frames in use only *p_frm_type is written (ZERO_EMPTY). */
PJ_DECL(void) pjmedia_jbuf_peek_frame(pjmedia_jbuf *jb, unsigned offset, const void **frame,
                                      pj_size_t *size, char *p_frm_type, pj_uint32_t *bit_info,
                                      pj_uint32_t *ts, int *seq);

PJ_DECL(pj_status_t) pjmedia_jbuf_get_state(const pjmedia_jbuf *jb, pjmedia_jb_state *state);

/* Removes up to count frames from the head (discarded slots do not count); returns how many. */
PJ_DECL(unsigned) pjmedia_jbuf_remove_frame(pjmedia_jbuf *jb, unsigned count);

/* True when every slot is in use. */
PJ_DECL(pj_bool_t) pjmedia_jbuf_is_full(const pjmedia_jbuf *jb);

PJ_END_DECL

#endif /* __PJMEDIA_JBUF_H__ */
