/*
 * Registers an Opus audio codec with a pjmedia endpoint through one static factory, and encodes,
 * splits, decodes and conceals lost audio with libopus. pjmedia_codec_opus_init sets up the
 * factory's pool and mutex and registers it. factory_alloc_codec hands out codec objects, reusing
 * those that factory_dealloc_codec put on a mutex-guarded free list, each with its own pool in
 * which codec_open places the encoder, decoder and PCM buffer. codec_parse copies no audio: every
 * frame of a packet gets the whole packet plus a key in bit_info, and codec_decode decodes a
 * packet once per key and returns one frame's slice of the decoded PCM per call. factory_clear
 * releases the shared state so that init can run again.
 */
#include "pj_sources/pj_opus.h"

#include <pjmedia/codec.h>
#include <pjmedia/errno.h>
#include <pj/list.h>
#include <pj/log.h>
#include <pj/os.h>
#include <pj/pool.h>
#include <pj/string.h>

#include <opus/opus.h>

#include <string.h>

#define THIS_FILE "pj_opus.c"
/* Size in samples of each codec's PCM buffer: open multiplies it by bytes per sample for the byte
   count, and decode passes it to opus_decode as the most samples it may write. */
#define PCM_BUFFER_SAMPLES 1920

/* Per-codec state kept in codec_data; it survives dealloc on the free list, so alloc resets the
   flags, key and decoded byte count before each reuse. */
typedef struct opus_private {
    pj_pool_t *pool;
    pj_uint8_t bytes_per_sample;
    int clock_rate;
    pj_bool_t enc_ready;
    OpusEncoder *enc;
    pj_bool_t dec_ready;
    OpusDecoder *dec;
    /* Decoded PCM of the last packet, which decode slices into frames; only the first
       decoded_bytes bytes are valid. */
    opus_int16 *pcm;
    int decoded_bytes;
    int buffer_bytes;
    /* Samples per frame of the packet now in pcm, at the codec's clock rate; it sets the size of
       every slice decode returns. */
    int samples_per_frame;
    /* Upper 24 bits of the bit_info key of the packet now in pcm; a frame with any other key makes
       decode decode its packet again. */
    pj_uint32_t packet_key;
} opus_private;

static pj_status_t factory_test_alloc(pjmedia_codec_factory *factory, const pjmedia_codec_info *info);
static pj_status_t factory_default_attr(pjmedia_codec_factory *factory, const pjmedia_codec_info *id,
                                        pjmedia_codec_param *attr);
static pj_status_t factory_enum_info(pjmedia_codec_factory *factory, unsigned *count, pjmedia_codec_info codecs[]);
static pj_status_t factory_alloc_codec(pjmedia_codec_factory *factory, const pjmedia_codec_info *id,
                                       pjmedia_codec **p_codec);
static pj_status_t factory_dealloc_codec(pjmedia_codec_factory *factory, pjmedia_codec *codec);
static pj_status_t factory_destroy(void);

static pj_status_t codec_init(pjmedia_codec *codec, pj_pool_t *pool);
static pj_status_t codec_open(pjmedia_codec *codec, pjmedia_codec_param *attr);
static pj_status_t codec_close(pjmedia_codec *codec);
static pj_status_t codec_modify(pjmedia_codec *codec, const pjmedia_codec_param *attr);
static pj_status_t codec_parse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                               unsigned *frame_cnt, pjmedia_frame frames[]);
static pj_status_t codec_encode(pjmedia_codec *codec, const struct pjmedia_frame *input, unsigned output_buf_len,
                                struct pjmedia_frame *output);
static pj_status_t codec_decode(pjmedia_codec *codec, const struct pjmedia_frame *input, unsigned output_buf_len,
                                struct pjmedia_frame *output);
static pj_status_t codec_recover(pjmedia_codec *codec, unsigned output_buf_len, struct pjmedia_frame *output);

