// GSM 06.10 full rate on libgsm: 160 samples (20 ms at 8 kHz) <-> 33 bytes, VAD by the silence
// detector, concealment by the generic PLC.
#include <pjmedia-codec/gsm.h>
#include <pjmedia/endpoint.h>
#include <pj/assert.h>
#include <pj/string.h>

#include "internal/CodecFactory.h"
#include "internal/pcm_codec.h"

#include <gsm.h>

namespace {

constexpr unsigned kClockRate = 8000;
constexpr unsigned kPtime = 20;
constexpr unsigned kFrameSamples = kClockRate * kPtime / 1000;
constexpr unsigned kFrameBytes = 33;
constexpr unsigned kBitrate = 13200;

struct GsmCodec {
    pjsub_pcm_codec pcm;        // first: shared VAD/PLC state, &pcm.base is the codec
    gsm encoder;
    gsm decoder;
};

GsmCodec *Priv(pjmedia_codec *codec)
{
    return reinterpret_cast<GsmCodec*>(codec);
}

bool IsGsm(const pjmedia_codec_info *info)
{
    return info->type == PJMEDIA_TYPE_AUDIO && info->clock_rate == kClockRate && info->channel_cnt == 1 &&
           pj_stricmp2(&info->encoding_name, "GSM") == 0;
}

void Release(GsmCodec *priv)
{
    if (priv->encoder)
        gsm_destroy(priv->encoder);
    if (priv->decoder)
        gsm_destroy(priv->decoder);
    priv->encoder = priv->decoder = nullptr;
}

pj_status_t CodecOpen(pjmedia_codec *codec, pjmedia_codec_param *param)
{
    pj_status_t status = pjsub_pcm_codec_open(codec, param);
    if (status != PJ_SUCCESS)
        return status;
    GsmCodec *priv = Priv(codec);
    Release(priv);
    priv->encoder = gsm_create();
    priv->decoder = gsm_create();
    if (!priv->encoder || !priv->decoder) {
        Release(priv);
        return PJMEDIA_CODEC_EFAILED;
    }
    return PJ_SUCCESS;
}

pj_status_t CodecClose(pjmedia_codec *codec)
{
    PJ_ASSERT_RETURN(codec, PJ_EINVAL);
    Release(Priv(codec));
    return PJ_SUCCESS;
}

pj_status_t CodecParse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                       unsigned *frame_cnt, pjmedia_frame frames[])
{
    PJ_ASSERT_RETURN(codec && frame_cnt && (frames || *frame_cnt == 0), PJ_EINVAL);
    // A trailing part shorter than a frame cannot be decoded: it is left out.
    pjsub_pcm_parse(pkt, pkt_size - pkt_size % kFrameBytes, ts, kFrameBytes, kFrameSamples, frame_cnt, frames);
    return PJ_SUCCESS;
}

pj_status_t CodecEncode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    GsmCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->encoder, PJ_EINVALIDOP);
    if (input->type == PJMEDIA_FRAME_TYPE_AUDIO && input->size % (kFrameSamples * 2) != 0)
        return PJMEDIA_CODEC_EPCMFRMINLEN;
    if (pjsub_pcm_codec_skip_encode(&priv->pcm, input, output))
        return PJ_SUCCESS;
    const pj_size_t frames = input->size / (kFrameSamples * 2);
    if (out_size < frames * kFrameBytes)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    const pj_int16_t *pcm = static_cast<const pj_int16_t*>(input->buf);
    pj_uint8_t *out = static_cast<pj_uint8_t*>(output->buf);
    for (pj_size_t i = 0; i < frames; ++i) {
        // libgsm's signature lacks const; it does not write the input.
        gsm_encode(priv->encoder, const_cast<gsm_signal*>(pcm + i * kFrameSamples), out + i * kFrameBytes);
    }
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = frames * kFrameBytes;
    return PJ_SUCCESS;
}

pj_status_t CodecDecode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    GsmCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->decoder, PJ_EINVALIDOP);
    if (input->size < kFrameBytes)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    if (out_size < kFrameSamples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    pj_int16_t *pcm = static_cast<pj_int16_t*>(output->buf);
    if (gsm_decode(priv->decoder, static_cast<gsm_byte*>(input->buf), pcm) != 0)
        return PJMEDIA_CODEC_EBADBITSTREAM;
    pjsub_pcm_codec_decoded(&priv->pcm, input, kFrameSamples, output);
    return PJ_SUCCESS;
}

