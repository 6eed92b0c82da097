/* Media frames passed between ports. */
#ifndef __PJMEDIA_FRAME_H__
#define __PJMEDIA_FRAME_H__

#include <pjmedia/types.h>

PJ_BEGIN_DECL

typedef enum pjmedia_frame_type {
    PJMEDIA_FRAME_TYPE_NONE = 0,
    PJMEDIA_FRAME_TYPE_AUDIO = 1,
    PJMEDIA_FRAME_TYPE_EXTENDED = 2,
    PJMEDIA_FRAME_TYPE_VIDEO = 3
} pjmedia_frame_type;

typedef struct pjmedia_frame {
    pjmedia_frame_type type;
    void              *buf;
    pj_size_t          size;        /* bytes */
    /* The timestamp counts samples, so at 8000 Hz consecutive 20 ms frames step by 160. */
    pj_timestamp       timestamp;   /* in samples */
    pj_uint32_t        bit_info;
} pjmedia_frame;

PJ_INLINE(void) pjmedia_frame_copy(pjmedia_frame *dst, const pjmedia_frame *src)
{
    dst->type = src->type;
    dst->timestamp = src->timestamp;
    dst->bit_info = src->bit_info;
    dst->size = src->size;
    /* The copy runs only when there are bytes and the buffers differ, so copying a frame onto
       itself updates just the header. dst->buf must already have room for src->size bytes, and a
       zero size leaves dst's bytes alone. */
    if (src->size && dst->buf != src->buf) {
        const char *s = (const char*)src->buf;
        char *d = (char*)dst->buf;
        pj_size_t i;
        for (i = 0; i < src->size; ++i)
            d[i] = s[i];
    }
}

PJ_END_DECL

#endif /* __PJMEDIA_FRAME_H__ */