static pjmedia_codec_factory_op opus_factory_op = {
    &factory_test_alloc, &factory_default_attr, &factory_enum_info,
    &factory_alloc_codec, &factory_dealloc_codec, &factory_destroy,
};

static pjmedia_codec_op opus_op = {
    &codec_init, &codec_open, &codec_close, &codec_modify,
    &codec_parse, &codec_encode, &codec_decode, &codec_recover,
};

/* The one factory instance: a non-NULL endpt marks it as registered, and codec_list is the head of
   the free list of codecs returned by dealloc. */
static struct opus_factory {
    pjmedia_codec_factory base;
    pjmedia_endpt *endpt;
    pj_pool_t *pool;
    pj_mutex_t *mutex;
    pjmedia_codec codec_list;
} opus_factory;

static char opus_name[] = "opus";

/* Everything the factory holds goes, so that the next endpoint starts afresh. */
static void factory_clear(void)
{
    if (opus_factory.mutex)
        pj_mutex_destroy(opus_factory.mutex);
    if (opus_factory.pool)
        pj_pool_release(opus_factory.pool);
    /* Set to NULL so that a later clear does not destroy them twice, and a NULL endpt lets init
       run again. */
    opus_factory.mutex = NULL;
    opus_factory.pool = NULL;
    opus_factory.endpt = NULL;
}

PJ_DEF(pj_status_t) pjmedia_codec_opus_init(pjmedia_endpt *endpt)
{
    pj_status_t status;
    pjmedia_codec_mgr *mgr;

    /* A second init while registered succeeds without doing anything, whichever endpoint it is
       given. */
    if (opus_factory.endpt != NULL)
        return PJ_SUCCESS;
    if (endpt == NULL)
        return PJ_EINVAL;

    opus_factory.base.op = &opus_factory_op;
    opus_factory.base.factory_data = NULL;
    opus_factory.pool = pjmedia_endpt_create_pool(endpt, "opus codecs", 4000, 4000);
    if (!opus_factory.pool)
        return PJ_ENOMEM;
    /* The list head is a pjmedia_codec used only as the free list's sentinel. */
    pj_list_init(&opus_factory.codec_list);
    status = pj_mutex_create_simple(opus_factory.pool, "opus codecs", &opus_factory.mutex);
    if (status != PJ_SUCCESS) {
        factory_clear();
        return status;
    }
    PJ_LOG(5, (THIS_FILE, "Init opus"));

    mgr = pjmedia_endpt_get_codec_mgr(endpt);
    if (!mgr) {
        factory_clear();
        return PJ_EINVALIDOP;
    }
    PJ_LOG(5, (THIS_FILE, "Init opus > DONE"));
    /* Registration is the last step, so any earlier failure only has to clear the factory, and
       endpt is set only on success, which keeps a failed init retryable. */
    status = pjmedia_codec_mgr_register_factory(mgr, &opus_factory.base);
    if (status != PJ_SUCCESS) {
        factory_clear();
        return status;
    }
    opus_factory.endpt = endpt;
    return PJ_SUCCESS;
}

