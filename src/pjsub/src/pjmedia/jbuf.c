/* Adaptive jitter buffer: a ring of fixed-size slots indexed by frame sequence number,
 * with burst tracking and progressive discard to keep latency near the burst level. */
#include <pjmedia/jbuf.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/pool.h>

#include <string.h>

/* A slot marked for removal by the discard algorithm; never handed out. */
#define SLOT_DISCARDED       4

#define ORIGIN_UNSET         (-9999)
#define LATE_WINDOW          100    /* older than this behind the head means a restart */
#define MAX_DROPOUT          3000   /* further ahead than this resets the ring */
#define INIT_CYCLES          10     /* put/get switches before adaptation starts */
#define STABLE_LIMIT         20     /* quiet bursts before the level is lowered */
#define DISC_MIN_BURST       1
#define DISC_MAX_BURST       100
#define DISC_T1_MSEC         2000   /* time to shed the excess at the smallest burst */
#define DISC_T2_MSEC         10000  /* ... and at the largest */
#define STATIC_SAFE_DIFF     1      /* frames beyond twice the burst level before a static discard */

enum jb_op { OP_INIT = 0, OP_PUT, OP_GET };
enum jb_status { STATUS_INITIALIZING = 0, STATUS_PROCESSING };

typedef struct jb_slot
{
    unsigned    type;
    unsigned    len;
    pj_uint32_t bit_info;
    pj_uint32_t ts;
} jb_slot;

/* Running statistic with pjlib's rules (Welford's update, a float mean rounded to the nearest
 * integer, the spread summed in whole steps), so the reported figures round as pjmedia's do. */
typedef struct jb_stat
{
    int         n;
    int         min;
    int         max;
    int         mean;
    float       fmean;
    double      m2;
} jb_stat;

struct pjmedia_jbuf
{
    char       *name;
    unsigned    frame_size;
    unsigned    ptime;
    unsigned    max_count;

    /* Ring: slot head holds frame number origin; size runs to the highest used slot. */
    char       *content;
    jb_slot    *slots;
    unsigned    head;
    unsigned    size;
    unsigned    discarded_num;
    long long   origin;

    unsigned    prefetch;
    unsigned    init_prefetch;
    unsigned    min_prefetch;
    unsigned    max_prefetch;
    unsigned    max_burst;
    unsigned    min_shrink_gap;
    pjmedia_jb_discard_algo algo;

    int         last_op;
    int         status;
    unsigned    init_cycles;
    unsigned    level;
    unsigned    eff_level;
    unsigned    max_hist_level;
    unsigned    stable_hist;
    pj_bool_t   prefetching;
    long long   discard_ref;
    unsigned    discard_dist;

    unsigned    lost;
    unsigned    discard;
    unsigned    empty;
    jb_stat     delay;
    jb_stat     burst;
};

static void stat_reset(jb_stat *s)
{
    memset(s, 0, sizeof(*s));
}

static void stat_add(jb_stat *s, unsigned value)
{
    int v = (int)value;
    if (s->n++ == 0) {
        s->min = s->max = v;
    } else {
        if (v < s->min)
            s->min = v;
        if (v > s->max)
            s->max = v;
    }
    /* A sample equal to the mean changes neither the mean nor the spread (the usual case of a
     * steady delay): the division is skipped, with the same result to the bit. */
    if ((float)v == s->fmean)
        return;
    float delta = (float)v - s->fmean;
    s->fmean += delta / (float)s->n;
    s->mean = (int)((double)s->fmean + 0.5);
    s->m2 += (int)(delta * ((float)v - s->fmean));
}

/* The same running mean without minimum, maximum or spread: enough for the burst lengths, whose
 * mean alone is reported. */
static void mean_add(jb_stat *s, unsigned value)
{
    float v = (float)(int)value;
    ++s->n;
    if (v == s->fmean)
        return;
    s->fmean += (v - s->fmean) / (float)s->n;
    s->mean = (int)((double)s->fmean + 0.5);
}

/* Integer square root by Newton's steps from a power-of-two guess, as pjlib takes it. */
static unsigned isqrt(unsigned i)
{
    unsigned res = 1, prev = i >> 2;
    while (prev) {
        prev >>= 2;
        res <<= 1;
    }
    do {
        prev = res;
        res = (prev + i / prev) >> 1;
    } while ((prev + res) >> 1 != res);
    return res;
}

