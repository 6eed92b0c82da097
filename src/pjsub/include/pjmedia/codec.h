/* Codec interfaces and the codec manager. */
#ifndef __PJMEDIA_CODEC_H__
#define __PJMEDIA_CODEC_H__

#include <pjmedia/port.h>
#include <pjmedia/errno.h>
#include <pj/list.h>
#include <pj/pool.h>

PJ_BEGIN_DECL

/* Static RTP payload types (RFC 3551). */
enum pjmedia_rtp_pt {
    PJMEDIA_RTP_PT_PCMU = 0,
    PJMEDIA_RTP_PT_G721 = 2,
    PJMEDIA_RTP_PT_GSM = 3,
    PJMEDIA_RTP_PT_G723 = 4,
    PJMEDIA_RTP_PT_DVI4_8K = 5,
    PJMEDIA_RTP_PT_DVI4_16K = 6,
    PJMEDIA_RTP_PT_LPC = 7,
    PJMEDIA_RTP_PT_PCMA = 8,
    PJMEDIA_RTP_PT_G722 = 9,
    PJMEDIA_RTP_PT_L16_2 = 10,
    PJMEDIA_RTP_PT_L16_1 = 11,
    PJMEDIA_RTP_PT_QCELP = 12,
    PJMEDIA_RTP_PT_CN = 13,
    PJMEDIA_RTP_PT_MPA = 14,
    PJMEDIA_RTP_PT_G728 = 15,
    PJMEDIA_RTP_PT_DVI4_11K = 16,
    PJMEDIA_RTP_PT_DVI4_22K = 17,
    PJMEDIA_RTP_PT_G729 = 18,
    PJMEDIA_RTP_PT_CELB = 25,
    PJMEDIA_RTP_PT_JPEG = 26,
    PJMEDIA_RTP_PT_NV = 28,
    PJMEDIA_RTP_PT_H261 = 31,
    PJMEDIA_RTP_PT_MPV = 32,
    PJMEDIA_RTP_PT_MP2T = 33,
    PJMEDIA_RTP_PT_H263 = 34,
    PJMEDIA_RTP_PT_DYNAMIC = 96
};

typedef struct pjmedia_codec_info {
    pjmedia_type type;
    unsigned     pt;
    pj_str_t     encoding_name;
    unsigned     clock_rate;
    unsigned     channel_cnt;
    /* Engine extension: 1 = open the codec with one channel whatever the SDP says. */
    pj_uint32_t  force_mono;
} pjmedia_codec_info;

#define PJMEDIA_CODEC_MAX_FMTP_CNT 16

typedef struct pjmedia_codec_fmtp {
    pj_uint8_t cnt;
    struct {
        pj_str_t name;
        pj_str_t val;
    } param[PJMEDIA_CODEC_MAX_FMTP_CNT];
} pjmedia_codec_fmtp;

typedef struct pjmedia_codec_param {
    struct {
        unsigned    clock_rate;
        unsigned    channel_cnt;
        pj_uint32_t avg_bps;
        pj_uint32_t max_bps;
        unsigned    max_rx_frame_size;
        pj_uint16_t frm_ptime;              /* ms per codec frame */
        pj_uint16_t enc_ptime;
        pj_uint8_t  pcm_bits_per_sample;
        pj_uint8_t  pt;
        pjmedia_format_id fmt_id;
    } info;
    struct {
        pj_uint8_t  frm_per_pkt;
        unsigned    vad:1;
        unsigned    cng:1;
        unsigned    penh:1;
        unsigned    plc:1;
        unsigned    reserved:1;
        pjmedia_codec_fmtp enc_fmtp;        /* the remote's fmtp */
        pjmedia_codec_fmtp dec_fmtp;        /* our own fmtp */
    } setting;
} pjmedia_codec_param;

typedef struct pjmedia_codec pjmedia_codec;
typedef struct pjmedia_codec_factory pjmedia_codec_factory;

