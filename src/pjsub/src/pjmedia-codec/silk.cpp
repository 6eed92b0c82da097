// SILK over the engine's SILK codec: narrowband (8 kHz) and wideband (16 kHz), 20 ms frames, one
// to five frames per packet, in-band FEC as the remote asks, DTX by the VAD setting, the codec's
// own concealment.
#include <pjmedia-codec/silk.h>
#include <pjmedia/endpoint.h>
#include <pj/assert.h>
#include <pj/log.h>
#include <pj/pool.h>
#include <pj/string.h>

#include "internal/CodecFactory.h"

#include "SilkCodec/SilkCodec.h"

namespace {

// Every SILK frame is 20 ms, and a packet carries frames-per-packet times that.
constexpr unsigned kPtime = 20;
constexpr unsigned kMaxFrames = 5;
// Sized for the 24 kHz mode, the largest in kModes, which gives 480 samples per frame buffer.
constexpr unsigned kMaxFrameSamples = 24000 * kPtime / 1000;
// Passed to the encoder as its expected loss percentage on every open.
constexpr int32_t kExpectedLoss = 10;
constexpr int32_t kComplexity = 2;

// Describes one SILK mode: its payload type, clock rate, bit-rate ceiling and whether it is
// offered.
struct ModeParam {
    unsigned pt;
    unsigned clockRate;
    pj_uint32_t maxBitrate;
    bool enabled;
};

// pjmedia's table: the 12 and 24 kHz modes are off.
const ModeParam kModes[] = {
    {PJMEDIA_RTP_PT_SILK_NB, 8000, 22000, true},
    {PJMEDIA_RTP_PT_SILK_MB, 12000, 28000, false},
    {PJMEDIA_RTP_PT_SILK_WB, 16000, 36000, true},
    {PJMEDIA_RTP_PT_SILK_SWB, 24000, 46000, false},
};

// Only the enabled rows of kModes are listed to the factory.
const pjsub::CodecDesc kCodecs[] = {
    {PJMEDIA_RTP_PT_SILK_NB, "SILK", 8000, 1},
    {PJMEDIA_RTP_PT_SILK_WB, "SILK", 16000, 1},
};

// Returns the first mode whose rate is at least clockRate. For example, 16000 matches the wideband
// row, 10000 matches the 12 kHz row, and anything above 24000 falls through to the last row.
const ModeParam& ModeOf(unsigned clockRate)
{
    for (const ModeParam& m : kModes) {
        if (clockRate <= m.clockRate)
            return m;
    }
    return kModes[PJ_ARRAY_SIZE(kModes) - 1];
}

// Holds the per-codec state. The encoder and decoder states live in the pool and are reused across
// opens while their size stays the same.
struct SilkCodec {
    pjmedia_codec base;         // first: the codec manager hands out &base
    pj_pool_t *pool;
    const ModeParam *mode;
    void *encoder;
    void *decoder;
    pj_int32_t encoderSize;
    pj_int32_t decoderSize;
    SilkEncoderControl encCtl;
    SilkDecoderControl decCtl;
    bool open;
    bool plcEnabled;
    // Incremented once per parsed payload and masked to 29 bits, so it still fits in bit_info
    // after a shift left by 3.
    pj_uint32_t parseKey;
    // The frames of the payload decoded last, by its parse key.
    bool haveDecoded;
    pj_uint32_t decodedKey;
    unsigned decodedFrames;
    // Decoded PCM for up to five frames of a single payload; each row is sized for the largest
    // mode.
    pj_int16_t pcm[kMaxFrames][kMaxFrameSamples];
};

SilkCodec *Priv(pjmedia_codec *codec)
{
    return reinterpret_cast<SilkCodec*>(codec);
}

// 8000 Hz gives 160 samples and 16000 Hz gives 320.
unsigned FrameSamples(const SilkCodec *priv)
{
    return priv->mode->clockRate * kPtime / 1000;
}

// The value of an fmtp parameter, or `absent`.
bool FmtpValue(const pjmedia_codec_fmtp& fmtp, const char *name, unsigned long *value)
{
    // Names are compared case-insensitively and the first match wins. Its value is read as an
    // unsigned decimal.
    for (unsigned i = 0; i < fmtp.cnt && i < PJMEDIA_CODEC_MAX_FMTP_CNT; ++i) {
        if (pj_stricmp2(&fmtp.param[i].name, name) == 0) {
            *value = pj_strtoul(&fmtp.param[i].val);
            return true;
        }
    }
    return false;
}

// One state of `size` bytes from the codec's pool, kept for its next open.
void *State(SilkCodec *priv, void *current, pj_int32_t *have, pj_int32_t size)
{
    // A block of a different size is newly taken from the pool; the old block stays in the pool
    // until the pool is released.
    if (current && *have == size)
        return current;
    *have = size;
    return pj_pool_alloc(priv->pool, static_cast<pj_size_t>(size));
}

pj_status_t CodecInit(pjmedia_codec *, pj_pool_t *)
{
    return PJ_SUCCESS;
}

void ApplySettings(SilkCodec *priv, const pjmedia_codec_param *param)
{
    // Turning VAD on switches on the encoder's silence suppression.
    priv->encCtl.silenceSuppressionOn = param->setting.vad ? 1 : 0;
    priv->plcEnabled = param->setting.plc != 0;
}

pj_status_t CodecOpen(pjmedia_codec *codec, pjmedia_codec_param *param)
{
    PJ_ASSERT_RETURN(codec && param, PJ_EINVAL);
    SilkCodec *priv = Priv(codec);
    const ModeParam *m = priv->mode;
    if (!m || param->info.clock_rate != m->clockRate || param->info.channel_cnt != 1)
        return PJMEDIA_CODEC_EUNSUP;
    // Cleared first so that any failure below leaves the codec closed for parse, encode and
    // decode.
    priv->open = false;

    pj_int32_t size = 0;
    pj_int32_t err = SilkCodec_EncoderStateSize(&size);
    if (err != 0 || size <= 0) {
        PJ_LOG(1, ("silk", "Failed to get encoder state size (err=%d)", err));
        return PJMEDIA_CODEC_EFAILED;
    }
    priv->encoder = State(priv, priv->encoder, &priv->encoderSize, size);
    // A failed pool allocation yields NULL, which is treated as an init error.
    err = priv->encoder ? SilkCodec_EncoderInit(priv->encoder, &priv->encCtl) : -1;
    if (err != 0) {
        PJ_LOG(1, ("silk", "Failed to init encoder (err=%d)", err));
        return PJMEDIA_CODEC_EFAILED;
    }
    err = SilkCodec_DecoderStateSize(&size);
    if (err != 0 || size <= 0) {
        PJ_LOG(1, ("silk", "Failed to get decoder state size (err=%d)", err));
        return PJMEDIA_CODEC_EFAILED;
    }
    priv->decoder = State(priv, priv->decoder, &priv->decoderSize, size);
    err = priv->decoder ? SilkCodec_DecoderInit(priv->decoder) : -1;
    if (err != 0) {
        PJ_LOG(1, ("silk", "Failed to init decoder (err=%d)", err));
        return PJMEDIA_CODEC_EFAILED;
    }

    // frm_per_pkt 0 means one frame. More than five frames would not fit the pcm buffer that
    // decode fills.
    const unsigned framesPerPacket = param->setting.frm_per_pkt ? param->setting.frm_per_pkt : 1;
    if (framesPerPacket > kMaxFrames)
        return PJMEDIA_CODEC_EUNSUP;
    SilkEncoderControl& e = priv->encCtl;
    e.apiRateHz = static_cast<int32_t>(m->clockRate);
    e.maxCodingRateHz = static_cast<int32_t>(m->clockRate);
    // Example: at 16000 Hz with three frames, 320*3 = 960 samples per packet.
    e.packetSamples = static_cast<int32_t>(m->clockRate * kPtime / 1000 * framesPerPacket);
    e.targetBps = static_cast<int32_t>(m->maxBitrate);
    unsigned long value = 0;
    // The remote's maxaveragebitrate can only lower the target. With wideband's 36000, a value of
    // 24000 is used, while 40000 or 0 is ignored.
    if (FmtpValue(param->setting.enc_fmtp, "maxaveragebitrate", &value) && value > 0 && value < m->maxBitrate)
        e.targetBps = static_cast<int32_t>(value);
    e.expectedLossPercent = kExpectedLoss;
    e.complexityMode = kComplexity;
    // In-band FEC stays on unless the remote's useinbandfec is 0.
    e.redundancyOn = FmtpValue(param->setting.enc_fmtp, "useinbandfec", &value) ? (value != 0) : 1;
    ApplySettings(priv, param);
    // Decoder control starts from zero on every open.
    pj_bzero(&priv->decCtl, sizeof(priv->decCtl));
    priv->decCtl.apiRateHz = static_cast<int32_t>(m->clockRate);
    priv->decCtl.packetFrames = 1;
    // Discards PCM cached from an earlier session so that a matching key cannot serve it.
    priv->haveDecoded = false;
    priv->open = true;
    return PJ_SUCCESS;
}

pj_status_t CodecClose(pjmedia_codec *codec)
{
    PJ_ASSERT_RETURN(codec, PJ_EINVAL);
    Priv(codec)->open = false;
    return PJ_SUCCESS;
}

pj_status_t CodecModify(pjmedia_codec *codec, const pjmedia_codec_param *param)
{
    PJ_ASSERT_RETURN(codec && param, PJ_EINVAL);
    SilkCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->open, PJ_EINVALIDOP);
    ApplySettings(priv, param);
    return PJ_SUCCESS;
}