static unsigned stat_mean(const jb_stat *s)
{
    return (unsigned)s->mean;
}

static unsigned stat_dev(const jb_stat *s)
{
    return s->n ? isqrt((unsigned)(s->m2 / s->n)) : 0;
}

/* ---- ring ---------------------------------------------------------------------------- */

static unsigned ring_pos(const pjmedia_jbuf *jb, unsigned offset)
{
    unsigned pos = jb->head + offset;
    return pos >= jb->max_count ? pos - jb->max_count : pos;
}

static void slot_clear(jb_slot *slot)
{
    slot->type = PJMEDIA_JB_MISSING_FRAME;
    slot->len = 0;
    slot->bit_info = 0;
    slot->ts = 0;
}

static unsigned eff_size(const pjmedia_jbuf *jb)
{
    return jb->size - jb->discarded_num;
}

static void ring_reset(pjmedia_jbuf *jb)
{
    for (unsigned i = 0; i < jb->max_count; ++i)
        slot_clear(&jb->slots[i]);
    jb->head = 0;
    jb->size = 0;
    jb->discarded_num = 0;
    jb->origin = ORIGIN_UNSET;
}

/* Drops count slots from the head (capped at the slots in use); returns how many went. */
static unsigned ring_remove_head(pjmedia_jbuf *jb, unsigned count)
{
    if (count > jb->size)
        count = jb->size;
    for (unsigned i = 0; i < count; ++i) {
        jb_slot *slot = &jb->slots[jb->head];
        if (slot->type == SLOT_DISCARDED)
            --jb->discarded_num;
        slot_clear(slot);
        jb->head = ring_pos(jb, 1);
    }
    jb->origin += count;
    jb->size -= count;
    return count;
}

/* Marks the slot of frame number seq for removal. */
static void ring_mark_discarded(pjmedia_jbuf *jb, long long seq)
{
    long long offset = seq - jb->origin;
    if (offset < 0 || offset >= (long long)jb->size)
        return;
    jb_slot *slot = &jb->slots[ring_pos(jb, (unsigned)offset)];
    if (slot->type == SLOT_DISCARDED)
        return;
    slot->type = SLOT_DISCARDED;
    ++jb->discarded_num;
}

enum put_result { PUT_STORED, PUT_LATE, PUT_DUPLICATE };

static enum put_result ring_put(pjmedia_jbuf *jb, long long index, const void *frame, unsigned len,
                                pj_uint32_t bit_info, pj_uint32_t ts)
{
    if (index < jb->origin) {
        if (jb->origin - index < LATE_WINDOW)
            return PUT_LATE;
        /* Far behind: the sender restarted its numbering; continue after what we hold. */
        jb->origin = index - jb->size;
    }
    if (jb->size == 0)
        jb->origin = index;

    long long distance = index - jb->origin;
    if (distance >= (long long)jb->max_count) {
        if (distance > MAX_DROPOUT) {
            ring_reset(jb);
            jb->origin = index;
            distance = 0;
        } else {
            /* Make room by dropping the oldest slots, never more than those in use. */
            long long need = distance - jb->max_count + 1;
            jb->discard += ring_remove_head(jb, need > jb->size ? jb->size : (unsigned)need);
            if (jb->size == 0)
                jb->origin = index;
            distance = index - jb->origin;
        }
    }

    jb_slot *slot = &jb->slots[ring_pos(jb, (unsigned)distance)];
    if (slot->type != PJMEDIA_JB_MISSING_FRAME)
        return PUT_DUPLICATE;

    unsigned pos = ring_pos(jb, (unsigned)distance);
    if (len)
        memcpy(jb->content + (pj_size_t)pos * jb->frame_size, frame, len);
    slot->type = PJMEDIA_JB_NORMAL_FRAME;
    slot->len = len;
    slot->bit_info = bit_info;
    slot->ts = ts;
    if ((unsigned)distance + 1 > jb->size)
        jb->size = (unsigned)distance + 1;
    return PUT_STORED;
}

/* ---- adaptation ---------------------------------------------------------------------- */

static unsigned clamp_prefetch(const pjmedia_jbuf *jb, unsigned value)
{
    if (value < jb->min_prefetch)
        return jb->min_prefetch;
    if (value > jb->max_prefetch)
        return jb->max_prefetch;
    return value;
}

