// Speex on libspeex: narrowband (8 kHz), wideband (16 kHz) and ultra-wideband (32 kHz), 20 ms
// frames, Speex's own VAD with discontinuous transmission, perceptual enhancement and
// concealment in the decoder.
#include <pjmedia-codec/speex.h>
#include <pjmedia/endpoint.h>
#include <pj/assert.h>
#include <pj/log.h>
#include <pj/string.h>

#include "internal/CodecFactory.h"
#include "internal/speex_frames.h"

#include <speex/speex.h>
#include <speex/speex_bits.h>

#include <mutex>

namespace {

constexpr unsigned kPtime = 20;
// Sized for the 32 kHz mode, which needs 640 samples.
constexpr unsigned kMaxFrameSamples = 32000 * kPtime / 1000;
constexpr int kMaxQuality = 10;
// Room a received frame may need beyond its bit rate: a bit offset, in-band signalling.
constexpr unsigned kRxFrameSlack = 17;

struct ModeParam {
    int modeId;
    unsigned layers;            // above narrowband
    unsigned pt;
    unsigned clockRate;
    unsigned optionOff;         // PJMEDIA_SPEEX_NO_* bit that leaves this mode out
    bool enabled;
    int quality;
    int complexity;
    // Filled in by Measure from a real encoder; init requires it to equal 20 ms of samples.
    unsigned frameSamples;
    pj_uint32_t bitrate;        // at the quality
    pj_uint32_t maxBitrate;     // at quality 10
};

// Written by init while the factory is not registered, read-only afterwards.
ModeParam g_modes[] = {
    {SPEEX_MODEID_NB, 0, PJMEDIA_RTP_PT_SPEEX_NB, 8000, PJMEDIA_SPEEX_NO_NB, false, 0, 0, 0, 0, 0},
    {SPEEX_MODEID_WB, 1, PJMEDIA_RTP_PT_SPEEX_WB, 16000, PJMEDIA_SPEEX_NO_WB, false, 0, 0, 0, 0, 0},
    {SPEEX_MODEID_UWB, 2, PJMEDIA_RTP_PT_SPEEX_UWB, 32000, PJMEDIA_SPEEX_NO_UWB, false, 0, 0, 0, 0, 0},
};
// Serializes init, which writes g_modes and g_codecs before registering the factory.
std::mutex g_initMutex;

// The enabled modes as the factory lists them, in the order of g_modes; written with g_modes.
pjsub::CodecDesc g_codecs[PJ_ARRAY_SIZE(g_modes)];

pjsub::CodecDesc Desc(const ModeParam& m)
{
    // Always mono; the payload type and rate come from the mode.
    return {m.pt, "speex", m.clockRate, 1};
}

// The mode of an entry of g_codecs (each made from one of g_modes).
const ModeParam& ModeOf(const pjsub::CodecDesc& d)
{
    const ModeParam *m = g_modes;
    // The search relies on d coming from g_codecs, whose rates all appear in g_modes.
    while (m->clockRate != d.clockRate)
        ++m;
    return *m;
}

// Frame size and bit rates of a mode, asked from an encoder.
bool Measure(ModeParam& m)
{
    // A throwaway encoder that is destroyed before returning.
    void *enc = speex_encoder_init(speex_lib_get_mode(m.modeId));
    if (!enc)
        return false;
    int value = m.quality;
    speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &value);
    value = 0;
    // The frame size is read after the quality is set. The bit rate is read twice: at the chosen
    // quality and at quality 10.
    speex_encoder_ctl(enc, SPEEX_GET_FRAME_SIZE, &value);
    m.frameSamples = (unsigned)value;
    speex_encoder_ctl(enc, SPEEX_GET_BITRATE, &value);
    m.bitrate = (pj_uint32_t)value;
    value = kMaxQuality;
    speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &value);
    speex_encoder_ctl(enc, SPEEX_GET_BITRATE, &value);
    m.maxBitrate = (pj_uint32_t)value;
    speex_encoder_destroy(enc);
    // Fails unless the frame is 20 ms long (320 samples at 16000 Hz) and the bit rate is positive.
    return m.frameSamples == m.clockRate * kPtime / 1000 && m.bitrate > 0;
}

