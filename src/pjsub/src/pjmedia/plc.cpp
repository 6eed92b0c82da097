#include <pjmedia/plc.h>
#include <pjmedia/config.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/string.h>

#include "internal/pcm_codec.h"

#include <math.h>

// Pitch-repetition concealment: the last pitch period of the history is repeated, the junction
// is overlap-added, and the output fades linearly to silence over PJMEDIA_MAX_PLC_DURATION_MSEC.
struct pjmedia_plc {
    unsigned clock_rate;
    unsigned channels;          // interleaved; pitch lags are whole sample frames
    unsigned spf;
    unsigned min_pitch;
    unsigned max_pitch;
    unsigned hist_len;          // samples kept: 3 max pitch periods
    pj_int16_t *history;        // most recent sample last
    float *period;              // one pitch period of synthesis source
    unsigned pitch;
    unsigned phase;             // read position in period
    unsigned lost_samples;      // synthesised since the last good frame
    unsigned fade_len;          // samples to silence
    unsigned merge_len;         // cross-fade length into the next good frame
    bool has_history;
};

namespace {

pj_int16_t Clip(float v)
{
    if (v > 32767.0f)
        return 32767;
    if (v < -32768.0f)
        return -32768;
    return (pj_int16_t)lrintf(v);
}

// Lag with the highest normalised autocorrelation between the newest window and the one before.
unsigned EstimatePitch(const pjmedia_plc *plc)
{
    const pj_int16_t *h = plc->history;
    const unsigned n = plc->hist_len;
    const unsigned win = plc->max_pitch;
    double best = -1.0;
    unsigned bestLag = plc->max_pitch;
    for (unsigned lag = plc->min_pitch; lag <= plc->max_pitch; lag += plc->channels) {
        double xy = 0, yy = 0;
        for (unsigned i = 0; i < win; ++i) {
            double x = h[n - win + i];
            double y = h[n - win - lag + i];
            xy += x * y;
            yy += y * y;
        }
        double score = yy > 0 ? xy / sqrt(yy) : 0;
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    return bestLag;
}

float NextSynth(pjmedia_plc *plc)
{
    float v = plc->period[plc->phase];
    if (++plc->phase >= plc->pitch)
        plc->phase = 0;
    return v;
}

float Gain(const pjmedia_plc *plc, unsigned lost)
{
    if (lost >= plc->fade_len)
        return 0.0f;
    return 1.0f - (float)lost / (float)plc->fade_len;
}

} // namespace

extern "C" {

pj_status_t pjmedia_plc_create(pj_pool_t *pool, unsigned clock_rate, unsigned samples_per_frame, unsigned options,
                               pjmedia_plc **p_plc)
{
    PJ_ASSERT_RETURN(options == 0, PJ_EINVAL);
    return pjsub_plc_create_ch(pool, clock_rate, 1, samples_per_frame, p_plc);
}

pj_status_t pjsub_plc_create_ch(pj_pool_t *pool, unsigned clock_rate, unsigned channels, unsigned samples_per_frame,
                                pjmedia_plc **p_plc)
{
    PJ_ASSERT_RETURN(pool && clock_rate && channels && samples_per_frame && p_plc, PJ_EINVAL);
    pjmedia_plc *plc = PJ_POOL_ZALLOC_T(pool, pjmedia_plc);
    if (!plc)
        return PJ_ENOMEM;
    plc->clock_rate = clock_rate;
    plc->channels = channels;
    plc->spf = samples_per_frame;
    plc->min_pitch = (clock_rate / 400 > 0 ? clock_rate / 400 : 1) * channels;    // 2.5 ms
    plc->max_pitch = (clock_rate / 66 > 1 ? clock_rate / 66 : 2) * channels;      // ~15 ms
    plc->hist_len = plc->max_pitch * 3;
    if (plc->hist_len < samples_per_frame)
        plc->hist_len = samples_per_frame;
    plc->history = static_cast<pj_int16_t*>(pj_pool_zalloc(pool, plc->hist_len * sizeof(pj_int16_t)));
    plc->period = static_cast<float*>(pj_pool_zalloc(pool, plc->max_pitch * sizeof(float)));
    if (!plc->history || !plc->period)
        return PJ_ENOMEM;
    plc->fade_len = (unsigned)((pj_uint64_t)clock_rate * channels * PJMEDIA_MAX_PLC_DURATION_MSEC / 1000);
    plc->merge_len = clock_rate / 250 * channels;      // 4 ms
    if (plc->merge_len > samples_per_frame)
        plc->merge_len = samples_per_frame;
    *p_plc = plc;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_plc_save(pjmedia_plc *plc, pj_int16_t *frame)
{
    PJ_ASSERT_RETURN(plc && frame, PJ_EINVAL);
    if (plc->lost_samples > 0) {
        // Fade from the synthetic continuation into the real signal.
        for (unsigned i = 0; i < plc->merge_len; ++i) {
            float w = (float)(i + 1) / (float)(plc->merge_len + 1);
            float synth = NextSynth(plc) * Gain(plc, plc->lost_samples + i);
            frame[i] = Clip(synth * (1.0f - w) + (float)frame[i] * w);
        }
        plc->lost_samples = 0;
    }
    const unsigned n = plc->hist_len, spf = plc->spf;
    if (spf >= n) {
        pj_memcpy(plc->history, frame + (spf - n), n * sizeof(pj_int16_t));
    } else {
        pj_memmove(plc->history, plc->history + spf, (n - spf) * sizeof(pj_int16_t));
        pj_memcpy(plc->history + (n - spf), frame, spf * sizeof(pj_int16_t));
    }
    plc->has_history = true;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_plc_generate(pjmedia_plc *plc, pj_int16_t *frame)
{
    PJ_ASSERT_RETURN(plc && frame, PJ_EINVAL);
    if (!plc->has_history) {
        pj_bzero(frame, plc->spf * sizeof(pj_int16_t));
        plc->lost_samples += plc->spf;
        return PJ_SUCCESS;
    }
    if (plc->lost_samples == 0) {
        const pj_int16_t *h = plc->history;
        const unsigned n = plc->hist_len;
        plc->pitch = EstimatePitch(plc);
        const unsigned p = plc->pitch;
        for (unsigned i = 0; i < p; ++i)
            plc->period[i] = h[n - p + i];
        // Blend the period's tail towards the samples that precede its start in the real signal,
        // so that each wrap from the end back to the start is as smooth as the original.
        unsigned ola = p / 4 / plc->channels * plc->channels;
        for (unsigned i = 0; i < ola; ++i) {
            float w = (float)(i + 1) / (float)(ola + 1);
            plc->period[p - ola + i] = plc->period[p - ola + i] * (1.0f - w) + (float)h[n - p - ola + i] * w;
        }
        plc->phase = 0;
    }
    for (unsigned i = 0; i < plc->spf; ++i) {
        float g = Gain(plc, plc->lost_samples);
        frame[i] = Clip(NextSynth(plc) * g);
        ++plc->lost_samples;
    }
    return PJ_SUCCESS;
}

void pjsub_plc_reset(pjmedia_plc *plc)
{
    if (!plc)
        return;
    pj_bzero(plc->history, plc->hist_len * sizeof(pj_int16_t));
    plc->has_history = false;
    plc->lost_samples = 0;
    plc->phase = 0;
}

} // extern "C"