static pj_bool_t rate_ok(unsigned rate)
{
    /* The clock rates libopus supports; test_alloc refuses any other. */
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

static pj_status_t factory_test_alloc(pjmedia_codec_factory *factory, const pjmedia_codec_info *info)
{
    if (factory != &opus_factory.base || info == NULL)
        return PJ_EINVAL;
    /* Accepts audio named opus in any letter case, at a supported rate. */
    if (info->type == PJMEDIA_TYPE_AUDIO && pj_stricmp2(&info->encoding_name, opus_name) == 0 &&
        rate_ok(info->clock_rate))
        return PJ_SUCCESS;
    return PJMEDIA_CODEC_EUNSUP;
}

static pj_status_t factory_default_attr(pjmedia_codec_factory *factory, const pjmedia_codec_info *id,
                                        pjmedia_codec_param *attr)
{
    static char fmtp_name[] = "maxcodedaudiobandwidth";
    static char fmtp_value[] = "16000";

    if (attr == NULL)
        return PJ_EINVAL;
    /* Zeroed before the factory and id checks, so a caller given PJ_EINVAL for those still gets a
       zeroed struct back. */
    pj_bzero(attr, sizeof(*attr));
    if (factory != &opus_factory.base || id == NULL)
        return PJ_EINVAL;
    attr->info.clock_rate = 16000;
    attr->info.channel_cnt = 1;
    attr->info.avg_bps = 20000;
    attr->info.max_bps = 30000;
    attr->info.max_rx_frame_size = 450;
    attr->info.frm_ptime = 20;
    attr->info.pcm_bits_per_sample = 16;
    attr->info.pt = (pj_uint8_t)id->pt;
    attr->setting.frm_per_pkt = 1;
    attr->setting.vad = 0;
    attr->setting.plc = 1;
    /* With the 16000 clock rate set above this branch is taken, so the default decoder fmtp
       carries maxcodedaudiobandwidth=16000. */
    if (attr->info.clock_rate < 48000) {
        attr->setting.dec_fmtp.cnt = 1;
        attr->setting.dec_fmtp.param[0].name = pj_str(fmtp_name);
        attr->setting.dec_fmtp.param[0].val = pj_str(fmtp_value);
    }
    return PJ_SUCCESS;
}

static pj_status_t factory_enum_info(pjmedia_codec_factory *factory, unsigned *count, pjmedia_codec_info codecs[])
{
    PJ_UNUSED_ARG(factory);
    PJ_LOG(5, (THIS_FILE, "opus enum codecs"));
    /* Only one entry is written, so a count of 0 is refused rather than reporting a codec the
       array has no room for. */
    if (codecs == NULL || count == NULL || *count == 0)
        return PJ_EINVAL;
    pj_bzero(&codecs[0], sizeof(codecs[0]));
    codecs[0].type = PJMEDIA_TYPE_AUDIO;
    codecs[0].pt = 104;
    codecs[0].encoding_name = pj_str(opus_name);
    codecs[0].clock_rate = 16000;
    codecs[0].channel_cnt = 1;
    codecs[0].force_mono = 0;
    *count = 1;
    return PJ_SUCCESS;
}

static pj_status_t factory_alloc_codec(pjmedia_codec_factory *factory, const pjmedia_codec_info *id,
                                       pjmedia_codec **p_codec)
{
    pjmedia_codec *codec;
    opus_private *priv;

    if (factory != &opus_factory.base || id == NULL || p_codec == NULL)
        return PJ_EINVAL;

    /* The free list is shared by every codec, so taking from it and adding to it both happen under
       the factory mutex. */
    pj_mutex_lock(opus_factory.mutex);
    if (!pj_list_empty(&opus_factory.codec_list)) {
        codec = opus_factory.codec_list.next;
        pj_list_erase(codec);
    } else {
        /* New codecs and their private blocks come from the factory pool and are never freed one
           by one; dealloc puts them on the free list instead. */
        codec = PJ_POOL_ZALLOC_T(opus_factory.pool, pjmedia_codec);
        priv = codec ? PJ_POOL_ZALLOC_T(opus_factory.pool, opus_private) : NULL;
        if (!codec || !priv) {
            pj_mutex_unlock(opus_factory.mutex);
            return PJ_ENOMEM;
        }
        codec->codec_data = priv;
        codec->factory = factory;
        codec->op = &opus_op;
    }
    pj_mutex_unlock(opus_factory.mutex);

    /* Clears what a reused codec may carry from its last use; the encoder, decoder and pcm
       pointers are left for open to set. */
    priv = (opus_private *)codec->codec_data;
    priv->enc_ready = PJ_FALSE;
    priv->dec_ready = PJ_FALSE;
    priv->packet_key = 0;
    priv->decoded_bytes = 0;
    /* Each codec gets its own pool, released in dealloc, so encoder, decoder and PCM memory goes
       with each use instead of growing the factory pool. */
    priv->pool = pjmedia_endpt_create_pool(opus_factory.endpt, "opuscodec", 512, 512);
    /* On failure the codec goes back on the free list, so it is not lost. */
    if (!priv->pool) {
        pj_mutex_lock(opus_factory.mutex);
        pj_list_push_back(&opus_factory.codec_list, codec);
        pj_mutex_unlock(opus_factory.mutex);
        return PJ_ENOMEM;
    }
    *p_codec = codec;
    return PJ_SUCCESS;
}

static pj_status_t factory_dealloc_codec(pjmedia_codec_factory *factory, pjmedia_codec *codec)
{
    opus_private *priv;

    if (factory != &opus_factory.base || codec == NULL)
        return PJ_EINVAL;
    priv = (opus_private *)codec->codec_data;
    /* Logs the close only for a codec that was still open. */
    if (priv->enc_ready || priv->dec_ready) {
        priv->enc_ready = PJ_FALSE;
        priv->dec_ready = PJ_FALSE;
        PJ_LOG(5, (THIS_FILE, "OPUS codec closed"));
    }
    pj_mutex_lock(opus_factory.mutex);
    pj_list_push_back(&opus_factory.codec_list, codec);
    pj_mutex_unlock(opus_factory.mutex);
    /* Only the per-codec pool, holding encoder, decoder and PCM buffer, is released; the private
       block lives in the factory pool and stays with the listed codec. */
    if (priv->pool)
        pj_pool_release(priv->pool);
    priv->pool = NULL;
    return PJ_SUCCESS;
}

static pj_status_t factory_destroy(void)
{
    factory_clear();
    return PJ_SUCCESS;
}

static pj_status_t codec_init(pjmedia_codec *codec, pj_pool_t *pool)
{
    PJ_UNUSED_ARG(codec);
    PJ_UNUSED_ARG(pool);
    return PJ_SUCCESS;
}

/* Maps a maxcodedaudiobandwidth value in Hz to the narrowest Opus bandwidth that covers it: 8000
   gives narrowband, 16000 wideband, 20000 superwideband; above 48000 it returns 0, which open
   reads as no setting. */
static opus_int32 bandwidth_for(unsigned long value)
{
    if (value <= 8000)
        return OPUS_BANDWIDTH_NARROWBAND;
    if (value <= 12000)
        return OPUS_BANDWIDTH_MEDIUMBAND;
    if (value <= 16000)
        return OPUS_BANDWIDTH_WIDEBAND;
    if (value <= 24000)
        return OPUS_BANDWIDTH_SUPERWIDEBAND;
    if (value <= 48000)
        return OPUS_BANDWIDTH_FULLBAND;
    return 0;
}

static pj_status_t codec_open(pjmedia_codec *codec, pjmedia_codec_param *attr)
{
    opus_private *priv;
    int err;
    unsigned i;
    int channels;

    if (codec == NULL || attr == NULL)
        return PJ_EINVAL;
    priv = (opus_private *)codec->codec_data;
    channels = (int)attr->info.channel_cnt;
    PJ_LOG(4, (THIS_FILE, "Clock rate is %d ", attr->info.clock_rate));
    /* Kept for parse and decode, which work out samples per frame at this rate. */
    priv->clock_rate = (int)attr->info.clock_rate;

    /* opus_encoder_get_size gives the state size in bytes for the channel count, or 0 for an
       unsupported count; the state is placed in the codec pool and set up with opus_encoder_init. */
    err = opus_encoder_get_size(channels);
    priv->enc = err > 0 ? (OpusEncoder *)pj_pool_zalloc(priv->pool, (pj_size_t)err) : NULL;
    /* A failed allocation becomes OPUS_ALLOC_FAIL, so one check covers both failures. */
    err = priv->enc ? opus_encoder_init(priv->enc, priv->clock_rate, channels, OPUS_APPLICATION_VOIP) : OPUS_ALLOC_FAIL;
    if (err != OPUS_OK) {
        PJ_LOG(1, (THIS_FILE, "Unable to init encoder : %d", err));
        return PJ_EINVAL;
    }
    opus_encoder_ctl(priv->enc, OPUS_SET_COMPLEXITY(2));
    opus_encoder_ctl(priv->enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));

    /* Applies the encoder fmtp parameters it recognises in list order, reading each value with
       pj_strtoul; a maxaveragebitrate outside 6000..510000 or a bandwidth that maps to 0 is
       skipped, and useinbandfec ends the loop, so parameters listed after it are not applied. */
    for (i = 0; i < attr->setting.enc_fmtp.cnt; ++i) {
        const pj_str_t *name = &attr->setting.enc_fmtp.param[i].name;
        unsigned long value = pj_strtoul(&attr->setting.enc_fmtp.param[i].val);
        if (pj_stricmp2(name, "useinbandfec") == 0) {
            opus_encoder_ctl(priv->enc, OPUS_SET_INBAND_FEC((opus_int32)value));
            break;
        } else if (pj_stricmp2(name, "maxaveragebitrate") == 0) {
            if (value >= 6000 && value <= 510000)
                opus_encoder_ctl(priv->enc, OPUS_SET_BITRATE((opus_int32)value));
        } else if (pj_stricmp2(name, "maxcodedaudiobandwidth") == 0) {
            opus_int32 bw = bandwidth_for(value);
            if (bw != 0)
                opus_encoder_ctl(priv->enc, OPUS_SET_MAX_BANDWIDTH(bw));
        } else if (pj_stricmp2(name, "usedtx") == 0) {
            opus_encoder_ctl(priv->enc, OPUS_SET_DTX((opus_int32)value));
        }
    }
    priv->enc_ready = PJ_TRUE;
    priv->bytes_per_sample = (pj_uint8_t)(attr->info.pcm_bits_per_sample / 8);
    /* With 16 bits per sample this is 2 * 1920 = 3840 bytes. */
    priv->buffer_bytes = priv->bytes_per_sample * PCM_BUFFER_SAMPLES;
    priv->pcm = (opus_int16 *)pj_pool_zalloc(priv->pool, (pj_size_t)priv->buffer_bytes);

    err = opus_decoder_get_size(channels);
    priv->dec = err > 0 ? (OpusDecoder *)pj_pool_zalloc(priv->pool, (pj_size_t)err) : NULL;
    err = priv->dec ? opus_decoder_init(priv->dec, priv->clock_rate, channels) : OPUS_ALLOC_FAIL;
    /* A missing PCM buffer is caught here too and logged with the decoder's err. */
    if (err != OPUS_OK || priv->pcm == NULL) {
        PJ_LOG(1, (THIS_FILE, "Unable to init decoder : %d", err));
        return PJ_EINVAL;
    }
    priv->dec_ready = PJ_TRUE;
    return PJ_SUCCESS;
}

