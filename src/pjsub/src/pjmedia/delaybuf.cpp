#include <pjmedia/delaybuf.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/os.h>
#include <pj/string.h>

#include "internal/objname.h"

namespace {

constexpr unsigned kDefaultMaxDelayMs = 400;
// Gets per learning window (half a second of 10 ms frames).
constexpr unsigned kLearnGets = 50;
// Samples blended across a cut when the buffer shrinks.
constexpr unsigned kCutFade = 32;

} // namespace

struct pjmedia_delay_buf {
    char name[PJ_MAX_OBJ_NAME];
    pj_mutex_t *mutex;
    unsigned spf;               // samples per frame, all channels
    unsigned channels;
    unsigned options;
    pj_int16_t *ring;
    unsigned cap;
    unsigned head;              // index of the oldest sample
    unsigned count;
    // Last frame read from real data, repeated with a fade on underflow.
    pj_int16_t *history;
    pj_bool_t has_history;
    unsigned gen_frames;        // consecutive generated frames
    unsigned gen_pos;           // where the repetition continues in history
    // Learning: the fewest samples found at a get during the window.
    unsigned min_at_get;
    unsigned window_gets;
};

namespace {

// Copies n samples out of the ring starting at index `from`, in at most two pieces.
void RingCopyOut(const pjmedia_delay_buf *b, unsigned from, pj_int16_t *out, unsigned n)
{
    unsigned first = b->cap - from < n ? b->cap - from : n;
    pj_memcpy(out, b->ring + from, first * sizeof(pj_int16_t));
    pj_memcpy(out + first, b->ring, (n - first) * sizeof(pj_int16_t));
}

void RingRead(pjmedia_delay_buf *b, pj_int16_t *out, unsigned n)
{
    RingCopyOut(b, b->head, out, n);
    b->head = (b->head + n) % b->cap;
    b->count -= n;
}

void RingWrite(pjmedia_delay_buf *b, const pj_int16_t *in, unsigned n)
{
    unsigned tail = (b->head + b->count) % b->cap;
    unsigned first = b->cap - tail < n ? b->cap - tail : n;
    pj_memcpy(b->ring + tail, in, first * sizeof(pj_int16_t));
    pj_memcpy(b->ring, in + first, (n - first) * sizeof(pj_int16_t));
    b->count += n;
}

void RingDrop(pjmedia_delay_buf *b, unsigned n)
{
    b->head = (b->head + n) % b->cap;
    b->count -= n;
}

pj_int16_t& RingAt(pjmedia_delay_buf *b, unsigned i)
{
    return b->ring[(b->head + i) % b->cap];
}

// Drops `drop` samples at the read end, blending the old start into what follows the cut so the
// next read continues without a step.
void ShrinkWithFade(pjmedia_delay_buf *b, unsigned drop)
{
    unsigned fade = kCutFade;
    if (drop + fade > b->count)
        fade = b->count - drop;
    fade -= fade % b->channels;
    for (unsigned i = 0; i < fade; ++i) {
        int w = (int)(i / b->channels);
        int len = (int)(fade / b->channels);
        int v = (RingAt(b, i) * (len - w) + RingAt(b, drop + i) * w) / len;
        RingAt(b, drop + i) = (pj_int16_t)v;
    }
    RingDrop(b, drop);
}

// Fills out[0..n) with the repetition of the last real frame, fading by half over each generated frame.
void Generate(pjmedia_delay_buf *b, pj_int16_t *out, unsigned n)
{
    if (!b->has_history) {
        pj_bzero(out, n * sizeof(pj_int16_t));
        return;
    }
    // Gain in 1/65536 steps: from 0.5^k at the frame start to 0.5^(k+1) at its end.
    const unsigned k = b->gen_frames < 16 ? b->gen_frames : 16;
    const pj_int64_t start = 65536 >> k;
    const pj_int64_t end = start / 2;
    const unsigned frames = n / b->channels;
    for (unsigned f = 0; f < frames; ++f) {
        pj_int64_t gain = start - (start - end) * f / (frames ? frames : 1);
        for (unsigned c = 0; c < b->channels; ++c) {
            pj_int16_t v = b->history[b->gen_pos];
            out[f * b->channels + c] = (pj_int16_t)((v * gain) >> 16);
            b->gen_pos = (b->gen_pos + 1) % b->spf;
        }
    }
}

} // namespace