struct SpeexCodec {
    pjmedia_codec base;         // first: the codec manager hands out &base
    const ModeParam *mode;
    void *encoder;
    void *decoder;
    // One bit buffer per codec; it is reset on every encode and holds all frames of one packet.
    SpeexBits encBits;
    bool encBitsInit;
    bool plcEnabled;
    pj_int16_t pcm[kMaxFrameSamples];   // the encoder may work on its input in place
};

SpeexCodec *Priv(pjmedia_codec *codec)
{
    return reinterpret_cast<SpeexCodec*>(codec);
}

// Can run any number of times, because the pointers and the flag are cleared after destroying.
void Release(SpeexCodec *priv)
{
    if (priv->encoder)
        speex_encoder_destroy(priv->encoder);
    if (priv->decoder)
        speex_decoder_destroy(priv->decoder);
    if (priv->encBitsInit)
        speex_bits_destroy(&priv->encBits);
    priv->encoder = nullptr;
    priv->decoder = nullptr;
    priv->encBitsInit = false;
}

void ApplySettings(SpeexCodec *priv, const pjmedia_codec_param *param)
{
    int vad = param->setting.vad ? 1 : 0;
    // DTX follows the VAD setting, so silent frames can go unsent.
    speex_encoder_ctl(priv->encoder, SPEEX_SET_VAD, &vad);
    speex_encoder_ctl(priv->encoder, SPEEX_SET_DTX, &vad);
    int enh = param->setting.penh ? 1 : 0;
    speex_decoder_ctl(priv->decoder, SPEEX_SET_ENH, &enh);
    priv->plcEnabled = param->setting.plc;
}

pj_status_t CodecInit(pjmedia_codec *, pj_pool_t *)
{
    return PJ_SUCCESS;
}

pj_status_t CodecOpen(pjmedia_codec *codec, pjmedia_codec_param *param)
{
    PJ_ASSERT_RETURN(codec && param, PJ_EINVAL);
    SpeexCodec *priv = Priv(codec);
    const ModeParam *m = priv->mode;
    if (!m || param->info.clock_rate != m->clockRate || param->info.channel_cnt != 1)
        return PJMEDIA_CODEC_EUNSUP;

    // Any encoder or decoder left from an earlier open is destroyed before new ones are made.
    Release(priv);
    priv->encoder = speex_encoder_init(speex_lib_get_mode(m->modeId));
    priv->decoder = speex_decoder_init(speex_lib_get_mode(m->modeId));
    if (!priv->encoder || !priv->decoder) {
        // A half-made pair is torn down so that modify, encode and decode see the codec as not
        // open.
        Release(priv);
        return PJMEDIA_CODEC_EFAILED;
    }
    speex_bits_init(&priv->encBits);
    priv->encBitsInit = true;

    int value = m->quality;
    speex_encoder_ctl(priv->encoder, SPEEX_SET_QUALITY, &value);
    value = m->complexity;
    speex_encoder_ctl(priv->encoder, SPEEX_SET_COMPLEXITY, &value);
    value = (int)m->clockRate;
    speex_encoder_ctl(priv->encoder, SPEEX_SET_SAMPLING_RATE, &value);
    // The same sampling rate is set on both encoder and decoder.
    speex_decoder_ctl(priv->decoder, SPEEX_SET_SAMPLING_RATE, &value);
    ApplySettings(priv, param);
    // Only the opened codec tells how large a received frame may be; the defaults leave it to
    // the bit rate, which in-band signalling and bit offsets exceed.
    param->info.max_rx_frame_size = (m->maxBitrate * kPtime / 1000 + 7) / 8 + kRxFrameSlack;
    return PJ_SUCCESS;
}

pj_status_t CodecClose(pjmedia_codec *codec)
{
    PJ_ASSERT_RETURN(codec, PJ_EINVAL);
    Release(Priv(codec));
    return PJ_SUCCESS;
}

