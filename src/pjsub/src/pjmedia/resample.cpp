/*
 * Wraps a Speex resampler to convert fixed-size interleaved 16-bit frames from one rate to
 * another. Create fixes the per-channel input and output frame counts from samples_per_frame and
 * the rate ratio. Each run converts exactly one such frame and pads the output if the filter
 * produced fewer frames. Destroy frees the Speex state, after which run does nothing; the struct
 * itself lives in the pool.
 */
#include <pjmedia/resample.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/string.h>

#include <speex/speex_resampler.h>

namespace {

// Speex quality levels: 5 matches the better filter, 3 the cheap one.
constexpr int kHighQuality = 5;
constexpr int kLowQuality = 3;

} // namespace

// Pool-allocated; only state is released separately, by pjmedia_resample_destroy.
struct pjmedia_resample {
    SpeexResamplerState *state;
    unsigned channel_count;
    unsigned in_frames;     // per channel
    unsigned out_frames;    // per channel
};

extern "C" {

pj_status_t pjmedia_resample_create(pj_pool_t *pool, pj_bool_t high_quality, pj_bool_t large_filter,
                                    unsigned channel_count, unsigned rate_in, unsigned rate_out,
                                    unsigned samples_per_frame, pjmedia_resample **p_resample)
{
    PJ_ASSERT_RETURN(pool && p_resample && channel_count && rate_in && rate_out && samples_per_frame, PJ_EINVAL);
    // The frame must hold whole sample frames for every channel, e.g. 320 samples in stereo gives
    // 160 frames.
    PJ_ASSERT_RETURN(samples_per_frame % channel_count == 0, PJ_EINVAL);
    // large_filter has no effect; the filter length follows only from the quality level.
    PJ_UNUSED_ARG(large_filter);

    pjmedia_resample *r = PJ_POOL_ZALLOC_T(pool, pjmedia_resample);
    if (!r)
        return PJ_ENOMEM;
    r->channel_count = channel_count;
    r->in_frames = samples_per_frame / channel_count;
    // Floors the ratio in 64 bits: 160 frames from 44100 to 48000 Hz gives 174.15, so 174.
    r->out_frames = (unsigned)((pj_uint64_t)r->in_frames * rate_out / rate_in);
    int err = RESAMPLER_ERR_SUCCESS;
    r->state = speex_resampler_init(channel_count, rate_in, rate_out, high_quality ? kHighQuality : kLowQuality,
                                    &err);
    // On failure *p_resample is left untouched: PJ_ENOMEM without a state, or PJ_EINVAL after
    // destroying a state that reported an error.
    if (!r->state || err != RESAMPLER_ERR_SUCCESS)
        return r->state ? (speex_resampler_destroy(r->state), PJ_EINVAL) : PJ_ENOMEM;
    *p_resample = r;
    return PJ_SUCCESS;
}

void pjmedia_resample_run(pjmedia_resample *r, const pj_int16_t *input, pj_int16_t *output)
{
    if (!r || !r->state)
        return;
    const unsigned ch = r->channel_count;
    spx_uint32_t in_len = r->in_frames;
    spx_uint32_t out_len = r->out_frames;
    // in_len and out_len are in/out: on return they hold the frames actually consumed and
    // produced.
    speex_resampler_process_interleaved_int(r->state, input, &in_len, output, &out_len);
    // Steady state gives the exact count; keep the frame size fixed whatever the filter did.
    if (out_len < r->out_frames) {
        // Repeats the last produced sample of each channel into the missing frames, or writes
        // zeros if nothing was produced.
        for (unsigned i = out_len; i < r->out_frames; ++i) {
            for (unsigned c = 0; c < ch; ++c)
                output[i * ch + c] = out_len ? output[(out_len - 1) * ch + c] : 0;
        }
    }
}

unsigned pjmedia_resample_get_input_size(pjmedia_resample *r)
{
    // Counts interleaved samples per call, not frames; 0 for a null handle.
    return r ? r->in_frames * r->channel_count : 0;
}

void pjmedia_resample_destroy(pjmedia_resample *r)
{
    if (r && r->state) {
        speex_resampler_destroy(r->state);
        // Cleared so that a second destroy, and any later run, does nothing.
        r->state = nullptr;
    }
}

} // extern "C"
