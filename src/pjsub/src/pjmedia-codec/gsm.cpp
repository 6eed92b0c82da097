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
// 8000 × 20 / 1000 = 160 samples.
constexpr unsigned kFrameSamples = kClockRate * kPtime / 1000;
constexpr unsigned kFrameBytes = 33;
// 33 bytes every 20 ms = 13200 bit/s.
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

const pjsub::CodecDesc kCodec = {PJMEDIA_RTP_PT_GSM, "GSM", kClockRate, 1};

// Destroys each handle that exists and nulls both, so repeated calls do nothing.
void Release(GsmCodec *priv)
{
    if (priv->encoder)
        gsm_destroy(priv->encoder);
    if (priv->decoder)
        gsm_destroy(priv->decoder);
    priv->encoder = priv->decoder = nullptr;
}

// Runs the generic open first, then replaces any handles left from an earlier open with fresh
// ones. One failed creation leaves neither.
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
    // Audio input must be whole 320-byte frames. Other frame types go on to the skip check
    // unmeasured.
    if (input->type == PJMEDIA_FRAME_TYPE_AUDIO && input->size % (kFrameSamples * 2) != 0)
        return PJMEDIA_CODEC_EPCMFRMINLEN;
    if (pjsub_pcm_codec_skip_encode(&priv->pcm, input, output))
        return PJ_SUCCESS;
    // Example: 640 input bytes are two frames and need 66 output bytes.
    const pj_size_t frames = input->size / (kFrameSamples * 2);
    if (out_size < frames * kFrameBytes)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    const pj_int16_t *pcm = static_cast<const pj_int16_t*>(input->buf);
    pj_uint8_t *out = static_cast<pj_uint8_t*>(output->buf);
    // Each 160-sample block encodes on its own into the next 33-byte slot.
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
    // Only the first 33 bytes decode into one 160-sample frame; anything past them is ignored. A
    // nonzero result from gsm_decode marks a bad frame.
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

const pjsub::CodecFactoryDesc kFactoryDesc = {
    &kCodec, 1, sizeof(GsmCodec), &g_codecOp,
    [](pjmedia_codec_param *attr, const pjsub::CodecDesc& d, const pjmedia_codec_info *) {
        // One 20 ms frame per packet.
        pjsub::DefaultParam(attr, d, kBitrate, kPtime, 1);
    },
    [](pjmedia_codec *codec, pj_pool_t *pool, const pjsub::CodecDesc&) {
        return pjsub_pcm_codec_prepare(&Priv(codec)->pcm, pool, kClockRate, 1, kFrameSamples, 0);
    },
};

pjsub::CodecFactory g_factory("gsm", kFactoryDesc, &pjsub::DestroyFactoryOp<g_factory>);

} // namespace

extern "C" pj_status_t pjmedia_codec_gsm_init(pjmedia_endpt *endpt)
{
    return g_factory.Init(endpt);
}

extern "C" pj_status_t pjmedia_codec_gsm_deinit(void)
{
    return g_factory.Destroy();
}