pj_status_t CodecModify(pjmedia_codec *codec, const pjmedia_codec_param *param)
{
    PJ_ASSERT_RETURN(codec && param, PJ_EINVAL);
    SpeexCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->encoder && priv->decoder, PJ_EINVALIDOP);
    ApplySettings(priv, param);
    return PJ_SUCCESS;
}

pj_status_t CodecParse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                       unsigned *frame_cnt, pjmedia_frame frames[])
{
    PJ_ASSERT_RETURN(codec && frame_cnt && (frames || *frame_cnt == 0), PJ_EINVAL);
    const ModeParam *m = Priv(codec)->mode;
    PJ_ASSERT_RETURN(m, PJ_EINVALIDOP);
    // pjsub::SpeexSplitFrames finds the frame boundaries from the number of layers above
    // narrowband and the frame size. Decode then reads a bit offset from each frame's bit_info.
    return pjsub::SpeexSplitFrames(pkt, pkt_size, m->layers, ts, m->frameSamples, frame_cnt, frames);
}

void NoOutput(const pjmedia_frame *input, pjmedia_frame *output)
{
    output->type = PJMEDIA_FRAME_TYPE_NONE;
    output->size = 0;
    output->timestamp = input->timestamp;
    output->bit_info = 0;
}

pj_status_t CodecEncode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    SpeexCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->encoder, PJ_EINVALIDOP);
    const unsigned frameSamples = priv->mode->frameSamples;
    if (input->type != PJMEDIA_FRAME_TYPE_AUDIO || input->size == 0) {
        NoOutput(input, output);
        return PJ_SUCCESS;
    }
    // Input must be a whole number of frames of the measured size.
    if (input->size % (frameSamples * 2) != 0)
        return PJMEDIA_CODEC_EPCMFRMINLEN;

    speex_bits_reset(&priv->encBits);
    const pj_int16_t *pcm = static_cast<const pj_int16_t*>(input->buf);
    int transmit = 0;
    // All frames of the input go into one bit buffer, so a 40 ms input at 8000 Hz (640 bytes)
    // becomes two frames in one packet.
    for (pj_size_t at = 0; at < input->size / 2; at += frameSamples) {
        pj_memcpy(priv->pcm, pcm + at, frameSamples * 2);
        // speex_encode_int returns 0 for a frame that DTX chose not to send, so the sum is 0 only
        // when no frame is sent.
        transmit += speex_encode_int(priv->encoder, priv->pcm, &priv->encBits);
    }
    // Discontinuous transmission: Speex's VAD found nothing worth sending.
    if (transmit == 0) {
        NoOutput(input, output);
        return PJ_SUCCESS;
    }
    // Checked before writing, so a short buffer produces an error instead of a truncated packet.
    if ((unsigned)speex_bits_nbytes(&priv->encBits) > out_size)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    output->size = (pj_size_t)speex_bits_write(&priv->encBits, static_cast<char*>(output->buf), (int)out_size);
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->timestamp = input->timestamp;
    output->bit_info = 0;
    return PJ_SUCCESS;
}

pj_status_t CodecDecode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    SpeexCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->decoder, PJ_EINVALIDOP);
    const unsigned frameSamples = priv->mode->frameSamples;
    if (out_size < frameSamples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    // bit_info is a bit offset within the first byte, so it ranges from 0 to 7.
    if (input->size == 0 || input->size > 0x7FFFFFF || input->bit_info > 7)
        return PJMEDIA_CODEC_EFRMINLEN;

    SpeexBits bits;
    speex_bits_set_bit_buffer(&bits, input->buf, (int)input->size);
    speex_bits_advance(&bits, (int)input->bit_info);
    // Decodes one frame starting at that bit. A nonzero return from Speex means the end of the
    // stream or a corrupt frame.
    if (speex_decode_int(priv->decoder, &bits, static_cast<spx_int16_t*>(output->buf)) != 0)
        return PJMEDIA_CODEC_EBADBITSTREAM;
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = frameSamples * 2;
    output->timestamp = input->timestamp;
    output->bit_info = 0;
    return PJ_SUCCESS;
}

