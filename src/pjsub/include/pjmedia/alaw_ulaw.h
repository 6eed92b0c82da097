/* G.711 sample conversion (ITU-T G.711 A-law and mu-law). */
#ifndef __PJMEDIA_ALAW_ULAW_H__
#define __PJMEDIA_ALAW_ULAW_H__

#include <pj/types.h>

PJ_BEGIN_DECL

PJ_DECL(pj_uint8_t) pjmedia_linear2alaw(int pcm_val);
/* Each G.711 code is one byte, and the decode side gives back the linear sample as an int. */
PJ_DECL(int) pjmedia_alaw2linear(unsigned a_val);
PJ_DECL(pj_uint8_t) pjmedia_linear2ulaw(int pcm_val);
PJ_DECL(int) pjmedia_ulaw2linear(unsigned u_val);
/* Transcodes one companded byte directly between the two laws, so a PCMA payload can be passed on
   as PCMU without a trip through linear samples. */
PJ_DECL(pj_uint8_t) pjmedia_alaw2ulaw(pj_uint8_t aval);
PJ_DECL(pj_uint8_t) pjmedia_ulaw2alaw(pj_uint8_t uval);

/* Whole buffers; count = number of samples. */
PJ_DECL(void) pjmedia_ulaw_encode(pj_uint8_t *dst, const pj_int16_t *src, pj_size_t count);
/* The buffer forms write one byte per sample on encode, so dst needs count bytes and src holds
   count 16-bit samples. */
PJ_DECL(void) pjmedia_alaw_encode(pj_uint8_t *dst, const pj_int16_t *src, pj_size_t count);
PJ_DECL(void) pjmedia_ulaw_decode(pj_int16_t *dst, const pj_uint8_t *src, pj_size_t count);
PJ_DECL(void) pjmedia_alaw_decode(pj_int16_t *dst, const pj_uint8_t *src, pj_size_t count);


PJ_END_DECL

#endif /* __PJMEDIA_ALAW_ULAW_H__ */
