/*
 * Registers six L16 payload types with the codec manager through a shared factory: mono and stereo
 * at 44.1 kHz, 8 kHz and 16 kHz. Open, parse, concealment and VAD come from the common PCM
 * helpers. Encoding and decoding differ from plain PCM only in swapping the two bytes of each
 * 16-bit sample. The factory's alloc hook sizes the helpers with pjsub_pcm_codec_prepare, and this
 * must happen before the shared open, which checks the requested format against them.
 */
#include <pjmedia-codec/l16.h>
#include <pjmedia/endpoint.h>
#include <pj/assert.h>
#include <pj/string.h>

#include "internal/CodecFactory.h"
#include "internal/pcm_codec.h"

namespace {

const pjsub::CodecDesc kCodecs[] = {
    {PJMEDIA_RTP_PT_L16_1, "L16", 44100, 1},
    {PJMEDIA_RTP_PT_L16_2, "L16", 44100, 2},
    {PJMEDIA_RTP_PT_L16_8KHZ_MONO, "L16", 8000, 1},
    {PJMEDIA_RTP_PT_L16_8KHZ_STEREO, "L16", 8000, 2},
    {PJMEDIA_RTP_PT_L16_16KHZ_MONO, "L16", 16000, 1},
    {PJMEDIA_RTP_PT_L16_16KHZ_STEREO, "L16", 16000, 2},
};

// Above this rate frames are 10 ms, else 20 ms.
constexpr unsigned kShortFrameRate = 35000;

// Following kShortFrameRate, 44100 Hz gives 10 ms, while 8000 and 16000 Hz give 20 ms.
unsigned FramePtime(unsigned clock_rate)
{
    return clock_rate > kShortFrameRate ? 10 : 20;
}

pjsub_pcm_codec *Priv(pjmedia_codec *codec)
{
    return reinterpret_cast<pjsub_pcm_codec*>(codec);
}

// Samples travel big-endian on the wire.
void SwapCopy(pj_uint8_t *dst, const pj_uint8_t *src, pj_size_t samples)
{
    for (pj_size_t i = 0; i < samples; ++i) {
        pj_uint8_t lo = src[2 * i], hi = src[2 * i + 1];
        dst[2 * i] = hi;
        dst[2 * i + 1] = lo;
    }
}

pj_status_t CodecEncode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    // An odd trailing byte is ignored: 5 bytes of input give 2 samples.
    pj_size_t samples = input->size / 2;
    // Silent or non-audio input becomes an empty frame before any size check, so a suppressed
    // frame never fails on a small out_size.
    if (pjsub_pcm_codec_skip_encode(Priv(codec), input, output))
        return PJ_SUCCESS;
    if (out_size < samples * 2)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    SwapCopy(static_cast<pj_uint8_t*>(output->buf), static_cast<const pj_uint8_t*>(input->buf), samples);
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = samples * 2;
    return PJ_SUCCESS;
}

pj_status_t CodecDecode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    pj_size_t samples = input->size / 2;
    if (out_size < samples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    SwapCopy(static_cast<pj_uint8_t*>(output->buf), static_cast<const pj_uint8_t*>(input->buf), samples);
    // When PLC is on, this adds whole decoded frames to the concealment history; it also sets the
    // output type, size and timestamp.
    pjsub_pcm_codec_decoded(Priv(codec), input, samples, output);
    return PJ_SUCCESS;
}

pjmedia_codec_op g_codecOp = {
    &pjsub_pcm_codec_init,  &pjsub_pcm_codec_open, &pjsub_pcm_codec_close, &pjsub_pcm_codec_modify,
    &pjsub_pcm_codec_parse, &CodecEncode,          &CodecDecode,           &pjsub_pcm_codec_recover,
};

const pjsub::CodecFactoryDesc kFactoryDesc = {
    kCodecs, PJ_ARRAY_SIZE(kCodecs), sizeof(pjsub_pcm_codec), &g_codecOp,
    [](pjmedia_codec_param *attr, const pjsub::CodecDesc& d, const pjmedia_codec_info *info) {
        // The bit rate is raw 16-bit PCM: 8000 Hz stereo gives 8000*2*16 = 256000 bps.
        pjsub::DefaultParam(attr, d, d.clockRate * d.channels * 16, FramePtime(d.clockRate), 1);
        attr->info.pt = (pj_uint8_t)info->pt;
    },
    [](pjmedia_codec *codec, pj_pool_t *pool, const pjsub::CodecDesc& d) {
        // Samples per frame count every channel. At 44100 Hz stereo with 10 ms frames this is
        // 441*2 = 882 samples, which is 1764 bytes at two bytes each.
        unsigned frame_samples = d.clockRate * FramePtime(d.clockRate) / 1000 * d.channels;
        return pjsub_pcm_codec_prepare(Priv(codec), pool, d.clockRate, d.channels, frame_samples, 2);
    },
};

pjsub::CodecFactory g_factory("l16", kFactoryDesc, &pjsub::DestroyFactoryOp<g_factory>);

} // namespace

extern "C" pj_status_t pjmedia_codec_l16_init(pjmedia_endpt *endpt, unsigned options)
{
    // Any nonzero option bit is refused.
    PJ_ASSERT_RETURN(options == 0, PJ_EINVAL);
    return g_factory.Init(endpt);
}

extern "C" pj_status_t pjmedia_codec_l16_deinit(void)
{
    return g_factory.Destroy();
}