pj_status_t CodecParse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                       unsigned *frame_cnt, pjmedia_frame frames[])
{
    PJ_ASSERT_RETURN(codec && ts && frame_cnt && (frames || *frame_cnt == 0), PJ_EINVAL);
    SilkCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->open, PJ_EINVALIDOP);
    // The length must fit the int32 that the SILK calls take.
    if (!pkt || pkt_size == 0 || pkt_size > 0x7FFFFFFF)
        return PJMEDIA_CODEC_EFRMINLEN;
    SilkPayloadContents toc;
    SilkCodec_PayloadContents(static_cast<const uint8_t*>(pkt), static_cast<int32_t>(pkt_size), &toc);
    // A payload the table of contents cannot read (a sixth frame included) is refused whole.
    if (toc.damaged || toc.frameCount < 1 || toc.frameCount > static_cast<int32_t>(kMaxFrames))
        return PJMEDIA_CODEC_EBADBITSTREAM;
    const unsigned count = static_cast<unsigned>(toc.frameCount);
    // Every frame of the payload must fit in the caller's array; otherwise no frames are returned.
    if (count > *frame_cnt)
        return PJ_ETOOSMALL;
    // A key per payload (low 3 bits: the frame) lets decode tell a new payload from one in hand.
    priv->parseKey = (priv->parseKey + 1) & 0x1FFFFFFF;
    for (unsigned i = 0; i < count; ++i) {
        frames[i].type = PJMEDIA_FRAME_TYPE_AUDIO;
        // Every frame points at the whole payload, and decode finds its own frame through the
        // index stored in bit_info.
        frames[i].buf = pkt;
        frames[i].size = pkt_size;
        // Example at 16000 Hz with three frames: timestamps T, T+320 and T+640.
        frames[i].timestamp.u64 = ts->u64 + static_cast<pj_uint64_t>(i) * FrameSamples(priv);
        frames[i].bit_info = (priv->parseKey << 3) | i;
    }
    *frame_cnt = count;
    return PJ_SUCCESS;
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
    SilkCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->open, PJ_EINVALIDOP);
    if (input->type != PJMEDIA_FRAME_TYPE_AUDIO || input->size == 0) {
        NoOutput(input, output);
        return PJ_SUCCESS;
    }
    // Input must be a whole number of 20 ms frames. At 16000 Hz, 640 or 1280 bytes pass and 1000
    // fails.
    if (input->size % (FrameSamples(priv) * 2) != 0 || input->size / 2 > 0x7FFFFFFF)
        return PJMEDIA_CODEC_EPCMFRMINLEN;
    // The output length goes in and comes out as an int16, so out_size is capped at 32767.
    pj_int16_t bytes = static_cast<pj_int16_t>(out_size > 0x7FFF ? 0x7FFF : out_size);
    pj_int32_t err = SilkCodec_Encode(priv->encoder, &priv->encCtl, static_cast<const int16_t*>(input->buf),
                                      static_cast<int32_t>(input->size / 2), static_cast<uint8_t*>(output->buf),
                                      &bytes);
    if (err == SILKCODEC_ENC_OUTPUT_TOO_SHORT)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    if (err != 0) {
        PJ_LOG(1, ("silk", "Failed to encode frame (err=%d)", err));
        return PJMEDIA_CODEC_EFAILED;
    }
    // If the encoder produces no bytes for this input, the result is an empty frame rather than a
    // zero-length packet.
    if (bytes <= 0) {
        NoOutput(input, output);
        return PJ_SUCCESS;
    }
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = static_cast<pj_size_t>(bytes);
    output->timestamp = input->timestamp;
    output->bit_info = 0;
    return PJ_SUCCESS;
}

