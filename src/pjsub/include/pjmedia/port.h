/* Media port: the unit the conference bridge, streams and devices exchange frames through. */
#ifndef __PJMEDIA_PORT_H__
#define __PJMEDIA_PORT_H__

#include <pjmedia/types.h>
#include <pjmedia/format.h>
#include <pjmedia/frame.h>
#include <pjmedia/signatures.h>

PJ_BEGIN_DECL

typedef struct pjmedia_clock_src pjmedia_clock_src;

typedef struct pjmedia_port_info {
    pj_str_t       name;       /* the text is the caller's */
    pj_uint32_t    signature;
    pjmedia_dir    dir;
    pjmedia_format fmt;
} pjmedia_port_info;

typedef struct pjmedia_port {
    pjmedia_port_info info;
    struct port_data {
        void *pdata;
        long  ldata;
    } port_data;
    pjmedia_clock_src* (*get_clock_src)(struct pjmedia_port *this_port, pjmedia_dir dir);
    pj_status_t (*put_frame)(struct pjmedia_port *this_port, pjmedia_frame *frame);
    pj_status_t (*get_frame)(struct pjmedia_port *this_port, pjmedia_frame *frame);
    pj_status_t (*on_destroy)(struct pjmedia_port *this_port);
} pjmedia_port;

/* Zero info, keep name (pointer), L16 audio format, dir ENCODING_DECODING. PJ_EINVAL for a zero
 * clock rate or channel count. */
PJ_DECL(pj_status_t) pjmedia_port_info_init(pjmedia_port_info *info, const pj_str_t *name, unsigned signature,
                                            unsigned clock_rate, unsigned channel_count,
                                            unsigned bits_per_sample, unsigned samples_per_frame);
PJ_DECL(pj_status_t) pjmedia_port_info_init2(pjmedia_port_info *info, const pj_str_t *name, unsigned signature,
                                             pjmedia_dir dir, const pjmedia_format *fmt);

/* No get_frame: frame type NONE and PJ_EINVALIDOP. */
PJ_DECL(pj_status_t) pjmedia_port_get_frame(pjmedia_port *port, pjmedia_frame *frame);
/* No put_frame: PJ_EINVALIDOP. */
PJ_DECL(pj_status_t) pjmedia_port_put_frame(pjmedia_port *port, pjmedia_frame *frame);
PJ_DECL(pjmedia_clock_src*) pjmedia_port_get_clock_src(pjmedia_port *port, pjmedia_dir dir);
/* Calls on_destroy when set. NULL port: PJ_EINVAL. */
PJ_DECL(pj_status_t) pjmedia_port_destroy(pjmedia_port *port);

PJ_INLINE(pjmedia_audio_format_detail*) PJMEDIA_PIA_AFD_(const pjmedia_port_info *pia)
{
    return (pjmedia_audio_format_detail*)&pia->fmt.det.aud;
}
PJ_INLINE(unsigned) PJMEDIA_PIA_SRATE(const pjmedia_port_info *pia) { return PJMEDIA_PIA_AFD_(pia)->clock_rate; }
PJ_INLINE(unsigned) PJMEDIA_PIA_CCNT(const pjmedia_port_info *pia) { return PJMEDIA_PIA_AFD_(pia)->channel_count; }
PJ_INLINE(unsigned) PJMEDIA_PIA_BITS(const pjmedia_port_info *pia) { return PJMEDIA_PIA_AFD_(pia)->bits_per_sample; }
PJ_INLINE(pj_uint32_t) PJMEDIA_PIA_AVG_BPS(const pjmedia_port_info *pia) { return PJMEDIA_PIA_AFD_(pia)->avg_bps; }
PJ_INLINE(pj_uint32_t) PJMEDIA_PIA_MAX_BPS(const pjmedia_port_info *pia) { return PJMEDIA_PIA_AFD_(pia)->max_bps; }
/* Frame time in ms. */
PJ_INLINE(unsigned) PJMEDIA_PIA_PTIME(const pjmedia_port_info *pia) { return PJMEDIA_PIA_AFD_(pia)->frame_time_usec / 1000; }
PJ_INLINE(unsigned) PJMEDIA_PIA_SPF(const pjmedia_port_info *pia) { return PJMEDIA_AFD_SPF(PJMEDIA_PIA_AFD_(pia)); }
PJ_INLINE(unsigned) PJMEDIA_PIA_AVG_FSZ(const pjmedia_port_info *pia) { return PJMEDIA_AFD_AVG_FSZ(PJMEDIA_PIA_AFD_(pia)); }
PJ_INLINE(unsigned) PJMEDIA_PIA_MAX_FSZ(const pjmedia_port_info *pia) { return PJMEDIA_AFD_MAX_FSZ(PJMEDIA_PIA_AFD_(pia)); }

PJ_END_DECL

#endif /* __PJMEDIA_PORT_H__ */
