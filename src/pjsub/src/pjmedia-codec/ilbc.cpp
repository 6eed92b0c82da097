// iLBC (RFC 3951/3952) on WebRTC's fixed-point coder: 20 ms frames of 38 bytes or 30 ms frames
// of 50 bytes at 8 kHz, VAD by the silence detector, concealment by the coder itself.
#include <pjmedia-codec/ilbc.h>
#include <pjmedia/endpoint.h>
#include <pj/assert.h>
#include <pj/log.h>
#include <pj/string.h>

#include "internal/CodecFactory.h"
#include "internal/pcm_codec.h"

#include <modules/audio_coding/codecs/ilbc/ilbc.h>

#include <atomic>

namespace {

constexpr unsigned kClockRate = 8000;
constexpr unsigned kModeDefault = 30;      // RFC 3952: no "mode" parameter means 30

// Per-mode packet time, frame size in bytes, bitrate, and the fmtp text that announces the mode.
struct ModeInfo {
    unsigned ptime;
    unsigned frameBytes;
    unsigned bitrate;
    const char *text;
};

// 20 ms: 160 samples to 38 bytes. 30 ms: 240 samples to 50 bytes.
constexpr ModeInfo kMode20 = {20, 38, 15200, "20"};
constexpr ModeInfo kMode30 = {30, 50, 13333, "30"};

// Returns null for any other mode, so callers check before dereferencing.
const ModeInfo *Mode(unsigned mode)
{
    return mode == 20 ? &kMode20 : mode == 30 ? &kMode30 : nullptr;
}

// The mode offered by default (set by init).
std::atomic<unsigned> g_factoryMode{kModeDefault};

struct IlbcCodec {
    pjsub_pcm_codec pcm;        // first: shared VAD state, &pcm.base is the codec
    IlbcEncoderInstance *encoder;
    IlbcDecoderInstance *decoder;
    const ModeInfo *mode;       // both directions use one mode
    // Taken from param->setting.plc at open and modify. CodecRecover refuses to conceal while it
    // is false.
    bool plcEnabled;
};

IlbcCodec *Priv(pjmedia_codec *codec)
{
    return reinterpret_cast<IlbcCodec*>(codec);
}

const pjsub::CodecDesc kCodec = {PJMEDIA_RTP_PT_ILBC, "iLBC", kClockRate, 1};

// 20 ms gives 160 samples and 30 ms gives 240.
unsigned SamplesPerFrame(const ModeInfo *mode)
{
    return kClockRate * mode->ptime / 1000;
}

// The "mode" of an fmtp, 0 when absent.
unsigned FmtpMode(const pjmedia_codec_fmtp& fmtp)
{
    // The first "mode" entry matches case-insensitively. A non-numeric value parses to 0 and is
    // then taken as absent.
    for (unsigned i = 0; i < fmtp.cnt; ++i) {
        if (pj_stricmp2(&fmtp.param[i].name, "mode") == 0)
            return (unsigned)pj_strtoul(&fmtp.param[i].val);
    }
    return 0;
}

void Release(IlbcCodec *priv)
{
    if (priv->encoder)
        WebRtcIlbcfix_EncoderFree(priv->encoder);
    if (priv->decoder)
        WebRtcIlbcfix_DecoderFree(priv->decoder);
    priv->encoder = nullptr;
    priv->decoder = nullptr;
}

// Picks the mode from the two fmtps. An absent mode means 30, and an unknown one, say 25, fails
// with EINMODE before any coder state is touched.
pj_status_t CodecOpen(pjmedia_codec *codec, pjmedia_codec_param *param)
{
    pj_status_t status = pjsub_pcm_codec_open(codec, param);
    if (status != PJ_SUCCESS)
        return status;
    IlbcCodec *priv = Priv(codec);

    unsigned decMode = FmtpMode(param->setting.dec_fmtp);
    unsigned encMode = FmtpMode(param->setting.enc_fmtp);
    if (decMode == 0)
        decMode = kModeDefault;
    if (encMode == 0)
        encMode = kModeDefault;
    if (!Mode(decMode) || !Mode(encMode))
        return PJMEDIA_CODEC_EINMODE;
    // Both ends of a session must use one mode (RFC 3952); when the offers differ, 30 is the one
    // every iLBC implementation takes.
    if (decMode != encMode) {
        decMode = encMode = 30;
        PJ_LOG(4, ("ilbc", "Normalized iLBC encoder and decoder modes to %u", decMode));
    }
    // The mode is set before the coders are created. Parse checks only mode, while encode and
    // decode also need their instance.
    priv->mode = Mode(decMode);

    Release(priv);
    // Both instances are created and initialised with the one chosen mode. Any failure releases
    // both.
    if (WebRtcIlbcfix_EncoderCreate(&priv->encoder) != 0 || WebRtcIlbcfix_DecoderCreate(&priv->decoder) != 0 ||
        WebRtcIlbcfix_EncoderInit(priv->encoder, (int16_t)decMode) != 0 ||
        WebRtcIlbcfix_DecoderInit(priv->decoder, (int16_t)decMode) != 0) {
        Release(priv);
        return PJMEDIA_CODEC_EFAILED;
    }
    priv->plcEnabled = param->setting.plc;

    // The caller learns the negotiated packet time and rate.
    param->info.frm_ptime = (pj_uint16_t)priv->mode->ptime;
    param->info.avg_bps = priv->mode->bitrate;
    param->info.max_bps = priv->mode->bitrate;
    return PJ_SUCCESS;
}

pj_status_t CodecClose(pjmedia_codec *codec)
{
    PJ_ASSERT_RETURN(codec, PJ_EINVAL);
    Release(Priv(codec));
    return PJ_SUCCESS;
}

// Only the PLC switch can change here. The mode stays as chosen at open.
pj_status_t CodecModify(pjmedia_codec *codec, const pjmedia_codec_param *param)
{
    pj_status_t status = pjsub_pcm_codec_modify(codec, param);
    if (status == PJ_SUCCESS)
        Priv(codec)->plcEnabled = param->setting.plc;
    return status;
}

pj_status_t CodecParse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                       unsigned *frame_cnt, pjmedia_frame frames[])
{
    PJ_ASSERT_RETURN(codec && frame_cnt && (frames || *frame_cnt == 0), PJ_EINVAL);
    IlbcCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->mode, PJ_EINVALIDOP);
    const unsigned bytes = priv->mode->frameBytes;
    // Example in 30 ms mode: a 105-byte packet is cut to 100 bytes, giving two 50-byte frames of
    // 240 samples each.
    pjsub_pcm_parse(pkt, pkt_size - pkt_size % bytes, ts, bytes, SamplesPerFrame(priv->mode), frame_cnt, frames);
    return PJ_SUCCESS;
}