pj_status_t CodecDecode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && input && output, PJ_EINVAL);
    SilkCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->open, PJ_EINVALIDOP);
    const unsigned frameSamples = FrameSamples(priv);
    if (out_size < frameSamples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    if (!input->buf || input->size == 0 || input->size > 0x7FFFFFFF)
        return PJMEDIA_CODEC_EFRMINLEN;
    // Splits bit_info the way CodecParse packed it: the payload key in the upper bits and the
    // frame index in the low 3 bits.
    const pj_uint32_t key = input->bit_info >> 3;
    const unsigned index = input->bit_info & 7;
    output->size = 0;
    // The first frame requested from a new payload decodes all of that payload's frames at once,
    // and later frames of the same payload come from the cache. A three-frame payload therefore
    // costs one decoding pass for indexes 0, 1 and 2.
    if (!priv->haveDecoded || key != priv->decodedKey) {
        // The whole payload, frame by frame in order; the frames not asked for are kept.
        priv->haveDecoded = false;
        priv->decodedFrames = 0;
        for (unsigned f = 0; f < kMaxFrames; ++f) {
            pj_int16_t count = static_cast<pj_int16_t>(kMaxFrameSamples);
            // Each call with the same payload returns the next frame. framesPending tells whether
            // more frames remain, and the loop stops after five.
            pj_int32_t err = SilkCodec_Decode(priv->decoder, &priv->decCtl, 0, static_cast<const uint8_t*>(input->buf),
                                              static_cast<int32_t>(input->size), priv->pcm[f], &count);
            // haveDecoded stays false, so the next frame requested from this payload retries the
            // decode from the start.
            if (err != 0) {
                PJ_LOG(1, ("silk", "Failed to decode frame (err=%d)", err));
                return PJMEDIA_CODEC_EFAILED;
            }
            priv->decodedFrames = f + 1;
            if (!priv->decCtl.framesPending)
                break;
        }
        priv->haveDecoded = true;
        priv->decodedKey = key;
    }
    // This covers a frame that parse counted but the decoder did not produce.
    if (index >= priv->decodedFrames)
        return PJMEDIA_CODEC_EFRMINLEN;
    pj_memcpy(output->buf, priv->pcm[index], frameSamples * 2);
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = frameSamples * 2;
    output->timestamp = input->timestamp;
    output->bit_info = 0;
    return PJ_SUCCESS;
}