static pj_status_t codec_close(pjmedia_codec *codec)
{
    /* Only the flags drop; encoder and decoder memory stays in the codec pool until dealloc
       releases it. */
    opus_private *priv = (opus_private *)codec->codec_data;
    priv->enc_ready = PJ_FALSE;
    priv->dec_ready = PJ_FALSE;
    PJ_LOG(5, (THIS_FILE, "OPUS codec closed"));
    return PJ_SUCCESS;
}

static pj_status_t codec_modify(pjmedia_codec *codec, const pjmedia_codec_param *attr)
{
    PJ_UNUSED_ARG(codec);
    PJ_UNUSED_ARG(attr);
    return PJ_SUCCESS;
}

static pj_status_t codec_parse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                               unsigned *frame_cnt, pjmedia_frame frames[])
{
    opus_private *priv = (opus_private *)codec->codec_data;
    unsigned char toc;
    const unsigned char *frame_data[48];
    opus_int16 frame_sizes[48];
    int payload_offset;
    int n, spf, i;
    unsigned produced = 0;
    pj_uint32_t key;

    if (frame_cnt == NULL)
        return PJ_EINVAL;
    /* Only the frame count n is used; a packet libopus rejects gives zero frames and success
       rather than an error. */
    n = opus_packet_parse((const unsigned char *)pkt, (opus_int32)pkt_size, &toc, frame_data, frame_sizes,
                          &payload_offset);
    if (n < 0) {
        *frame_cnt = 0;
        return PJ_SUCCESS;
    }
    /* Spaces the frames' timestamps: at 16000 Hz a 20 ms frame has 320 samples, so frame 2 is
       stamped ts + 640. */
    spf = opus_packet_get_samples_per_frame((const unsigned char *)pkt, priv->clock_rate);
    /* Key layout: the low 16 bits of the timestamp in bits 16..31, the low byte of the packet
       address in bits 8..15, the frame index in the low byte. With timestamp low word 0x2345 and
       an address ending in 0xA0, frame 1 gets 0x2345A001. */
    key = ((ts->u32.lo & 0xFFFF) << 16) | (((pj_uint32_t)(pj_size_t)pkt & 0xFF) << 8);
    /* Stops at the caller's frame_cnt, so frames beyond the given slots are dropped. */
    for (i = 0; i < n && produced < *frame_cnt; ++i, ++produced) {
        frames[i].type = PJMEDIA_FRAME_TYPE_AUDIO;
        /* Every frame points at the whole packet, since decode decodes the packet as one unit on
           the first frame of each key. */
        frames[i].buf = pkt;
        frames[i].size = pkt_size;
        frames[i].timestamp.u64 = ts->u64 + (pj_uint64_t)i * (pj_uint64_t)spf;
        frames[i].bit_info = key | (pj_uint32_t)i;
    }
    *frame_cnt = produced;
    return PJ_SUCCESS;
}