extern "C" {

pj_status_t pjmedia_delay_buf_create(pj_pool_t *pool, const char *name, unsigned clock_rate,
                                     unsigned samples_per_frame, unsigned channel_count, unsigned max_delay,
                                     unsigned options, pjmedia_delay_buf **p_b)
{
    PJ_ASSERT_RETURN(pool && clock_rate && samples_per_frame && channel_count && p_b, PJ_EINVAL);
    PJ_ASSERT_RETURN(samples_per_frame % channel_count == 0, PJ_EINVAL);
    PJ_ASSERT_RETURN((options & ~(unsigned)PJMEDIA_DELAY_BUF_SIMPLE_FIFO) == 0, PJ_EINVAL);

    pjmedia_delay_buf *b = PJ_POOL_ZALLOC_T(pool, pjmedia_delay_buf);
    if (!b)
        return PJ_ENOMEM;
    pjsub_copy_cut(b->name, sizeof(b->name), name ? name : "delaybuf");
    b->spf = samples_per_frame;
    b->channels = channel_count;
    b->options = options;
    const unsigned ptime_ms = samples_per_frame * 1000 / channel_count / clock_rate;
    if (max_delay < ptime_ms || max_delay == 0)
        max_delay = kDefaultMaxDelayMs;
    pj_uint64_t cap = (pj_uint64_t)max_delay * clock_rate / 1000 * channel_count;
    if (cap < samples_per_frame)
        cap = samples_per_frame;
    b->cap = (unsigned)cap;
    b->ring = (pj_int16_t*)pj_pool_calloc(pool, b->cap, sizeof(pj_int16_t));
    b->history = (pj_int16_t*)pj_pool_calloc(pool, b->spf, sizeof(pj_int16_t));
    if (!b->ring || !b->history)
        return PJ_ENOMEM;
    b->min_at_get = ~0u;
    pj_status_t status = pj_mutex_create_simple(pool, b->name, &b->mutex);
    if (status != PJ_SUCCESS)
        return status;
    *p_b = b;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_delay_buf_put(pjmedia_delay_buf *b, pj_int16_t frame[])
{
    PJ_ASSERT_RETURN(b && frame, PJ_EINVAL);
    pj_mutex_lock(b->mutex);
    int dropped = 0;
    if (b->count + b->spf > b->cap) {
        unsigned drop = b->count + b->spf - b->cap;
        RingDrop(b, drop);
        dropped = (int)drop;
    }
    RingWrite(b, frame, b->spf);
    const int count = (int)b->count;
    pj_mutex_unlock(b->mutex);
    if (dropped)
        PJ_LOG(4, (b->name, "Dropping %d eldest samples, buf_cnt=%d", dropped, count));
    return PJ_SUCCESS;
}

pj_status_t pjmedia_delay_buf_get(pjmedia_delay_buf *b, pj_int16_t frame[])
{
    PJ_ASSERT_RETURN(b && frame, PJ_EINVAL);
    pj_mutex_lock(b->mutex);
    const unsigned before = b->count;
    if (before < b->spf) {
        RingRead(b, frame, before);
        Generate(b, frame + before, b->spf - before);
        ++b->gen_frames;
        b->min_at_get = 0;
        pj_mutex_unlock(b->mutex);
        PJ_LOG(4, (b->name, "Underflow, buf_cnt=%d, will generate 1 frame", (int)before));
        return PJ_SUCCESS;
    }

    int adjusted_from = -1, adjusted_to = 0, eff_cnt = 0;
    if (!(b->options & PJMEDIA_DELAY_BUF_SIMPLE_FIFO)) {
        if (before < b->min_at_get)
            b->min_at_get = before;
        if (++b->window_gets >= kLearnGets) {
            // A whole frame beyond what the bursts need was never touched: it is only latency.
            if (b->min_at_get >= 2 * b->spf) {
                unsigned drop = b->spf / 2;
                drop -= drop % b->channels;
                adjusted_from = (int)b->count;
                ShrinkWithFade(b, drop);
                adjusted_to = (int)b->count;
                eff_cnt = (int)(b->min_at_get - drop);
            }
            b->window_gets = 0;
            b->min_at_get = ~0u;
        }
    }
    RingRead(b, frame, b->spf);
    pj_memcpy(b->history, frame, b->spf * sizeof(pj_int16_t));
    b->has_history = PJ_TRUE;
    b->gen_frames = 0;
    b->gen_pos = 0;
    pj_mutex_unlock(b->mutex);
    if (adjusted_from >= 0)
        PJ_LOG(4, (b->name, "Buffer size adjusted from %d to %d (eff_cnt=%d)", adjusted_from, adjusted_to, eff_cnt));
    return PJ_SUCCESS;
}

pj_status_t pjmedia_delay_buf_reset(pjmedia_delay_buf *b)
{
    PJ_ASSERT_RETURN(b, PJ_EINVAL);
    pj_mutex_lock(b->mutex);
    b->head = 0;
    b->count = 0;
    b->has_history = PJ_FALSE;
    b->gen_frames = 0;
    b->gen_pos = 0;
    b->window_gets = 0;
    b->min_at_get = ~0u;
    pj_mutex_unlock(b->mutex);
    return PJ_SUCCESS;
}

unsigned pjmedia_delay_buf_get_count(pjmedia_delay_buf *b)
{
    if (!b)
        return 0;
    pj_mutex_lock(b->mutex);
    unsigned count = b->count;
    pj_mutex_unlock(b->mutex);
    return count;
}

pj_status_t pjmedia_delay_buf_destroy(pjmedia_delay_buf *b)
{
    PJ_ASSERT_RETURN(b, PJ_EINVAL);
    if (b->mutex) {
        pj_mutex_destroy(b->mutex);
        b->mutex = nullptr;
    }
    return PJ_SUCCESS;
}

} // extern "C"
