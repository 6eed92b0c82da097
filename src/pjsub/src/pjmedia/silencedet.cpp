/*
 * Classifies audio frames as silent or voiced from their mean absolute sample level, in one of
 * three modes: fixed threshold, adaptive threshold, or disabled. The detector keeps the mode, a
 * three-state machine, per-state timers in milliseconds and a running level sum. Each call to
 * pjmedia_silence_det_apply advances the timers by one frame's duration, ptime.
 * pjmedia_silence_det_detect computes the level from samples and feeds it to apply. The setters
 * change the mode or the timing limits between calls, and pjsub_silence_det_reset puts the mode,
 * state, threshold and averages back to their starting values.
 */
#include <pjmedia/silencedet.h>
#include <pj/assert.h>
#include <pj/errno.h>

#include "internal/objname.h"
#include "internal/pcm_codec.h"

#include <stdlib.h>

namespace {

// kStartSilence is a hangover state: quiet frames that are not yet reported as silence.
enum State { kVoiced, kStartSilence, kSilence };
enum Mode { kAdaptive, kFixed, kDisabled };

constexpr pj_uint32_t kInitialThreshold = 1000;

} // namespace

struct pjmedia_silence_det {
    char name[PJ_MAX_OBJ_NAME];
    Mode mode;
    State state;
    unsigned ptime;             // ms per frame
    pj_uint32_t threshold;
    unsigned before_silence;    // START_SILENCE -> SILENCE
    unsigned recalc_on_voiced;
    unsigned recalc_on_silence;
    unsigned voiced_timer;
    unsigned silence_timer;
    // Sum and count of the levels since the average was last reset; a sum_cnt of 0 makes the
    // average 0.
    pj_uint64_t sum_level;
    unsigned sum_cnt;
};

namespace {

pj_uint32_t RecentAverage(const pjmedia_silence_det *sd)
{
    return sd->sum_cnt ? (pj_uint32_t)(sd->sum_level / sd->sum_cnt) : 0;
}

void ResetAverage(pjmedia_silence_det *sd, pj_uint32_t level)
{
    sd->sum_level = level;
    sd->sum_cnt = 1;
}

void AddLevel(pjmedia_silence_det *sd, pj_uint32_t level)
{
    sd->sum_level += level;
    ++sd->sum_cnt;
}

} // namespace

