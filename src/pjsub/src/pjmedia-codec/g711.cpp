/*
 * G.711 μ-law (PCMU) and A-law (PCMA) at 8 kHz mono in 10 ms frames, one byte per sample. Both are
 * built on the shared PCM codec state for VAD and PLC. A single factory serves both, and the
 * payload type stored at preparation picks the companding table for encode and decode.
 */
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
// 8000 × 10 / 1000 = 80 samples.
constexpr unsigned kSamplesPerFrame = kClockRate * kFramePtime / 1000;   // also bytes per frame

struct G711Codec {
    pjsub_pcm_codec pcm;        // first: shared state, &pcm.base is the codec
    unsigned pt;                // PCMU or PCMA
};

// Valid because pcm, whose base is the pjmedia_codec, is the struct's first member.
G711Codec *Priv(pjmedia_codec *codec)
{
    return reinterpret_cast<G711Codec*>(codec);
}

const pjsub::CodecDesc kCodecs[] = {
    {PJMEDIA_RTP_PT_PCMU, "PCMU", kClockRate, 1},
    {PJMEDIA_RTP_PT_PCMA, "PCMA", kClockRate, 1},
};

// PCMU or PCMA for a descriptor, NULL for no G.711. The name decides when present, else the PT.
const pjsub::CodecDesc *Find(const pjmedia_codec_info *info)
{
    if (info->encoding_name.slen > 0)
        return pjsub::FindCodec(kCodecs, info);
    // With no name, only audio at 8 kHz mono is matched, by payload type.
    if (info->type != PJMEDIA_TYPE_AUDIO || info->clock_rate != kClockRate || info->channel_cnt != 1)
        return nullptr;
    for (const pjsub::CodecDesc& d : kCodecs) {
        if (d.pt == info->pt)
            return &d;
    }
    return nullptr;
}

pj_status_t CodecEncode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    G711Codec *priv = Priv(codec);
    // Input bytes halve into samples, and each sample becomes one output byte. Example: 160 PCM
    // bytes are 80 samples and produce 80 bytes.
    pj_size_t samples = input->size / 2;
    // When the shared PCM state handles this frame itself, no companding is done here.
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
    // Each input byte decodes to a 2-byte sample. The input size is not tied to a frame length, so
    // any number of bytes decodes.
    if (out_size < input->size * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    const pj_uint8_t *in = static_cast<const pj_uint8_t*>(input->buf);
    pj_int16_t *pcm = static_cast<pj_int16_t*>(output->buf);
    if (priv->pt == PJMEDIA_RTP_PT_PCMU)
        pjmedia_ulaw_decode(pcm, in, input->size);
    else
        pjmedia_alaw_decode(pcm, in, input->size);
    // The input size is passed as the sample count because G.711 maps one byte to one sample.
    pjsub_pcm_codec_decoded(&priv->pcm, input, input->size, output);
    return PJ_SUCCESS;
}

// Only encode and decode are G.711-specific; everything else is the shared PCM implementation.
pjmedia_codec_op g_codecOp = {
    &pjsub_pcm_codec_init,  &pjsub_pcm_codec_open, &pjsub_pcm_codec_close, &pjsub_pcm_codec_modify,
    &pjsub_pcm_codec_parse, &CodecEncode,          &CodecDecode,           &pjsub_pcm_codec_recover,
};

const pjsub::CodecFactoryDesc kFactoryDesc = {
    kCodecs, PJ_ARRAY_SIZE(kCodecs), sizeof(G711Codec), &g_codecOp,
    [](pjmedia_codec_param *attr, const pjsub::CodecDesc& d, const pjmedia_codec_info *info) {
        // 64 kbit/s, 10 ms frames, two frames per packet. The payload type is copied from the
        // request, because a lookup by name ignores it.
        pjsub::DefaultParam(attr, d, 64000, kFramePtime, 2);
        attr->info.pt = (pj_uint8_t)info->pt;
    },
    [](pjmedia_codec *codec, pj_pool_t *pool, const pjsub::CodecDesc& d) {
        // pt must be set on every preparation, since a recycled object may hold the other law.
        Priv(codec)->pt = d.pt;
        return pjsub_pcm_codec_prepare(&Priv(codec)->pcm, pool, kClockRate, 1, kSamplesPerFrame, 1);
    },
    &Find,
};

pjsub::CodecFactory g_factory("g711", kFactoryDesc, &pjsub::DestroyFactoryOp<g_factory>);

} // namespace

extern "C" pj_status_t pjmedia_codec_g711_init(pjmedia_endpt *endpt)
{
    return g_factory.Init(endpt);
}

extern "C" pj_status_t pjmedia_codec_g711_deinit(void)
{
    return g_factory.Destroy();
}