typedef struct pjmedia_codec_op {
    pj_status_t (*init)(pjmedia_codec *codec, pj_pool_t *pool);
    pj_status_t (*open)(pjmedia_codec *codec, pjmedia_codec_param *param);
    pj_status_t (*close)(pjmedia_codec *codec);
    pj_status_t (*modify)(pjmedia_codec *codec, const pjmedia_codec_param *param);
    /* Split one payload into codec frames (frames[] point into pkt). */
    pj_status_t (*parse)(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *timestamp,
                         unsigned *frame_cnt, pjmedia_frame frames[]);
    pj_status_t (*encode)(pjmedia_codec *codec, const struct pjmedia_frame *input, unsigned out_size,
                          struct pjmedia_frame *output);
    pj_status_t (*decode)(pjmedia_codec *codec, const struct pjmedia_frame *input, unsigned out_size,
                          struct pjmedia_frame *output);
    /* May be NULL: the codec cannot conceal. */
    pj_status_t (*recover)(pjmedia_codec *codec, unsigned out_size, struct pjmedia_frame *output);
} pjmedia_codec_op;

struct pjmedia_codec {
    PJ_DECL_LIST_MEMBER(struct pjmedia_codec);
    void                  *codec_data;
    pjmedia_codec_factory *factory;
    pjmedia_codec_op      *op;
};

typedef struct pjmedia_codec_factory_op {
    pj_status_t (*test_alloc)(pjmedia_codec_factory *factory, const pjmedia_codec_info *info);
    pj_status_t (*default_attr)(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                pjmedia_codec_param *attr);
    pj_status_t (*enum_info)(pjmedia_codec_factory *factory, unsigned *count, pjmedia_codec_info codecs[]);
    pj_status_t (*alloc_codec)(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                               pjmedia_codec **p_codec);
    pj_status_t (*dealloc_codec)(pjmedia_codec_factory *factory, pjmedia_codec *codec);
    /* Takes no argument: the factory finds itself. */
    pj_status_t (*destroy)(void);
} pjmedia_codec_factory_op;

struct pjmedia_codec_factory {
    PJ_DECL_LIST_MEMBER(struct pjmedia_codec_factory);
    void                     *factory_data;
    pjmedia_codec_factory_op *op;
};

#define PJMEDIA_CODEC_MGR_MAX_CODECS 32

typedef enum pjmedia_codec_priority {
    PJMEDIA_CODEC_PRIO_HIGHEST = 255,
    PJMEDIA_CODEC_PRIO_NEXT_HIGHER = 254,
    PJMEDIA_CODEC_PRIO_NORMAL = 128,
    PJMEDIA_CODEC_PRIO_LOWEST = 1,
    PJMEDIA_CODEC_PRIO_DISABLED = 0
} pjmedia_codec_priority;

typedef char pjmedia_codec_id[32];

typedef struct pjmedia_codec_mgr pjmedia_codec_mgr;

/* "<encoding>/<clock>/<channels>", cut to max_len-1 and NUL-terminated. Returns id. */
PJ_DECL(char*) pjmedia_codec_info_to_id(const pjmedia_codec_info *info, char *id, unsigned max_len);

/* Deep copy (fmtp strings included) into pool; NULL when out of memory or src is NULL. */
PJ_DECL(pjmedia_codec_param*) pjmedia_codec_param_clone(pj_pool_t *pool, const pjmedia_codec_param *src);

/* Manager lifetime (the endpoint owns one). */
PJ_DECL(pj_status_t) pjmedia_codec_mgr_create(pj_pool_t *pool, pjmedia_codec_mgr **p_mgr);
PJ_DECL(pj_status_t) pjmedia_codec_mgr_destroy(pjmedia_codec_mgr *mgr);

/* Factory needs a destroy op (PJ_ENOTSUP); PJ_ETOOMANY when its descriptors do not fit in the
 * 32 entries. Descriptors are copied whole (force_mono too); names are kept by pointer. */
