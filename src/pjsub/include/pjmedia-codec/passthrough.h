/* Passthrough codecs are not built; only the setting type is kept for the codec config. */
#ifndef __PJMEDIA_CODEC_PASSTHROUGH_H__
#define __PJMEDIA_CODEC_PASSTHROUGH_H__

#include <pjmedia-codec/types.h>

PJ_BEGIN_DECL

typedef struct pjmedia_codec_passthrough_setting {
    unsigned        fmt_cnt;
    pjmedia_format *fmts;
    unsigned        ilbc_mode;
} pjmedia_codec_passthrough_setting;

PJ_END_DECL

#endif /* __PJMEDIA_CODEC_PASSTHROUGH_H__ */
