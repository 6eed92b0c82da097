/* Which audio codecs the subset builds. */
#ifndef __PJMEDIA_CODEC_CONFIG_H__
#define __PJMEDIA_CODEC_CONFIG_H__

#include <pjmedia/types.h>

#ifndef PJMEDIA_HAS_L16_CODEC
/* Each guarded default can be set to 0 on the compiler command line to leave that codec out of the
   build. */
#  define PJMEDIA_HAS_L16_CODEC 1
#endif
#ifndef PJMEDIA_HAS_GSM_CODEC
#  define PJMEDIA_HAS_GSM_CODEC 1
#endif
#ifndef PJMEDIA_HAS_SPEEX_CODEC
#  define PJMEDIA_HAS_SPEEX_CODEC 1
#endif
#ifndef PJMEDIA_HAS_ILBC_CODEC
#  define PJMEDIA_HAS_ILBC_CODEC 1
#endif
#ifndef PJMEDIA_HAS_G722_CODEC
#  define PJMEDIA_HAS_G722_CODEC 1
#endif
#ifndef PJMEDIA_HAS_SILK_CODEC
#  define PJMEDIA_HAS_SILK_CODEC 1
#endif
/* These are unguarded, so a definition made before this header would be redefined, and the
   compiler would warn for a differing value. */
#define PJMEDIA_HAS_OPUS_CODEC         0   /* the engine brings its own Opus factory */
#define PJMEDIA_HAS_PASSTHROUGH_CODECS 0
#define PJMEDIA_HAS_G7221_CODEC        0
#define PJMEDIA_HAS_INTEL_IPP          0
#define PJMEDIA_HAS_OPENCORE_AMRNB_CODEC 0

/* Speex defaults. */
#ifndef PJMEDIA_CODEC_SPEEX_DEFAULT_QUALITY
#  define PJMEDIA_CODEC_SPEEX_DEFAULT_QUALITY 8
#endif
#ifndef PJMEDIA_CODEC_SPEEX_DEFAULT_COMPLEXITY
/* Used when pjmedia_codec_speex_init gets -1 for quality or complexity. */
#  define PJMEDIA_CODEC_SPEEX_DEFAULT_COMPLEXITY 2
#endif

/* iLBC mode (20 or 30 ms). */
#ifndef PJMEDIA_CODEC_ILBC_DEFAULT_MODE
#  define PJMEDIA_CODEC_ILBC_DEFAULT_MODE 30
#endif

#endif /* __PJMEDIA_CODEC_CONFIG_H__ */
