#include <pjmedia-codec/l16.h>
#include <pjmedia/endpoint.h>
#include <pj/assert.h>
#include <pj/string.h>

#include "internal/CodecFactory.h"
#include "internal/pcm_codec.h"

namespace {

struct Descriptor {
    unsigned pt;
    unsigned clock_rate;
    unsigned channels;
};

const Descriptor kDescriptors[] = {
    {PJMEDIA_RTP_PT_L16_1, 44100, 1},
    {PJMEDIA_RTP_PT_L16_2, 44100, 2},
    {PJMEDIA_RTP_PT_L16_8KHZ_MONO, 8000, 1},
    {PJMEDIA_RTP_PT_L16_8KHZ_STEREO, 8000, 2},
    {PJMEDIA_RTP_PT_L16_16KHZ_MONO, 16000, 1},
    {PJMEDIA_RTP_PT_L16_16KHZ_STEREO, 16000, 2},
};

// Above this rate frames are 10 ms, else 20 ms.
constexpr unsigned kShortFrameRate = 35000;

unsigned FramePtime(unsigned clock_rate)
{
    return clock_rate > kShortFrameRate ? 10 : 20;
}

pjsub_pcm_codec *Priv(pjmedia_codec *codec)
{
    return reinterpret_cast<pjsub_pcm_codec*>(codec);
}

const Descriptor *Find(const pjmedia_codec_info *info)
{
    if (info->type != PJMEDIA_TYPE_AUDIO || pj_stricmp2(&info->encoding_name, "L16") != 0)
        return nullptr;
    for (const Descriptor& d : kDescriptors) {
        if (d.clock_rate == info->clock_rate && d.channels == info->channel_cnt)
            return &d;
    }
    return nullptr;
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
    pj_size_t samples = input->size / 2;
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
    pjsub_pcm_codec_decoded(Priv(codec), input, samples, output);
    return PJ_SUCCESS;
}

pjmedia_codec_op g_codecOp = {
    &pjsub_pcm_codec_init,  &pjsub_pcm_codec_open, &pjsub_pcm_codec_close, &pjsub_pcm_codec_modify,
    &pjsub_pcm_codec_parse, &CodecEncode,          &CodecDecode,           &pjsub_pcm_codec_recover,
};

pj_status_t TestAlloc(pjmedia_codec_factory *, const pjmedia_codec_info *info)
{
    return Find(info) ? PJ_SUCCESS : PJMEDIA_CODEC_EUNSUP;
}

pj_status_t DefaultAttr(pjmedia_codec_factory *, const pjmedia_codec_info *info, pjmedia_codec_param *attr)
{
    const Descriptor *d = Find(info);
    if (!d)
        return PJMEDIA_CODEC_EUNSUP;
    pj_bzero(attr, sizeof(*attr));
    attr->info.clock_rate = d->clock_rate;
    attr->info.channel_cnt = d->channels;
    attr->info.avg_bps = d->clock_rate * d->channels * 16;
    attr->info.max_bps = attr->info.avg_bps;
    attr->info.pcm_bits_per_sample = 16;
    attr->info.frm_ptime = (pj_uint16_t)FramePtime(d->clock_rate);
    attr->info.pt = (pj_uint8_t)info->pt;
    attr->info.fmt_id = PJMEDIA_FORMAT_L16;
    attr->setting.frm_per_pkt = 1;
    attr->setting.vad = 1;
    attr->setting.plc = 1;
    return PJ_SUCCESS;
}

pj_status_t EnumInfo(pjmedia_codec_factory *, unsigned *count, pjmedia_codec_info codecs[])
{
    unsigned n = 0;
    for (; n < PJ_ARRAY_SIZE(kDescriptors) && n < *count; ++n) {
        pj_bzero(&codecs[n], sizeof(codecs[n]));
        codecs[n].type = PJMEDIA_TYPE_AUDIO;
        codecs[n].pt = kDescriptors[n].pt;
        codecs[n].encoding_name = pj_str(const_cast<char*>("L16"));
        codecs[n].clock_rate = kDescriptors[n].clock_rate;
        codecs[n].channel_cnt = kDescriptors[n].channels;
    }
    *count = n;
    return PJ_SUCCESS;
}

pj_status_t AllocCodec(pjmedia_codec_factory *factory, const pjmedia_codec_info *info, pjmedia_codec **p_codec);
pj_status_t DeallocCodec(pjmedia_codec_factory *factory, pjmedia_codec *codec);
pj_status_t DestroyFactory();

pjmedia_codec_factory_op g_factoryOp = {
    &TestAlloc, &DefaultAttr, &EnumInfo, &AllocCodec, &DeallocCodec, &DestroyFactory,
};

pjsub::CodecFactory g_factory("l16", &g_factoryOp);

pj_status_t AllocCodec(pjmedia_codec_factory *, const pjmedia_codec_info *info, pjmedia_codec **p_codec)
{
    PJ_ASSERT_RETURN(info && p_codec, PJ_EINVAL);
    const Descriptor *d = Find(info);
    if (!d)
        return PJMEDIA_CODEC_EUNSUP;
    pjmedia_codec *codec = g_factory.Take(sizeof(pjsub_pcm_codec), &g_codecOp);
    if (!codec)
        return PJ_ENOMEM;
    unsigned frame_samples = d->clock_rate * FramePtime(d->clock_rate) / 1000 * d->channels;
    pj_status_t status =
        pjsub_pcm_codec_prepare(Priv(codec), g_factory.Pool(), d->clock_rate, d->channels, frame_samples, 2);
    if (status != PJ_SUCCESS) {
        g_factory.Give(codec);
        return status;
    }
    *p_codec = codec;
    return PJ_SUCCESS;
}

pj_status_t DeallocCodec(pjmedia_codec_factory *, pjmedia_codec *codec)
{
    PJ_ASSERT_RETURN(codec, PJ_EINVAL);
    g_factory.Give(codec);
    return PJ_SUCCESS;
}

pj_status_t DestroyFactory()
{
    return g_factory.Destroy();
}

} // namespace

extern "C" pj_status_t pjmedia_codec_l16_init(pjmedia_endpt *endpt, unsigned options)
{
    PJ_ASSERT_RETURN(options == 0, PJ_EINVAL);
    return g_factory.Init(endpt);
}

extern "C" pj_status_t pjmedia_codec_l16_deinit(void)
{
    return g_factory.Destroy();
}
