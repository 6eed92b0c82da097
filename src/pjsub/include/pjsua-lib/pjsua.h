/* The few pjsua-lib calls this library offers: device enumeration and the application
 * conference's levels. There is no pjsua core: the application conference exists only when set
 * with pjsua_shim_set_conf. */
#ifndef __PJSUA_H__
#define __PJSUA_H__

#include <pjlib.h>
#include <pjmedia.h>
#include <pjmedia/conference.h>
#include <pjmedia-audiodev/audiodev.h>

PJ_BEGIN_DECL

typedef int pjsua_conf_port_id;

/* The first min(device count, *count) device records; the first failure is returned at once.
 * Needs a live audio subsystem (a media endpoint). */
PJ_DECL(pj_status_t) pjsua_enum_aud_devs(pjmedia_aud_dev_info info[], unsigned *count);
/* level is a factor (1.0 unchanged, 0.0 silence), applied as the adjustment (level - 1) * 128.
 * Without an application conference: PJ_EINVAL and nothing changes. */
PJ_DECL(pj_status_t) pjsua_conf_adjust_tx_level(pjsua_conf_port_id slot, float level);
PJ_DECL(pj_status_t) pjsua_conf_adjust_rx_level(pjsua_conf_port_id slot, float level);

/* Subset extension: the conference the two calls above act on (NULL: none, the default). */
PJ_DECL(void) pjsua_shim_set_conf(pjmedia_conf *conf);

PJ_END_DECL

#endif /* __PJSUA_H__ */