pjmedia_codec_op g_codecOp = {
    &pjsub_pcm_codec_init, &CodecOpen,   &CodecClose,  &pjsub_pcm_codec_modify,
    &CodecParse,           &CodecEncode, &CodecDecode, &pjsub_pcm_codec_recover,
};

pj_status_t TestAlloc(pjmedia_codec_factory *, const pjmedia_codec_info *info)
{
    return IsGsm(info) ? PJ_SUCCESS : PJMEDIA_CODEC_EUNSUP;
}

pj_status_t DefaultAttr(pjmedia_codec_factory *, const pjmedia_codec_info *info, pjmedia_codec_param *attr)
{
    if (!IsGsm(info))
        return PJMEDIA_CODEC_EUNSUP;
    pj_bzero(attr, sizeof(*attr));
    attr->info.clock_rate = kClockRate;
    attr->info.channel_cnt = 1;
    attr->info.avg_bps = kBitrate;
    attr->info.max_bps = kBitrate;
    attr->info.pcm_bits_per_sample = 16;
    attr->info.frm_ptime = kPtime;
    attr->info.pt = PJMEDIA_RTP_PT_GSM;
    attr->info.fmt_id = PJMEDIA_FORMAT_L16;
    attr->setting.frm_per_pkt = 1;
    attr->setting.vad = 1;
    attr->setting.plc = 1;
    return PJ_SUCCESS;
}

pj_status_t EnumInfo(pjmedia_codec_factory *, unsigned *count, pjmedia_codec_info codecs[])
{
    PJ_ASSERT_RETURN(count && (codecs || *count == 0), PJ_EINVAL);
    if (*count == 0)
        return PJ_SUCCESS;
    pj_bzero(&codecs[0], sizeof(codecs[0]));
    codecs[0].type = PJMEDIA_TYPE_AUDIO;
    codecs[0].pt = PJMEDIA_RTP_PT_GSM;
    codecs[0].encoding_name = pj_str(const_cast<char*>("GSM"));
    codecs[0].clock_rate = kClockRate;
    codecs[0].channel_cnt = 1;
    *count = 1;
    return PJ_SUCCESS;
}

pj_status_t AllocCodec(pjmedia_codec_factory *factory, const pjmedia_codec_info *info, pjmedia_codec **p_codec);
pj_status_t DeallocCodec(pjmedia_codec_factory *factory, pjmedia_codec *codec);
pj_status_t DestroyFactory();

pjmedia_codec_factory_op g_factoryOp = {
    &TestAlloc, &DefaultAttr, &EnumInfo, &AllocCodec, &DeallocCodec, &DestroyFactory,
};

pjsub::CodecFactory g_factory("gsm", &g_factoryOp);

pj_status_t AllocCodec(pjmedia_codec_factory *, const pjmedia_codec_info *info, pjmedia_codec **p_codec)
{
    PJ_ASSERT_RETURN(info && p_codec, PJ_EINVAL);
    if (!IsGsm(info))
        return PJMEDIA_CODEC_EUNSUP;
    pjmedia_codec *codec = g_factory.Take(sizeof(GsmCodec), &g_codecOp);
    if (!codec)
        return PJ_ENOMEM;
    pj_status_t status =
        pjsub_pcm_codec_prepare(&Priv(codec)->pcm, g_factory.Pool(), kClockRate, 1, kFrameSamples, 0);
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
    // A codec given back without close keeps no library state.
    Release(Priv(codec));
    g_factory.Give(codec);
    return PJ_SUCCESS;
}

pj_status_t DestroyFactory()
{
    return g_factory.Destroy();
}

} // namespace

extern "C" pj_status_t pjmedia_codec_gsm_init(pjmedia_endpt *endpt)
{
    return g_factory.Init(endpt);
}

extern "C" pj_status_t pjmedia_codec_gsm_deinit(void)
{
    return g_factory.Destroy();
}