/* Turns a negative libopus error code into a pjmedia status, with PJMEDIA_ERROR for any code not
   listed. */
static pj_status_t map_error(int err)
{
    switch (err) {
    case OPUS_BAD_ARG: return PJ_EINVAL;
    case OPUS_BUFFER_TOO_SMALL: return PJMEDIA_CODEC_EPCMTOOSHORT;
    case OPUS_INTERNAL_ERROR: return PJMEDIA_CODEC_EFAILED;
    case OPUS_INVALID_PACKET: return PJMEDIA_CODEC_EBADBITSTREAM;
    case OPUS_UNIMPLEMENTED: return PJ_ENOTSUP;
    case OPUS_INVALID_STATE: return PJ_EINVALIDOP;
    case OPUS_ALLOC_FAIL: return PJMEDIA_CODEC_EFAILED;
    default: return PJMEDIA_ERROR;
    }
}

static pj_status_t codec_encode(pjmedia_codec *codec, const struct pjmedia_frame *input, unsigned output_buf_len,
                                struct pjmedia_frame *output)
{
    opus_private *priv;
    int n;

    if (codec == NULL || input == NULL || output == NULL)
        return PJ_EINVAL;
    priv = (opus_private *)codec->codec_data;
    /* The sample count is the input bytes over bytes per sample, e.g. 640 bytes of 16-bit PCM give
       320 samples, which libopus accepts only if it is a valid frame size at the clock rate. */
    n = opus_encode(priv->enc, (const opus_int16 *)input->buf, (int)(input->size / priv->bytes_per_sample),
                    (unsigned char *)output->buf, (opus_int32)output_buf_len);
    if (n < 0) {
        PJ_LOG(1, (THIS_FILE, "Impossible to encode packet %d", n));
        return map_error(n);
    }
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = (pj_size_t)n;
    output->timestamp = input->timestamp;
    return PJ_SUCCESS;
}