PJ_DECL(pj_status_t) pjmedia_codec_mgr_register_factory(pjmedia_codec_mgr *mgr, pjmedia_codec_factory *factory);
/* Removes the factory and its descriptors; PJ_ENOTFOUND if not registered. */
PJ_DECL(pj_status_t) pjmedia_codec_mgr_unregister_factory(pjmedia_codec_mgr *mgr, pjmedia_codec_factory *factory);
/* Descriptors in table order; *count in: room, out: filled. prio may be NULL. */
PJ_DECL(pj_status_t) pjmedia_codec_mgr_enum_codecs(pjmedia_codec_mgr *mgr, unsigned *count,
                                                   pjmedia_codec_info info[], unsigned *prio);
/* First descriptor with that payload type; PJ_ENOTFOUND. */
PJ_DECL(pj_status_t) pjmedia_codec_mgr_get_codec_info(pjmedia_codec_mgr *mgr, unsigned pt,
                                                      const pjmedia_codec_info **p_info);
/* Case-insensitive prefix match of codec_id against every id (empty id matches all). */
PJ_DECL(pj_status_t) pjmedia_codec_mgr_find_codecs_by_id(pjmedia_codec_mgr *mgr, const pj_str_t *codec_id,
                                                         unsigned *count, const pjmedia_codec_info *p_info[],
                                                         unsigned prio[]);
/* Default parameter of the first factory accepting info; max_bps raised to avg_bps.
 * PJMEDIA_CODEC_EUNSUP when no factory accepts it. */
PJ_DECL(pj_status_t) pjmedia_codec_mgr_get_default_param(pjmedia_codec_mgr *mgr, const pjmedia_codec_info *info,
                                                         pjmedia_codec_param *param);
PJ_DECL(pj_status_t) pjmedia_codec_mgr_alloc_codec(pjmedia_codec_mgr *mgr, const pjmedia_codec_info *info,
                                                   pjmedia_codec **p_codec);
PJ_DECL(pj_status_t) pjmedia_codec_mgr_dealloc_codec(pjmedia_codec_mgr *mgr, pjmedia_codec *codec);

PJ_INLINE(pj_status_t) pjmedia_codec_init(pjmedia_codec *codec, pj_pool_t *pool)
{
    return (*codec->op->init)(codec, pool);
}

PJ_INLINE(pj_status_t) pjmedia_codec_open(pjmedia_codec *codec, pjmedia_codec_param *param)
{
    return (*codec->op->open)(codec, param);
}

PJ_INLINE(pj_status_t) pjmedia_codec_close(pjmedia_codec *codec)
{
    return (*codec->op->close)(codec);
}

PJ_INLINE(pj_status_t) pjmedia_codec_modify(pjmedia_codec *codec, const pjmedia_codec_param *param)
{
    return (*codec->op->modify)(codec, param);
}

PJ_INLINE(pj_status_t) pjmedia_codec_parse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size,
                                           const pj_timestamp *timestamp, unsigned *frame_cnt,
                                           pjmedia_frame frames[])
{
    return (*codec->op->parse)(codec, pkt, pkt_size, timestamp, frame_cnt, frames);
}

PJ_INLINE(pj_status_t) pjmedia_codec_encode(pjmedia_codec *codec, const struct pjmedia_frame *input,
                                            unsigned out_size, struct pjmedia_frame *output)
{
    return (*codec->op->encode)(codec, input, out_size, output);
}

PJ_INLINE(pj_status_t) pjmedia_codec_decode(pjmedia_codec *codec, const struct pjmedia_frame *input,
                                            unsigned out_size, struct pjmedia_frame *output)
{
    return (*codec->op->decode)(codec, input, out_size, output);
}

PJ_INLINE(pj_status_t) pjmedia_codec_recover(pjmedia_codec *codec, unsigned out_size, struct pjmedia_frame *output)
{
    if (codec->op && codec->op->recover)
        return (*codec->op->recover)(codec, out_size, output);
    return PJ_ENOTSUP;
}

PJ_END_DECL

#endif /* __PJMEDIA_CODEC_H__ */
