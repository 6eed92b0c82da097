/* What a driver implements: the factory and stream operation tables. Layouts are ABI (drivers
 * embed these structs as their first member). */
#ifndef __PJMEDIA_AUDIODEV_AUDIODEV_IMP_H__
#define __PJMEDIA_AUDIODEV_AUDIODEV_IMP_H__

#include <pjmedia-audiodev/audiodev.h>

PJ_BEGIN_DECL

typedef struct pjmedia_aud_dev_factory_op {
    /* Per-driver function table; the subsystem reaches a driver only through these pointers. */
    pj_status_t (*init)(pjmedia_aud_dev_factory *f);
    pj_status_t (*destroy)(pjmedia_aud_dev_factory *f);
    unsigned (*get_dev_count)(pjmedia_aud_dev_factory *f);
    /* index here is the driver's own device number, not the global index used by the public API. */
    pj_status_t (*get_dev_info)(pjmedia_aud_dev_factory *f, unsigned index, pjmedia_aud_dev_info *info);
    pj_status_t (*default_param)(pjmedia_aud_dev_factory *f, unsigned index, pjmedia_aud_param *param);
    /* On success the driver stores its new stream in *p_aud_strm. */
    pj_status_t (*create_stream)(pjmedia_aud_dev_factory *f, const pjmedia_aud_param *param,
                                 pjmedia_aud_rec_cb rec_cb, pjmedia_aud_play_cb play_cb,
                                 void *user_data, pjmedia_aud_stream **p_aud_strm);
    pj_status_t (*refresh)(pjmedia_aud_dev_factory *f);
} pjmedia_aud_dev_factory_op;

/* Drivers place this first in their own factory struct, so a pointer to either can be cast to the
   other. */
struct pjmedia_aud_dev_factory {
    struct {
        unsigned drv_idx;
    } sys;
    pjmedia_aud_dev_factory_op *op;
};

typedef struct pjmedia_aud_stream_op {
    pj_status_t (*get_param)(pjmedia_aud_stream *strm, pjmedia_aud_param *param);
    pj_status_t (*get_cap)(pjmedia_aud_stream *strm, pjmedia_aud_dev_cap cap, void *value);
    pj_status_t (*set_cap)(pjmedia_aud_stream *strm, pjmedia_aud_dev_cap cap, const void *value);
    pj_status_t (*start)(pjmedia_aud_stream *strm);
    pj_status_t (*stop)(pjmedia_aud_stream *strm);
    pj_status_t (*destroy)(pjmedia_aud_stream *strm);
} pjmedia_aud_stream_op;

/* Same layout idea as the factory: a driver's stream struct starts with this, and the public
   stream calls dispatch through op. */
struct pjmedia_aud_stream {
    struct {
        unsigned drv_idx;
    } sys;
    pjmedia_aud_stream_op *op;
};

PJ_END_DECL

#endif /* __PJMEDIA_AUDIODEV_AUDIODEV_IMP_H__ */