pj_status_t CodecEncode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    IlbcCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->encoder && priv->mode, PJ_EINVALIDOP);
    const unsigned frameSamples = SamplesPerFrame(priv->mode);
    // Audio input must be whole frames: 320 bytes in 20 ms mode, 480 bytes in 30 ms mode.
    if (input->type == PJMEDIA_FRAME_TYPE_AUDIO && input->size % (frameSamples * 2) != 0)
        return PJMEDIA_CODEC_EPCMFRMINLEN;
    if (pjsub_pcm_codec_skip_encode(&priv->pcm, input, output))
        return PJ_SUCCESS;
    const pj_size_t samples = input->size / 2;
    // Example in 30 ms mode: 480 samples are two frames and need 100 output bytes.
    if (out_size < samples / frameSamples * priv->mode->frameBytes)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    int bytes = WebRtcIlbcfix_Encode(priv->encoder, static_cast<const int16_t*>(input->buf), samples,
                                     static_cast<uint8_t*>(output->buf));
    if (bytes < 0)
        return PJMEDIA_CODEC_EFAILED;
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = (pj_size_t)bytes;
    return PJ_SUCCESS;
}

pj_status_t CodecDecode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    IlbcCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->decoder && priv->mode, PJ_EINVALIDOP);
    // Exactly one frame per call, as CodecParse splits packets.
    if (input->size != priv->mode->frameBytes)
        return PJMEDIA_CODEC_EFRMINLEN;
    const unsigned frameSamples = SamplesPerFrame(priv->mode);
    if (out_size < frameSamples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    int16_t speechType = 0;
    int samples = WebRtcIlbcfix_Decode(priv->decoder, static_cast<const uint8_t*>(input->buf), input->size,
                                       static_cast<int16_t*>(output->buf), &speechType);
    if (samples != (int)frameSamples)
        return PJMEDIA_CODEC_EBADBITSTREAM;
    // Fills the output fields directly rather than through pjsub_pcm_codec_decoded, because
    // concealment here belongs to the coder and not to the generic PLC.
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = frameSamples * 2;
    output->timestamp = input->timestamp;
    output->bit_info = 0;
    return PJ_SUCCESS;
}

