/* The plain C Opus codec factory: Opus at 16000 Hz mono, payload type 104, 20 ms frames. The
 * engine registers it only when its own Opus factory does not exist. */
#ifndef __PJ_SOURCES_PJ_OPUS_H__
#define __PJ_SOURCES_PJ_OPUS_H__

#include <pjmedia/endpoint.h>

PJ_BEGIN_DECL

/* Registers the factory with the endpoint's codec manager once per endpoint; later calls return
 * PJ_SUCCESS. The factory's destroy (run when the endpoint goes) frees its pool and mutex, so the
 * next endpoint registers it again. */
PJ_DECL(pj_status_t) pjmedia_codec_opus_init(pjmedia_endpt *endpt);

PJ_END_DECL

#endif
