/* Audio device subsystem: drivers (factories), their devices under global indexes, and streams. */
#ifndef __PJMEDIA_AUDIODEV_AUDIODEV_H__
#define __PJMEDIA_AUDIODEV_AUDIODEV_H__

#include <pjmedia-audiodev/config.h>
#include <pjmedia-audiodev/errno.h>
#include <pjmedia/format.h>
#include <pjmedia/frame.h>
#include <pjmedia/types.h>
#include <pj/pool.h>

PJ_BEGIN_DECL

typedef pj_int32_t pjmedia_aud_dev_index;

/* Negative values are placeholders that stand for a real device; real indexes run from 0 to
   pjmedia_aud_dev_count() - 1 across all drivers. */
enum pjmedia_aud_dev_special_index {
    PJMEDIA_AUD_DEFAULT_CAPTURE_DEV = -1,
    PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV = -2,
    PJMEDIA_AUD_INVALID_DEV = -3
};

/* Single-bit flags ORed together into pjmedia_aud_dev_info.caps and pjmedia_aud_param.flags;
   PJMEDIA_AUD_DEV_CAP_MAX is the bit after the last real one. */
typedef enum pjmedia_aud_dev_cap {
    PJMEDIA_AUD_DEV_CAP_EXT_FORMAT = 1,
    PJMEDIA_AUD_DEV_CAP_INPUT_LATENCY = 2,
    PJMEDIA_AUD_DEV_CAP_OUTPUT_LATENCY = 4,
    PJMEDIA_AUD_DEV_CAP_INPUT_VOLUME_SETTING = 8,
    PJMEDIA_AUD_DEV_CAP_OUTPUT_VOLUME_SETTING = 16,
    PJMEDIA_AUD_DEV_CAP_INPUT_SIGNAL_METER = 32,
    PJMEDIA_AUD_DEV_CAP_OUTPUT_SIGNAL_METER = 64,
    PJMEDIA_AUD_DEV_CAP_INPUT_ROUTE = 128,
    PJMEDIA_AUD_DEV_CAP_OUTPUT_ROUTE = 256,
    PJMEDIA_AUD_DEV_CAP_EC = 512,
    PJMEDIA_AUD_DEV_CAP_EC_TAIL = 1024,
    PJMEDIA_AUD_DEV_CAP_VAD = 2048,
    PJMEDIA_AUD_DEV_CAP_CNG = 4096,
    PJMEDIA_AUD_DEV_CAP_PLC = 8192,
    PJMEDIA_AUD_DEV_CAP_MAX = 16384
} pjmedia_aud_dev_cap;

/* Also bit values, so several routes can be ORed into pjmedia_aud_dev_info.routes; DEFAULT is 0
   and adds no bit. */
typedef enum pjmedia_aud_dev_route {
    PJMEDIA_AUD_DEV_ROUTE_DEFAULT = 0,
    PJMEDIA_AUD_DEV_ROUTE_LOUDSPEAKER = 1,
    PJMEDIA_AUD_DEV_ROUTE_EARPIECE = 2,
    PJMEDIA_AUD_DEV_ROUTE_BLUETOOTH = 4
} pjmedia_aud_dev_route;

typedef struct pjmedia_aud_dev_info {
    char        name[PJMEDIA_AUD_DEV_INFO_NAME_LEN];
    unsigned    input_count;
    unsigned    output_count;
    unsigned    default_samples_per_sec;
    char        driver[32];
    unsigned    caps;
    unsigned    routes;
    /* Number of leading ext_fmt entries in use, at most 8. */
    unsigned    ext_fmt_cnt;
    pjmedia_format ext_fmt[8];
} pjmedia_aud_dev_info;

typedef struct pjmedia_aud_param {
    /* Decides which of rec_id and play_id matter: a capture-only stream has no use for play_id,
       and a playback-only stream has no use for rec_id. */
    pjmedia_dir           dir;
    pjmedia_aud_dev_index rec_id;
    pjmedia_aud_dev_index play_id;
    unsigned              clock_rate;
    unsigned              channel_count;
    unsigned              samples_per_frame;
    unsigned              bits_per_sample;
    unsigned              flags;            /* PJMEDIA_AUD_DEV_CAP_* bits of the optional fields set */
    /* This field and the ones below are optional; each counts only when its PJMEDIA_AUD_DEV_CAP_*
       bit is set in flags, e.g. ec_tail_ms only with flags & PJMEDIA_AUD_DEV_CAP_EC_TAIL. */
    pjmedia_format        ext_fmt;
    unsigned              input_latency_ms;
    unsigned              output_latency_ms;
    unsigned              input_vol;
    unsigned              output_vol;
    pjmedia_aud_dev_route input_route;
    pjmedia_aud_dev_route output_route;
    pj_bool_t             ec_enabled;
    unsigned              ec_tail_ms;
    pj_bool_t             plc_enabled;
    pj_bool_t             cng_enabled;
    pj_bool_t             vad_enabled;
} pjmedia_aud_param;

