// G.722 at 64 kbit/s on spandsp: 16 kHz audio in 10 ms frames (160 samples <-> 80 bytes), two
// frames per packet by default, VAD by the silence detector, concealment by the generic PLC.
// The RTP clock of G.722 is 8 kHz (RFC 3551); the stream takes care of that.
#include <pjmedia-codec/g722.h>
#include <pjmedia/endpoint.h>
#include <pj/assert.h>
#include <pj/string.h>

#include "internal/CodecFactory.h"
#include "internal/pcm_codec.h"

#include <stdint.h>
#include <spandsp/telephony.h>
#include <spandsp/g722.h>

namespace {

constexpr unsigned kClockRate = 16000;
constexpr unsigned kPtime = 10;
// 16000 × 10 / 1000 = 160 samples.
constexpr unsigned kFrameSamples = kClockRate * kPtime / 1000;
constexpr unsigned kBitrate = 64000;
// 64000 / 8 × 10 / 1000 = 80 bytes.
constexpr unsigned kFrameBytes = kBitrate / 8 * kPtime / 1000;

struct G722Codec {
    pjsub_pcm_codec pcm;        // first: shared VAD/PLC state, &pcm.base is the codec
    g722_encode_state_t *encoder;
    g722_decode_state_t *decoder;
};

G722Codec *Priv(pjmedia_codec *codec)
{
    return reinterpret_cast<G722Codec*>(codec);
}

// The codec manager's descriptor says 16 kHz; an SDP's rtpmap says 8000, which the stream
// information turns into 16000 for payload type 9.
const pjsub::CodecDesc kCodec = {PJMEDIA_RTP_PT_G722, "G722", kClockRate, 1};

// Frees whichever state exists and nulls both, so later calls, such as close followed by dealloc,
// do nothing.
void Release(G722Codec *priv)
{
    if (priv->encoder)
        g722_encode_free(priv->encoder);
    if (priv->decoder)
        g722_decode_free(priv->decoder);
    priv->encoder = nullptr;
    priv->decoder = nullptr;
}

// Runs the generic open first. Any old encoder and decoder are released before new ones are made,
// so reopening replaces them.
pj_status_t CodecOpen(pjmedia_codec *codec, pjmedia_codec_param *param)
{
    pj_status_t status = pjsub_pcm_codec_open(codec, param);
    if (status != PJ_SUCCESS)
        return status;
    G722Codec *priv = Priv(codec);
    Release(priv);
    priv->encoder = g722_encode_init(nullptr, (int)kBitrate, 0);
    priv->decoder = g722_decode_init(nullptr, (int)kBitrate, 0);
    // If either creation fails, both are freed, leaving the codec with none.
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
    // The packet size is rounded down to whole 80-byte frames. Example: 170 bytes become 160,
    // which is two frames of 160 samples each, and 10 bytes are dropped.
    pjsub_pcm_parse(pkt, pkt_size - pkt_size % kFrameBytes, ts, kFrameBytes, kFrameSamples, frame_cnt, frames);
    return PJ_SUCCESS;
}

pj_status_t CodecEncode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    G722Codec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->encoder, PJ_EINVALIDOP);
    // Audio input must be whole 320-byte frames. Other frame types go on to the skip check
    // unmeasured.
    if (input->type == PJMEDIA_FRAME_TYPE_AUDIO && input->size % (kFrameSamples * 2) != 0)
        return PJMEDIA_CODEC_EPCMFRMINLEN;
    if (pjsub_pcm_codec_skip_encode(&priv->pcm, input, output))
        return PJ_SUCCESS;
    const pj_size_t samples = input->size / 2;
    // At 64 kbit/s one byte encodes two samples. Example: 320 samples (640 input bytes) need 160
    // output bytes.
    if (out_size < samples / 2)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    int bytes = g722_encode(priv->encoder, static_cast<uint8_t*>(output->buf),
                            static_cast<const int16_t*>(input->buf), (int)samples);
    if (bytes < 0)
        return PJMEDIA_CODEC_EFAILED;
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = (pj_size_t)bytes;
    return PJ_SUCCESS;
}

pj_status_t CodecDecode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    G722Codec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->decoder, PJ_EINVALIDOP);
    // Exactly one 80-byte frame per call, as CodecParse splits packets.
    if (input->size != kFrameBytes)
        return PJMEDIA_CODEC_EFRMINLEN;
    if (out_size < kFrameSamples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    int samples = g722_decode(priv->decoder, static_cast<int16_t*>(output->buf),
                              static_cast<const uint8_t*>(input->buf), (int)kFrameBytes);
    // Any count other than 160 samples is treated as failure.
    if (samples != (int)kFrameSamples)
        return PJMEDIA_CODEC_EFAILED;
    pjsub_pcm_codec_decoded(&priv->pcm, input, kFrameSamples, output);
    return PJ_SUCCESS;
}

pjmedia_codec_op g_codecOp = {
    &pjsub_pcm_codec_init, &CodecOpen,   &CodecClose,  &pjsub_pcm_codec_modify,
    &CodecParse,           &CodecEncode, &CodecDecode, &pjsub_pcm_codec_recover,
};

const pjsub::CodecFactoryDesc kFactoryDesc = {
    &kCodec, 1, sizeof(G722Codec), &g_codecOp,
    [](pjmedia_codec_param *attr, const pjsub::CodecDesc& d, const pjmedia_codec_info *) {
        // Two 10 ms frames per packet give 20 ms packets by default.
        pjsub::DefaultParam(attr, d, kBitrate, kPtime, 2);
    },
    [](pjmedia_codec *codec, pj_pool_t *pool, const pjsub::CodecDesc&) {
        return pjsub_pcm_codec_prepare(&Priv(codec)->pcm, pool, kClockRate, 1, kFrameSamples, 0);
    },
};

pjsub::CodecFactory g_factory("g722", kFactoryDesc, &pjsub::DestroyFactoryOp<g_factory>);

} // namespace

extern "C" pj_status_t pjmedia_codec_g722_init(pjmedia_endpt *endpt)
{
    return g_factory.Init(endpt);
}

extern "C" pj_status_t pjmedia_codec_g722_deinit(void)
{
    return g_factory.Destroy();
}