static pj_status_t codec_decode(pjmedia_codec *codec, const struct pjmedia_frame *input, unsigned output_buf_len,
                                struct pjmedia_frame *output)
{
    opus_private *priv;
    int len = 0;

    if (codec == NULL || input == NULL || output == NULL || output_buf_len == 0)
        return PJ_EINVAL;
    priv = (opus_private *)codec->codec_data;

    /* Decodes only when the frame's key, all but its low byte, differs from the stored one, or
       bit_info is 0; frames 0x2345A000 and 0x2345A001 share key 0x2345A000, so the first decodes
       and the second only copies its slice. */
    if ((input->bit_info & ~0xFFu) != priv->packet_key || input->bit_info == 0) {
        int r;
        priv->packet_key = input->bit_info & ~0xFFu;
        priv->samples_per_frame = opus_packet_get_samples_per_frame((const unsigned char *)input->buf,
                                                                     priv->clock_rate);
        /* Decodes the whole packet into pcm, at most 1920 samples; r is the count of samples per
           channel decoded. */
        r = opus_decode(priv->dec, (const unsigned char *)input->buf, (opus_int32)input->size, priv->pcm,
                        PCM_BUFFER_SAMPLES, 0);
        if (r > 0) {
            priv->decoded_bytes = r * priv->bytes_per_sample;
        } else {
            PJ_LOG(3, (THIS_FILE, "Failed to decode frame (err=%d)", r));
            /* The key is already stored, so after a failed decode later frames of the same packet
               also find decoded_bytes at 0 and fail without decoding again. */
            priv->decoded_bytes = 0;
        }
    }
    if (priv->decoded_bytes > 0) {
        int offset;
        /* One frame's bytes: 320 samples of 2 bytes give 640. */
        len = priv->bytes_per_sample * priv->samples_per_frame;
        if ((int)output_buf_len < len)
            return PJ_ETOOSMALL;
        /* The low 4 bits of bit_info pick the slice: frame 2 starts 2 * 640 = 1280 bytes into pcm. */
        offset = len * (int)(input->bit_info & 0x0F);
        /* A slice past the decoded samples (a damaged key) is silence, not stale memory. */
        if (offset + len <= priv->decoded_bytes)
            memcpy(output->buf, (const char *)priv->pcm + offset, (size_t)len);
        else
            memset(output->buf, 0, (size_t)len);
    }
    if (len > 0) {
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = (pj_size_t)len;
        output->timestamp = input->timestamp;
        return PJ_SUCCESS;
    }
    /* Nothing decoded: the output is emptied and the call fails. */
    output->type = PJMEDIA_FRAME_TYPE_NONE;
    output->buf = NULL;
    output->size = 0;
    return PJMEDIA_CODEC_EFAILED;
}

static pj_status_t codec_recover(pjmedia_codec *codec, unsigned output_buf_len, struct pjmedia_frame *output)
{
    opus_private *priv;
    int n;

    if (output == NULL)
        return PJ_EINVAL;
    priv = (opus_private *)codec->codec_data;
    /* NULL data asks libopus for loss concealment from the decoder's own state, for as many
       samples as the output buffer length over bytes per sample. */
    n = opus_decode(priv->dec, NULL, 0, (opus_int16 *)output->buf, (int)(output_buf_len / priv->bytes_per_sample), 0);
    if (n < 0) {
        PJ_LOG(1, (THIS_FILE, "Failed to recover opus frame %d", n));
        return PJ_EINVAL;
    }
    /* Zero concealed samples still return success, with an empty frame. */
    if (n > 0) {
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = (pj_size_t)(n * priv->bytes_per_sample);
    } else {
        output->type = PJMEDIA_FRAME_TYPE_NONE;
        output->buf = NULL;
        output->size = 0;
    }
    return PJ_SUCCESS;
}