/* Called when a run of puts ends: jb->level is its length. */
static void calc_burst(pjmedia_jbuf *jb)
{
    mean_add(&jb->burst, jb->level);
    if (jb->level > jb->max_hist_level)
        jb->max_hist_level = jb->level;

    if (jb->level < jb->eff_level) {
        if (++jb->stable_hist > STABLE_LIMIT) {
            int diff = ((int)jb->eff_level - (int)jb->max_hist_level) / 3;
            if (diff < 1)
                diff = 1;
            jb->eff_level = (unsigned)diff > jb->eff_level ? 0 : jb->eff_level - (unsigned)diff;
            if (jb->init_prefetch)
                jb->prefetch = clamp_prefetch(jb, jb->eff_level);
            jb->max_hist_level = 0;
            jb->stable_hist = 0;
        }
    } else if (jb->level > jb->eff_level) {
        unsigned cap = jb->max_count * 4 / 5;
        jb->eff_level = jb->max_hist_level < cap ? jb->max_hist_level : cap;
        if (jb->init_prefetch)
            jb->prefetch = clamp_prefetch(jb, jb->eff_level);
        jb->stable_hist = 0;
    } else {
        jb->stable_hist = 0;
    }
}

/* Shaves latency above the burst level, one slot every discard_dist frames; the distance
 * shrinks as the excess grows so that the excess is gone in 2 to 10 seconds. */
static void discard_progressive(pjmedia_jbuf *jb)
{
    if (jb->last_op != OP_PUT)
        return;

    unsigned cur = eff_size(jb);
    unsigned burst = jb->eff_level > jb->level ? jb->eff_level : jb->level;
    if (cur <= burst) {
        jb->discard_dist = 0;
        return;
    }

    unsigned t;
    if (burst <= DISC_MIN_BURST)
        t = DISC_T1_MSEC;
    else if (burst >= DISC_MAX_BURST)
        t = DISC_T2_MSEC;
    else
        t = DISC_T1_MSEC + (DISC_T2_MSEC - DISC_T1_MSEC) * (burst - DISC_MIN_BURST) /
                               (DISC_MAX_BURST - DISC_MIN_BURST);
    unsigned dist = t / (cur - burst) / jb->ptime;
    if (dist < jb->min_shrink_gap)
        dist = jb->min_shrink_gap;

    long long last = jb->origin + jb->size - 1;
    if (jb->discard_dist == 0 || last < jb->discard_ref)
        jb->discard_ref = last;
    jb->discard_dist = dist;

    if (last >= jb->discard_ref + dist) {
        long long seq = jb->discard_ref + dist;
        if (seq < jb->origin)
            seq = jb->origin;
        ring_mark_discarded(jb, seq);
        jb->discard_ref = seq;
    }
}

/* A buffer holding more than twice the burst level points at a drift between the sender's clock
 * and ours: the head frame goes, at most one every min_shrink_gap frames played. */
static void discard_static(pjmedia_jbuf *jb)
{
    if (jb->last_op != OP_PUT)
        return;
    unsigned burst = jb->eff_level > jb->level ? jb->eff_level : jb->level;
    if ((long long)eff_size(jb) - 2LL * burst < STATIC_SAFE_DIFF)
        return;
    /* After a sequence restart the reference is behind nothing: start counting again. */
    if (jb->origin < jb->discard_ref)
        jb->discard_ref = jb->origin;
    if (jb->origin - jb->discard_ref >= (long long)jb->min_shrink_gap) {
        jb->discard += ring_remove_head(jb, 1);
        jb->discard_ref = jb->origin;
    }
}

static void update(pjmedia_jbuf *jb, int op)
{
    if (jb->last_op != op) {
        jb->last_op = op;
        if (jb->status == STATUS_INITIALIZING) {
            /* Start adapting on a get, so that the first burst measured is a run of puts. */
            if (++jb->init_cycles >= INIT_CYCLES && op == OP_GET) {
                jb->status = STATUS_PROCESSING;
                if (jb->level > jb->max_burst)
                    jb->level = jb->max_burst;
            } else {
                jb->level = 0;
                return;
            }
        }
        /* A run longer than max_burst means the gets stalled: not a jitter measurement. */
        if (op == OP_GET && jb->level <= jb->max_burst)
            calc_burst(jb);
        jb->level = 0;
    }

    if (jb->status != STATUS_PROCESSING)
        return;
    if (jb->algo == PJMEDIA_JB_DISCARD_PROGRESSIVE)
        discard_progressive(jb);
    else if (jb->algo == PJMEDIA_JB_DISCARD_STATIC)
        discard_static(jb);
}

