/* Registration of every audio codec the subset offers. */
#ifndef __PJMEDIA_CODEC_AUDIO_CODECS_H__
#define __PJMEDIA_CODEC_AUDIO_CODECS_H__

#include <pjmedia-codec/passthrough.h>

PJ_BEGIN_DECL

typedef struct pjmedia_audio_codec_config {
    struct {
        unsigned option;
        int      quality;
        int      complexity;
    } speex;
    struct {
        unsigned mode;
    } ilbc;
    struct {
        pjmedia_codec_passthrough_setting setting;
    } passthrough;
} pjmedia_audio_codec_config;

/* speex 0/8/2, iLBC 30. */
PJ_DECL(void) pjmedia_audio_codec_config_default(pjmedia_audio_codec_config *cfg);

/* Engine extension: when set, called after every built-in codec registered; its status is the
 * result of pjmedia_codec_register_audio_codecs. */
PJ_DECL_DATA(pj_status_t (*pjmedia_codec_opus_init_hook)(pjmedia_endpt *endpt));

/* NULL endpt: PJ_EINVAL; NULL c: defaults; iLBC mode other than 20/30: PJ_EINVAL. Registers speex,
 * iLBC, GSM, G.711, G.722, L16, SILK in that order, stopping at the first failure. */
PJ_DECL(pj_status_t) pjmedia_codec_register_audio_codecs(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *c);

PJ_END_DECL

#include <pjmedia/g711.h>
#include <pjmedia-codec/g722.h>
#include <pjmedia-codec/gsm.h>
#include <pjmedia-codec/ilbc.h>
#include <pjmedia-codec/l16.h>
#include <pjmedia-codec/silk.h>
#include <pjmedia-codec/speex.h>

#endif /* __PJMEDIA_CODEC_AUDIO_CODECS_H__ */