pj_status_t CodecRecover(pjmedia_codec *codec, unsigned out_size, pjmedia_frame *output)
{
    PJ_ASSERT_RETURN(codec && output, PJ_EINVAL);
    SilkCodec *priv = Priv(codec);
    PJ_ASSERT_RETURN(priv->open, PJ_EINVALIDOP);
    if (!priv->plcEnabled)
        return PJ_EINVALIDOP;
    const unsigned frameSamples = FrameSamples(priv);
    if (out_size < frameSamples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    // A lost flag of 1 with no payload asks the decoder to conceal a frame. The capacity is capped
    // to fit an int16.
    pj_int16_t count = static_cast<pj_int16_t>(out_size / 2 > 0x7FFF ? 0x7FFF : out_size / 2);
    pj_int32_t err = SilkCodec_Decode(priv->decoder, &priv->decCtl, 1, nullptr, 0, static_cast<int16_t*>(output->buf),
                                      &count);
    if (err != 0) {
        PJ_LOG(1, ("silk", "Failed to conceal lost frame (err=%d)", err));
        return PJMEDIA_CODEC_EFAILED;
    }
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    // The reported size is always one frame, whatever count came back.
    output->size = frameSamples * 2;
    return PJ_SUCCESS;
}

pjmedia_codec_op g_codecOp = {
    &CodecInit, &CodecOpen, &CodecClose, &CodecModify, &CodecParse, &CodecEncode, &CodecDecode, &CodecRecover,
};

const pjsub::CodecFactoryDesc kFactoryDesc = {
    kCodecs, PJ_ARRAY_SIZE(kCodecs), sizeof(SilkCodec), &g_codecOp,
    [](pjmedia_codec_param *attr, const pjsub::CodecDesc& d, const pjmedia_codec_info *) {
        const ModeParam& m = ModeOf(d.clockRate);
        pjsub::DefaultParam(attr, d, m.maxBitrate, kPtime, 1);
        // VAD, and with it silence suppression, is off by default.
        attr->setting.vad = 0;
        // Advertises useinbandfec=0 for the receive direction.
        attr->setting.dec_fmtp.cnt = 1;
        attr->setting.dec_fmtp.param[0].name = pj_str(const_cast<char*>("useinbandfec"));
        attr->setting.dec_fmtp.param[0].val = pj_str(const_cast<char*>("0"));
    },
    [](pjmedia_codec *codec, pj_pool_t *pool, const pjsub::CodecDesc& d) -> pj_status_t {
        SilkCodec *priv = Priv(codec);
        const ModeParam& m = ModeOf(d.clockRate);
        // A recycled codec keeps its states when they came from the same pool.
        if (priv->pool != pool) {
            priv->encoder = priv->decoder = nullptr;
            priv->encoderSize = priv->decoderSize = 0;
        }
        priv->pool = pool;
        // Points into the static kModes table, so it stays valid for the codec's whole life.
        priv->mode = &m;
        return PJ_SUCCESS;
    },
};

pjsub::CodecFactory g_factory("silk", kFactoryDesc, &pjsub::DestroyFactoryOp<g_factory>);

} // namespace

extern "C" pj_status_t pjmedia_codec_silk_init(pjmedia_endpt *endpt)
{
    PJ_ASSERT_RETURN(endpt, PJ_EINVAL);
    // A second init while the factory is registered does nothing and logs nothing.
    if (g_factory.Registered())
        return PJ_SUCCESS;
    pj_status_t status = g_factory.Init(endpt);
    if (status == PJ_SUCCESS)
        PJ_LOG(4, ("silk", "SILK codec version %s initialized", SilkCodec_VersionText()));
    return status;
}

extern "C" pj_status_t pjmedia_codec_silk_deinit(void)
{
    return g_factory.Destroy();
}