/* ---- public calls -------------------------------------------------------------------- */

static void set_prefetch(pjmedia_jbuf *jb, unsigned prefetch, unsigned min_prefetch, unsigned max_prefetch)
{
    jb->prefetch = prefetch;
    jb->init_prefetch = prefetch;
    jb->min_prefetch = min_prefetch;
    jb->max_prefetch = max_prefetch;
}

PJ_DEF(pj_status_t) pjmedia_jbuf_create(pj_pool_t *pool, const pj_str_t *name, unsigned frame_size,
                                        unsigned ptime, unsigned max_count, pjmedia_jbuf **p_jb)
{
    PJ_ASSERT_RETURN(pool && p_jb && frame_size && ptime && max_count, PJ_EINVAL);
    PJ_ASSERT_RETURN(!name || name->slen >= 0, PJ_EINVAL);

    pjmedia_jbuf *jb = PJ_POOL_ZALLOC_T(pool, pjmedia_jbuf);
    if (!jb)
        return PJ_ENOMEM;
    const char *text = name && name->slen ? name->ptr : "jbuf";
    pj_size_t text_len = name && name->slen ? (pj_size_t)name->slen : 4;
    jb->name = (char *)pj_pool_alloc(pool, text_len + 1);
    jb->content = (char *)pj_pool_alloc(pool, (pj_size_t)frame_size * max_count);
    jb->slots = (jb_slot *)pj_pool_calloc(pool, max_count, sizeof(jb_slot));
    if (!jb->name || !jb->content || !jb->slots)
        return PJ_ENOMEM;
    memcpy(jb->name, text, text_len);
    jb->name[text_len] = '\0';

    jb->frame_size = frame_size;
    jb->ptime = ptime;
    jb->max_count = max_count;
    unsigned def_max = max_count * 4 / 5;
    /* Without set_adaptive the prefetch stays where it starts: no init prefetch to adapt from. */
    jb->prefetch = def_max < PJMEDIA_JB_DEFAULT_INIT_DELAY ? def_max : PJMEDIA_JB_DEFAULT_INIT_DELAY;
    jb->init_prefetch = 0;
    jb->min_prefetch = 0;
    jb->max_prefetch = def_max;
    jb->min_shrink_gap = 200 / ptime;
    jb->max_burst = 1000 / ptime > max_count * 3 / 4 ? 1000 / ptime : max_count * 3 / 4;
    jb->algo = PJMEDIA_JB_DISCARD_PROGRESSIVE;
    stat_reset(&jb->delay);
    stat_reset(&jb->burst);

    pjmedia_jbuf_reset(jb);
    *p_jb = jb;
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_jbuf_set_adaptive(pjmedia_jbuf *jb, unsigned prefetch,
                                              unsigned min_prefetch, unsigned max_prefetch)
{
    PJ_ASSERT_RETURN(jb, PJ_EINVAL);
    PJ_ASSERT_RETURN(min_prefetch <= max_prefetch && prefetch <= max_prefetch &&
                     max_prefetch <= jb->max_count, PJ_EINVAL);
    set_prefetch(jb, prefetch, min_prefetch, max_prefetch);
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_jbuf_set_fixed(pjmedia_jbuf *jb, unsigned prefetch)
{
    PJ_ASSERT_RETURN(jb && prefetch <= jb->max_count, PJ_EINVAL);
    set_prefetch(jb, prefetch, prefetch, prefetch);
    jb->algo = PJMEDIA_JB_DISCARD_NONE;
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_jbuf_set_discard(pjmedia_jbuf *jb, pjmedia_jb_discard_algo algo)
{
    PJ_ASSERT_RETURN(jb, PJ_EINVAL);
    PJ_ASSERT_RETURN(algo == PJMEDIA_JB_DISCARD_NONE || algo == PJMEDIA_JB_DISCARD_STATIC ||
                     algo == PJMEDIA_JB_DISCARD_PROGRESSIVE, PJ_EINVAL);
    jb->algo = algo;
    jb->discard_dist = 0;
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_jbuf_reset(pjmedia_jbuf *jb)
{
    PJ_ASSERT_RETURN(jb, PJ_EINVAL);
    jb->level = 0;
    jb->last_op = OP_INIT;
    jb->stable_hist = 0;
    jb->status = STATUS_INITIALIZING;
    jb->init_cycles = 0;
    jb->max_hist_level = 0;
    jb->prefetching = jb->prefetch != 0;
    jb->discard_dist = 0;
    jb->discard_ref = 0;
    ring_reset(jb);
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_jbuf_destroy(pjmedia_jbuf *jb)
{
    PJ_ASSERT_RETURN(jb, PJ_EINVAL);
    PJ_LOG(5, (jb->name, "JB summary: size=%u/eff=%u prefetch=%u level=%u burst=%u "
                         "delay min/max/avg/dev=%u/%u/%u/%u ms lost=%u discard=%u empty=%u",
               jb->size, eff_size(jb), jb->prefetch, jb->eff_level, stat_mean(&jb->burst),
               (unsigned)jb->delay.min, (unsigned)jb->delay.max, stat_mean(&jb->delay), stat_dev(&jb->delay),
               jb->lost, jb->discard, jb->empty));
    return PJ_SUCCESS;
}

PJ_DEF(void) pjmedia_jbuf_put_frame3(pjmedia_jbuf *jb, const void *frame, pj_size_t size,
                                     pj_uint32_t bit_info, int frame_seq, pj_uint32_t ts,
                                     pj_bool_t *discarded)
{
    if (!jb) {
        if (discarded)
            *discarded = PJ_TRUE;
        return;
    }
    if (!frame)
        size = 0;
    unsigned len = size < jb->frame_size ? (unsigned)size : jb->frame_size;
    unsigned before = eff_size(jb);

    enum put_result res = ring_put(jb, frame_seq, frame, len, bit_info, ts);
    if (res != PUT_STORED) {
        ++jb->discard;
        if (discarded)
            *discarded = PJ_TRUE;
        return;
    }

    unsigned after = eff_size(jb);
    if (jb->prefetching && after >= jb->prefetch)
        jb->prefetching = PJ_FALSE;
    jb->level += after > before ? after - before : 1;
    update(jb, OP_PUT);
    if (discarded)
        *discarded = PJ_FALSE;
}

PJ_DEF(void) pjmedia_jbuf_put_frame2(pjmedia_jbuf *jb, const void *frame, pj_size_t size,
                                     pj_uint32_t bit_info, int frame_seq, pj_bool_t *discarded)
{
    pjmedia_jbuf_put_frame3(jb, frame, size, bit_info, frame_seq, 0, discarded);
}

PJ_DEF(void) pjmedia_jbuf_get_frame3(pjmedia_jbuf *jb, void *frame, pj_size_t *size, char *p_frm_type,
                                     pj_uint32_t *bit_info, pj_uint32_t *ts, int *seq)
{
    if (!jb) {
        if (p_frm_type)
            *p_frm_type = PJMEDIA_JB_ZERO_EMPTY_FRAME;
        if (size)
            *size = 0;
        return;
    }

    if (jb->prefetching) {
        if (p_frm_type)
            *p_frm_type = PJMEDIA_JB_ZERO_PREFETCH_FRAME;
        if (size)
            *size = 0;
        ++jb->empty;
    } else {
        unsigned dropped = 0;
        while (jb->size && jb->slots[jb->head].type == SLOT_DISCARDED)
            dropped += ring_remove_head(jb, 1);

        if (jb->size == 0) {
            if (frame)
                memset(frame, 0, jb->frame_size);
            if (p_frm_type)
                *p_frm_type = PJMEDIA_JB_ZERO_EMPTY_FRAME;
            if (size)
                *size = 0;
            if (jb->prefetch)
                jb->prefetching = PJ_TRUE;
            ++jb->empty;
        } else {
            const jb_slot *slot = &jb->slots[jb->head];
            /* After discarded slots the next frame is dropped too, so that the decoder
             * conceals the cut instead of splicing two distant frames together. */
            if (slot->type == PJMEDIA_JB_NORMAL_FRAME && !dropped) {
                if (frame)
                    memcpy(frame, jb->content + (pj_size_t)jb->head * jb->frame_size, jb->frame_size);
                if (p_frm_type)
                    *p_frm_type = PJMEDIA_JB_NORMAL_FRAME;
                if (size)
                    *size = slot->len;
                if (bit_info)
                    *bit_info = slot->bit_info;
            } else {
                if (frame)
                    memset(frame, 0, jb->frame_size);
                if (p_frm_type)
                    *p_frm_type = PJMEDIA_JB_MISSING_FRAME;
                if (size)
                    *size = 0;
                if (bit_info)
                    *bit_info = 0;
                ++jb->lost;
            }
            if (ts)
                *ts = slot->ts;
            if (seq)
                *seq = (int)jb->origin;
            ring_remove_head(jb, 1);

            if (jb->last_op == OP_PUT)
                stat_add(&jb->delay, (eff_size(jb) + 1) * jb->ptime);
        }
    }

    ++jb->level;
    update(jb, OP_GET);
}

PJ_DEF(void) pjmedia_jbuf_get_frame2(pjmedia_jbuf *jb, void *frame, pj_size_t *size, char *p_frm_type,
                                     pj_uint32_t *bit_info)
{
    pjmedia_jbuf_get_frame3(jb, frame, size, p_frm_type, bit_info, NULL, NULL);
}

PJ_DEF(void) pjmedia_jbuf_peek_frame(pjmedia_jbuf *jb, unsigned offset, const void **frame,
                                     pj_size_t *size, char *p_frm_type, pj_uint32_t *bit_info,
                                     pj_uint32_t *ts, int *seq)
{
    if (!jb || offset >= eff_size(jb)) {
        if (p_frm_type)
            *p_frm_type = PJMEDIA_JB_ZERO_EMPTY_FRAME;
        return;
    }

    unsigned pos = 0;
    for (unsigned seen = 0;; ++pos) {
        if (jb->slots[ring_pos(jb, pos)].type == SLOT_DISCARDED)
            continue;
        if (seen++ == offset)
            break;
    }
    unsigned idx = ring_pos(jb, pos);
    const jb_slot *slot = &jb->slots[idx];
    if (frame)
        *frame = jb->content + (pj_size_t)idx * jb->frame_size;
    if (p_frm_type)
        *p_frm_type = (char)slot->type;
    if (size)
        *size = slot->len;
    if (bit_info)
        *bit_info = slot->bit_info;
    if (ts)
        *ts = slot->ts;
    if (seq)
        *seq = (int)(jb->origin + pos);
}

PJ_DEF(pj_status_t) pjmedia_jbuf_get_state(const pjmedia_jbuf *jb, pjmedia_jb_state *state)
{
    PJ_ASSERT_RETURN(jb && state, PJ_EINVAL);
    state->frame_size = jb->frame_size;
    state->min_prefetch = jb->min_prefetch;
    state->max_prefetch = jb->max_prefetch;
    state->burst = jb->eff_level;
    state->prefetch = jb->prefetch;
    state->size = eff_size(jb);
    state->avg_delay = stat_mean(&jb->delay);
    state->min_delay = (unsigned)jb->delay.min;
    state->max_delay = (unsigned)jb->delay.max;
    state->dev_delay = stat_dev(&jb->delay);
    state->avg_burst = stat_mean(&jb->burst);
    state->lost = jb->lost;
    state->discard = jb->discard;
    state->empty = jb->empty;
    return PJ_SUCCESS;
}

PJ_DEF(unsigned) pjmedia_jbuf_remove_frame(pjmedia_jbuf *jb, unsigned count)
{
    PJ_ASSERT_RETURN(jb, 0);
    unsigned removed = 0;
    while (removed < count && jb->size) {
        pj_bool_t was_discarded = jb->slots[jb->head].type == SLOT_DISCARDED;
        ring_remove_head(jb, 1);
        if (!was_discarded)
            ++removed;
    }
    return removed;
}

PJ_DEF(pj_bool_t) pjmedia_jbuf_is_full(const pjmedia_jbuf *jb)
{
    PJ_ASSERT_RETURN(jb, PJ_FALSE);
    return jb->size >= jb->max_count;
}