// The iLBC decoder synthesizes one frame of concealment from its own state. It is refused while
// PLC is off.
pj_status_t CodecRecover(pjmedia_codec *codec, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && output, PJ_EINVAL);
    IlbcCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->decoder && priv->mode, PJ_EINVALIDOP);
    if (!priv->plcEnabled)
        return PJ_EINVALIDOP;
    const unsigned frameSamples = SamplesPerFrame(priv->mode);
    if (out_size < frameSamples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    size_t samples = WebRtcIlbcfix_DecodePlc(priv->decoder, static_cast<int16_t*>(output->buf), 1);
    if (samples != frameSamples)
        return PJMEDIA_CODEC_EFAILED;
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = frameSamples * 2;
    return PJ_SUCCESS;
}

pjmedia_codec_op g_codecOp = {
    &pjsub_pcm_codec_init, &CodecOpen,   &CodecClose,  &CodecModify,
    &CodecParse,           &CodecEncode, &CodecDecode, &CodecRecover,
};

const pjsub::CodecFactoryDesc kFactoryDesc = {
    &kCodec, 1, sizeof(IlbcCodec), &g_codecOp,
    [](pjmedia_codec_param *attr, const pjsub::CodecDesc& d, const pjmedia_codec_info *) {
        // init accepts only 20 or 30, so Mode never returns null here.
        const ModeInfo *mode = Mode(g_factoryMode.load());
        pjsub::DefaultParam(attr, d, mode->bitrate, mode->ptime, 1);
        // Either mode may be negotiated, so the peak is the faster one's, whatever ours is.
        attr->info.max_bps = kMode20.bitrate;
        attr->setting.penh = 1;
        // Our preferred mode, announced in the local SDP's fmtp.
        attr->setting.dec_fmtp.cnt = 1;
        attr->setting.dec_fmtp.param[0].name = pj_str(const_cast<char*>("mode"));
        attr->setting.dec_fmtp.param[0].val = pj_str(const_cast<char*>(mode->text));
    },
    [](pjmedia_codec *codec, pj_pool_t *pool, const pjsub::CodecDesc&) {
        // mode stays null until open, so parse, encode, decode and recover fail their asserts on a
        // codec that is not open. The PCM state is sized for 30 ms frames whatever the mode.
        Priv(codec)->mode = nullptr;
        return pjsub_pcm_codec_prepare(&Priv(codec)->pcm, pool, kClockRate, 1, SamplesPerFrame(&kMode30), 0);
    },
};

pjsub::CodecFactory g_factory("ilbc", kFactoryDesc, &pjsub::DestroyFactoryOp<g_factory>);

} // namespace

// Checks the mode before anything is stored. After deinit, a new init can set a different mode.
extern "C" pj_status_t pjmedia_codec_ilbc_init(pjmedia_endpt *endpt, int mode)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    PJ_ASSERT_RETURN(mode == 20 || mode == 30, PJ_EINVAL);
    // A second init within the same endpoint life changes nothing, the mode included.
    if (!g_factory.Registered())
        g_factoryMode.store((unsigned)mode);
    return g_factory.Init(endpt);
}

extern "C" pj_status_t pjmedia_codec_ilbc_deinit(void)
{
    return g_factory.Destroy();
}