pj_status_t CodecRecover(pjmedia_codec *codec, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && output, PJ_EINVAL);
    SpeexCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->decoder, PJ_EINVALIDOP);
    if (!priv->plcEnabled)
        return PJ_EINVALIDOP;
    const unsigned frameSamples = priv->mode->frameSamples;
    if (out_size < frameSamples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    // No bits: the decoder conceals one frame.
    speex_decode_int(priv->decoder, nullptr, static_cast<spx_int16_t*>(output->buf));
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = frameSamples * 2;
    return PJ_SUCCESS;
}

pjmedia_codec_op g_codecOp = {
    &CodecInit, &CodecOpen, &CodecClose, &CodecModify, &CodecParse, &CodecEncode, &CodecDecode, &CodecRecover,
};

const pjsub::CodecFactoryDesc kFactoryDesc = {
    g_codecs, 0, sizeof(SpeexCodec), &g_codecOp,
    [](pjmedia_codec_param *attr, const pjsub::CodecDesc& d, const pjmedia_codec_info *) {
        const ModeParam& m = ModeOf(d);
        // The default bit rate is the one at the chosen quality, and max_bps is the one at quality
        // 10.
        pjsub::DefaultParam(attr, d, m.bitrate, kPtime, 1);
        attr->info.max_bps = m.maxBitrate;
        // Comfort noise and perceptual enhancement are on by default.
        attr->setting.cng = 1;
        attr->setting.penh = 1;
    },
    [](pjmedia_codec *codec, pj_pool_t *, const pjsub::CodecDesc& d) -> pj_status_t {
        // mode points into the static g_modes table.
        Priv(codec)->mode = &ModeOf(d);
        return PJ_SUCCESS;
    },
};

pjsub::CodecFactory g_factory("speex", kFactoryDesc, &pjsub::DestroyFactoryOp<g_factory>);

} // namespace

extern "C" pj_status_t pjmedia_codec_speex_init(pjmedia_endpt *endpt, unsigned options, int quality, int complexity)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    // A negative quality or complexity selects the defaults.
    if (quality < 0)
        quality = PJMEDIA_CODEC_SPEEX_DEFAULT_QUALITY;
    if (complexity < 0)
        complexity = PJMEDIA_CODEC_SPEEX_DEFAULT_COMPLEXITY;
    // Quality must be 0 to 10 and complexity 1 to 10.
    PJ_ASSERT_RETURN(quality <= kMaxQuality && complexity >= 1 && complexity <= 10, PJ_EINVAL);

    std::lock_guard<std::mutex> lock(g_initMutex);
    // A second init within the same endpoint life changes nothing.
    if (g_factory.Registered())
        return PJ_SUCCESS;
    for (ModeParam& m : g_modes) {
        // A set PJMEDIA_SPEEX_NO_* bit leaves that mode out, and disabled modes are not measured.
        m.enabled = (options & m.optionOff) == 0;
        m.quality = quality;
        m.complexity = complexity;
        // Ultra-wideband below quality 5 is known to misbehave; it gets 5.
        if (m.modeId == SPEEX_MODEID_UWB && quality <= 4) {
            PJ_LOG(5, ("speex", "Adjusting quality to 5 for uwb"));
            m.quality = 5;
        }
        // A failed measurement returns before the factory is registered.
        if (m.enabled && !Measure(m))
            return PJMEDIA_CODEC_EFAILED;
    }
    unsigned count = 0;
    // g_codecs lists the enabled modes in g_modes order; if every mode is off, the count is 0.
    for (const ModeParam& m : g_modes) {
        if (m.enabled)
            g_codecs[count++] = Desc(m);
    }
    g_factory.SetCodecs(g_codecs, count);
    return g_factory.Init(endpt);
}

extern "C" pj_status_t pjmedia_codec_speex_deinit(void)
{
    return g_factory.Destroy();
}

extern "C" pj_status_t pjmedia_codec_speex_init_default(pjmedia_endpt *endpt)
{
    // Options 0 with quality and complexity -1 means every mode is enabled with default settings.
    return pjmedia_codec_speex_init(endpt, 0, -1, -1);
}