/* Device callbacks; a non-zero return ends the device thread. */
typedef pj_status_t (*pjmedia_aud_play_cb)(void *user_data, pjmedia_frame *frame);
typedef pj_status_t (*pjmedia_aud_rec_cb)(void *user_data, pjmedia_frame *frame);

typedef struct pjmedia_aud_dev_factory pjmedia_aud_dev_factory;
typedef struct pjmedia_aud_stream pjmedia_aud_stream;
/* Constructor of a driver; register and unregister identify a driver by this function pointer. */
typedef pjmedia_aud_dev_factory* (*pjmedia_aud_dev_factory_create_func_ptr)(pj_pool_factory *pf);

/* Reference counted; the first call creates the built-in drivers. */
PJ_DECL(pj_status_t) pjmedia_aud_subsys_init(pj_pool_factory *pf);
/* Each successful init needs a matching shutdown, and only the last one brings the reference count
   back to zero. */
PJ_DECL(pj_status_t) pjmedia_aud_subsys_shutdown(void);
PJ_DECL(pj_pool_factory*) pjmedia_aud_subsys_get_pool_factory(void);

/* Adds a driver after all existing ones (its devices get the next global indexes). */
PJ_DECL(pj_status_t) pjmedia_aud_register_factory(pjmedia_aud_dev_factory_create_func_ptr adf);
/* Its global entries stay counted but become invalid. */
PJ_DECL(pj_status_t) pjmedia_aud_unregister_factory(pjmedia_aud_dev_factory_create_func_ptr adf);
PJ_DECL(pj_status_t) pjmedia_aud_dev_refresh(void);

/* Includes the still-counted entries of unregistered drivers, so not every index below the count
   is usable. */
PJ_DECL(unsigned) pjmedia_aud_dev_count(void);
PJ_DECL(pj_status_t) pjmedia_aud_dev_get_info(pjmedia_aud_dev_index id, pjmedia_aud_dev_info *info);
PJ_DECL(pj_status_t) pjmedia_aud_dev_lookup(const char *drv_name, const char *dev_name, pjmedia_aud_dev_index *id);
PJ_DECL(pj_status_t) pjmedia_aud_dev_default_param(pjmedia_aud_dev_index id, pjmedia_aud_param *param);
PJ_DECL(const char*) pjmedia_aud_dev_cap_name(pjmedia_aud_dev_cap cap, const char **p_desc);

/* Subset extension: the factory and its local index behind a global (or default) index. */
PJ_DECL(pj_status_t) pjmedia_aud_dev_lookup_factory(pjmedia_aud_dev_index id, pjmedia_aud_dev_factory **p_f,
                                                    unsigned *p_local_index);

/* Takes the device indexes from param; on success *p_strm must later be released through
   pjmedia_aud_stream_destroy. */
PJ_DECL(pj_status_t) pjmedia_aud_stream_create(const pjmedia_aud_param *param, pjmedia_aud_rec_cb rec_cb,
                                               pjmedia_aud_play_cb play_cb, void *user_data,
                                               pjmedia_aud_stream **p_strm);
PJ_DECL(pj_status_t) pjmedia_aud_stream_get_param(pjmedia_aud_stream *strm, pjmedia_aud_param *param);
PJ_DECL(pj_status_t) pjmedia_aud_stream_get_cap(pjmedia_aud_stream *strm, pjmedia_aud_dev_cap cap, void *value);
PJ_DECL(pj_status_t) pjmedia_aud_stream_set_cap(pjmedia_aud_stream *strm, pjmedia_aud_dev_cap cap, const void *value);
/* A created stream is started and stopped with these calls and finally released with destroy. */
PJ_DECL(pj_status_t) pjmedia_aud_stream_start(pjmedia_aud_stream *strm);
PJ_DECL(pj_status_t) pjmedia_aud_stream_stop(pjmedia_aud_stream *strm);
PJ_DECL(pj_status_t) pjmedia_aud_stream_destroy(pjmedia_aud_stream *strm);

PJ_END_DECL

#endif /* __PJMEDIA_AUDIODEV_AUDIODEV_H__ */