extern "C" {

pj_status_t pjmedia_silence_det_create(pj_pool_t *pool, unsigned clock_rate, unsigned samples_per_frame,
                                       pjmedia_silence_det **p_sd)
{
    PJ_ASSERT_RETURN(pool && clock_rate && samples_per_frame && p_sd, PJ_EINVAL);
    pjmedia_silence_det *sd = PJ_POOL_ZALLOC_T(pool, pjmedia_silence_det);
    if (!sd)
        return PJ_ENOMEM;
    pjsub_format_obj_name(sd->name, sizeof(sd->name), nullptr, "sd%p", sd);
    // Frame duration in whole ms, e.g. 160 samples at 8000 Hz gives 20; a frame shorter than 1 ms
    // counts as 1 so the timers still advance.
    sd->ptime = samples_per_frame * 1000 / clock_rate;
    if (sd->ptime == 0)
        sd->ptime = 1;
    sd->mode = kAdaptive;
    // Starts in kSilence, so frames are reported silent until one exceeds the threshold.
    sd->state = kSilence;
    sd->threshold = kInitialThreshold;
    sd->before_silence = 400;
    sd->recalc_on_voiced = 4000;
    sd->recalc_on_silence = 2000;
    *p_sd = sd;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_silence_det_set_name(pjmedia_silence_det *sd, const char *name)
{
    PJ_ASSERT_RETURN(sd, PJ_EINVAL);
    pjsub_format_obj_name(sd->name, sizeof(sd->name), name, "sd%p", sd);
    return PJ_SUCCESS;
}

pj_status_t pjmedia_silence_det_set_adaptive(pjmedia_silence_det *sd, int threshold)
{
    PJ_ASSERT_RETURN(sd, PJ_EINVAL);
    sd->mode = kAdaptive;
    // A negative threshold switches to adaptive mode and keeps the current threshold.
    if (threshold >= 0)
        sd->threshold = (pj_uint32_t)threshold;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_silence_det_set_fixed(pjmedia_silence_det *sd, int threshold)
{
    PJ_ASSERT_RETURN(sd, PJ_EINVAL);
    sd->mode = kFixed;
    sd->threshold = threshold < 0 ? PJMEDIA_SILENCE_DET_THRESHOLD : (pj_uint32_t)threshold;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_silence_det_set_params(pjmedia_silence_det *sd, int before_silence, int recalc_time1,
                                           int recalc_time2)
{
    PJ_ASSERT_RETURN(sd, PJ_EINVAL);
    // Each negative argument leaves that limit unchanged.
    if (before_silence >= 0)
        sd->before_silence = (unsigned)before_silence;
    if (recalc_time1 >= 0)
        sd->recalc_on_voiced = (unsigned)recalc_time1;
    if (recalc_time2 >= 0)
        sd->recalc_on_silence = (unsigned)recalc_time2;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_silence_det_disable(pjmedia_silence_det *sd)
{
    PJ_ASSERT_RETURN(sd, PJ_EINVAL);
    sd->mode = kDisabled;
    return PJ_SUCCESS;
}

pj_int32_t pjmedia_calc_avg_signal(const pj_int16_t samples[], pj_size_t count)
{
    if (!samples || count == 0)
        return 0;
    pj_uint64_t sum = 0;
    for (pj_size_t i = 0; i < count; ++i)
        sum += (pj_uint64_t)abs((int)samples[i]);
    return (pj_int32_t)(sum / count);
}

pj_bool_t pjmedia_silence_det_apply(pjmedia_silence_det *sd, pj_uint32_t level)
{
    PJ_ASSERT_RETURN(sd, PJ_FALSE);
    if (sd->mode == kDisabled)
        return PJ_FALSE;
    if (sd->mode == kFixed)
        return level < sd->threshold ? PJ_TRUE : PJ_FALSE;

    // A level at or above the maximum threshold is always voice, even when the threshold has been
    // capped at that maximum.
    bool voiced = level > sd->threshold || level >= PJMEDIA_SILENCE_DET_MAX_THRESHOLD;
    if (voiced) {
        sd->silence_timer = 0;
        sd->voiced_timer += sd->ptime;
        if (sd->state == kVoiced) {
            AddLevel(sd, level);
            // Example with 20 ms frames and the default 4000 ms: on the 201st voiced frame, an
            // average of 3000 and a threshold of 1000 give a new threshold of 2000.
            if (sd->voiced_timer > sd->recalc_on_voiced) {
                // A long talk spurt: move the threshold halfway towards the talk level.
                sd->threshold = (RecentAverage(sd) + sd->threshold) / 2;
                sd->voiced_timer = 0;
                ResetAverage(sd, level);
            }
        } else {
            sd->state = kVoiced;
            ResetAverage(sd, level);
        }
    } else {
        sd->voiced_timer = 0;
        sd->silence_timer += sd->ptime;
        switch (sd->state) {
        case kVoiced:
            sd->state = kStartSilence;
            ResetAverage(sd, level);
            break;
        case kStartSilence:
            AddLevel(sd, level);
            // With 20 ms frames and the default 400 ms, the 20th quiet frame after speech enters
            // kSilence, and until then apply still returns false. The threshold becomes twice the
            // quiet average, e.g. 300 gives 600.
            if (sd->silence_timer >= sd->before_silence) {
                sd->state = kSilence;
                sd->threshold = RecentAverage(sd) * 2;
                sd->silence_timer = 0;
                ResetAverage(sd, level);
            }
            break;
        case kSilence:
            AddLevel(sd, level);
            if (sd->silence_timer >= sd->recalc_on_silence) {
                // While silent, the threshold is re-estimated every recalc_on_silence ms, which
                // can lower it as well as raise it.
                sd->threshold = RecentAverage(sd) * 2;
                sd->silence_timer = 0;
                ResetAverage(sd, level);
            }
            break;
        }
    }
    // The cap is applied after any change, so a higher threshold set through a setter is pulled
    // back on the next adaptive frame.
    if (sd->threshold > PJMEDIA_SILENCE_DET_MAX_THRESHOLD)
        sd->threshold = PJMEDIA_SILENCE_DET_MAX_THRESHOLD;
    return sd->state == kSilence ? PJ_TRUE : PJ_FALSE;
}

pj_bool_t pjmedia_silence_det_detect(pjmedia_silence_det *sd, const pj_int16_t samples[], pj_size_t count,
                                     pj_int32_t *p_level)
{
    pj_int32_t level = pjmedia_calc_avg_signal(samples, count);
    if (p_level)
        *p_level = level;
    // The mean of absolute values is never negative, so the cast to unsigned keeps its value.
    return pjmedia_silence_det_apply(sd, (pj_uint32_t)level);
}

void pjsub_silence_det_set_ptime(pjmedia_silence_det *sd, unsigned ptime_ms)
{
    // A ptime of zero keeps the current frame duration.
    if (sd && ptime_ms)
        sd->ptime = ptime_ms;
}

void pjsub_silence_det_reset(pjmedia_silence_det *sd)
{
    if (!sd)
        return;
    // The name, ptime, before_silence and both recalc limits are kept; a fixed or disabled
    // detector becomes adaptive again.
    sd->mode = kAdaptive;
    sd->state = kSilence;
    sd->threshold = kInitialThreshold;
    sd->voiced_timer = 0;
    sd->silence_timer = 0;
    sd->sum_level = 0;
    sd->sum_cnt = 0;
}

} // extern "C"
