#include <pjmedia/g711.h>
#include <pjmedia/alaw_ulaw.h>
#include <pjmedia/endpoint.h>
#include <pj/assert.h>
#include <pj/string.h>

#include "internal/CodecFactory.h"
#include "internal/pcm_codec.h"

namespace {

constexpr unsigned kClockRate = 8000;
constexpr unsigned kFramePtime = 10;
constexpr unsigned kSamplesPerFrame = kClockRate * kFramePtime / 1000;   // also bytes per frame

struct G711Codec {
    pjsub_pcm_codec pcm;        // first: shared state, &pcm.base is the codec
    unsigned pt;                // PCMU or PCMA
};

G711Codec *Priv(pjmedia_codec *codec)
{
    return reinterpret_cast<G711Codec*>(codec);
}

// PCMU or PCMA for a descriptor, -1 for no G.711. The name decides when present, else the PT.
int KindOf(const pjmedia_codec_info *info)
{
    if (info->type != PJMEDIA_TYPE_AUDIO || info->clock_rate != kClockRate || info->channel_cnt != 1)
        return -1;
    if (info->encoding_name.slen > 0) {
        if (pj_stricmp2(&info->encoding_name, "PCMU") == 0)
            return PJMEDIA_RTP_PT_PCMU;
        if (pj_stricmp2(&info->encoding_name, "PCMA") == 0)
            return PJMEDIA_RTP_PT_PCMA;
        return -1;
    }
    if (info->pt == PJMEDIA_RTP_PT_PCMU || info->pt == PJMEDIA_RTP_PT_PCMA)
        return (int)info->pt;
    return -1;
}

pj_status_t CodecEncode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    G711Codec *priv = Priv(codec);
    pj_size_t samples = input->size / 2;
    if (pjsub_pcm_codec_skip_encode(&priv->pcm, input, output))
        return PJ_SUCCESS;
    if (out_size < samples)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    const pj_int16_t *pcm = static_cast<const pj_int16_t*>(input->buf);
    pj_uint8_t *out = static_cast<pj_uint8_t*>(output->buf);
    if (priv->pt == PJMEDIA_RTP_PT_PCMU)
        pjmedia_ulaw_encode(out, pcm, samples);
    else
        pjmedia_alaw_encode(out, pcm, samples);
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = samples;
    return PJ_SUCCESS;
}

pj_status_t CodecDecode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    G711Codec *priv = Priv(codec);
    if (out_size < input->size * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    const pj_uint8_t *in = static_cast<const pj_uint8_t*>(input->buf);
    pj_int16_t *pcm = static_cast<pj_int16_t*>(output->buf);
    if (priv->pt == PJMEDIA_RTP_PT_PCMU)
        pjmedia_ulaw_decode(pcm, in, input->size);
    else
        pjmedia_alaw_decode(pcm, in, input->size);
    pjsub_pcm_codec_decoded(&priv->pcm, input, input->size, output);
    return PJ_SUCCESS;
}

pjmedia_codec_op g_codecOp = {
    &pjsub_pcm_codec_init,  &pjsub_pcm_codec_open, &pjsub_pcm_codec_close, &pjsub_pcm_codec_modify,
    &pjsub_pcm_codec_parse, &CodecEncode,          &CodecDecode,           &pjsub_pcm_codec_recover,
};

pj_status_t TestAlloc(pjmedia_codec_factory *, const pjmedia_codec_info *info)
{
    return KindOf(info) >= 0 ? PJ_SUCCESS : PJMEDIA_CODEC_EUNSUP;
}

pj_status_t DefaultAttr(pjmedia_codec_factory *, const pjmedia_codec_info *info, pjmedia_codec_param *attr)
{
    int kind = KindOf(info);
    if (kind < 0)
        return PJMEDIA_CODEC_EUNSUP;
    pj_bzero(attr, sizeof(*attr));
    attr->info.clock_rate = kClockRate;
    attr->info.channel_cnt = 1;
    attr->info.avg_bps = 64000;
    attr->info.max_bps = 64000;
    attr->info.pcm_bits_per_sample = 16;
    attr->info.frm_ptime = kFramePtime;
    attr->info.pt = (pj_uint8_t)info->pt;
    // The codec exchanges 16-bit PCM with the stream: the format is L16, as the stream expects.
    attr->info.fmt_id = PJMEDIA_FORMAT_L16;
    attr->setting.frm_per_pkt = 2;
    attr->setting.vad = 1;
    attr->setting.plc = 1;
    return PJ_SUCCESS;
}

pj_status_t EnumInfo(pjmedia_codec_factory *, unsigned *count, pjmedia_codec_info codecs[])
{
    static const struct {
        unsigned pt;
        const char *name;
    } kCodecs[] = {{PJMEDIA_RTP_PT_PCMU, "PCMU"}, {PJMEDIA_RTP_PT_PCMA, "PCMA"}};
    unsigned n = 0;
    for (; n < PJ_ARRAY_SIZE(kCodecs) && n < *count; ++n) {
        pj_bzero(&codecs[n], sizeof(codecs[n]));
        codecs[n].type = PJMEDIA_TYPE_AUDIO;
        codecs[n].pt = kCodecs[n].pt;
        codecs[n].encoding_name = pj_str(const_cast<char*>(kCodecs[n].name));
        codecs[n].clock_rate = kClockRate;
        codecs[n].channel_cnt = 1;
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

pjsub::CodecFactory g_factory("g711", &g_factoryOp);

pj_status_t AllocCodec(pjmedia_codec_factory *, const pjmedia_codec_info *info, pjmedia_codec **p_codec)
{
    PJ_ASSERT_RETURN(info && p_codec, PJ_EINVAL);
    int kind = KindOf(info);
    if (kind < 0)
        return PJMEDIA_CODEC_EUNSUP;
    pjmedia_codec *codec = g_factory.Take(sizeof(G711Codec), &g_codecOp);
    if (!codec)
        return PJ_ENOMEM;
    G711Codec *priv = Priv(codec);
    priv->pt = (unsigned)kind;
    pj_status_t status = pjsub_pcm_codec_prepare(&priv->pcm, g_factory.Pool(), kClockRate, 1, kSamplesPerFrame, 1);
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

extern "C" pj_status_t pjmedia_codec_g711_init(pjmedia_endpt *endpt)
{
    return g_factory.Init(endpt);
}

extern "C" pj_status_t pjmedia_codec_g711_deinit(void)
{
    return g_factory.Destroy();
}
