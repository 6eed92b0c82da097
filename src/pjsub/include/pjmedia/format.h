/* Media formats (audio detail only is used by the subset). */
#ifndef __PJMEDIA_FORMAT_H__
#define __PJMEDIA_FORMAT_H__

#include <pjmedia/types.h>

PJ_BEGIN_DECL

typedef enum pjmedia_format_id {
    /* L16 is 0, so a zero-filled format id reads as linear PCM. The coded formats use
       four-character codes built by PJMEDIA_FOURCC, and PCMA/ALAW and PCMU/ULAW are two names for
       one value each. */
    PJMEDIA_FORMAT_L16   = 0,
    PJMEDIA_FORMAT_PCM   = PJMEDIA_FORMAT_L16,
    PJMEDIA_FORMAT_PCMA  = PJMEDIA_FOURCC('A', 'L', 'A', 'W'),
    PJMEDIA_FORMAT_ALAW  = PJMEDIA_FORMAT_PCMA,
    PJMEDIA_FORMAT_PCMU  = PJMEDIA_FOURCC('U', 'L', 'A', 'W'),
    PJMEDIA_FORMAT_ULAW  = PJMEDIA_FORMAT_PCMU,
    PJMEDIA_FORMAT_AMR   = PJMEDIA_FOURCC(' ', 'A', 'M', 'R'),
    PJMEDIA_FORMAT_G729  = PJMEDIA_FOURCC('G', '7', '2', '9'),
    PJMEDIA_FORMAT_ILBC  = PJMEDIA_FOURCC('I', 'L', 'B', 'C')
} pjmedia_format_id;

typedef enum pjmedia_format_detail_type {
    PJMEDIA_FORMAT_DETAIL_NONE,
    PJMEDIA_FORMAT_DETAIL_AUDIO,
    PJMEDIA_FORMAT_DETAIL_VIDEO,
    PJMEDIA_FORMAT_DETAIL_MAX
} pjmedia_format_detail_type;

typedef struct pjmedia_audio_format_detail {
    unsigned    clock_rate;
    unsigned    channel_count;
    unsigned    frame_time_usec;
    unsigned    bits_per_sample;
    pj_uint32_t avg_bps;
    pj_uint32_t max_bps;
} pjmedia_audio_format_detail;

typedef struct pjmedia_video_format_detail {
    pjmedia_rect_size size;
    pjmedia_ratio     fps;
    pj_uint32_t       avg_bps;
    pj_uint32_t       max_bps;
} pjmedia_video_format_detail;

#define PJMEDIA_FORMAT_DETAIL_USER_SIZE 1

/* id carries a pjmedia_format_id value, and detail_type says which member of det is filled;
   pjmedia_format_get_audio_format_detail returns NULL unless the format is audio. */
typedef struct pjmedia_format {
    pj_uint32_t                id;
    pjmedia_type               type;
    pjmedia_format_detail_type detail_type;
    union {
        pjmedia_audio_format_detail aud;
        pjmedia_video_format_detail vid;
        char user[PJMEDIA_FORMAT_DETAIL_USER_SIZE];
    } det;
} pjmedia_format;

/* Audio format: frame_time_usec = spf * 1e6 / channels / clock; avg = max bps = clock * channels * bits. */
PJ_DECL(void) pjmedia_format_init_audio(pjmedia_format *fmt, pj_uint32_t fmt_id, unsigned clock_rate,
                                        unsigned channel_count, unsigned bits_per_sample,
                                        unsigned frame_time_usec, pj_uint32_t avg_bps, pj_uint32_t max_bps);
/* The audio detail, or NULL when fmt is not audio (assert_valid is ignored). */
PJ_DECL(pjmedia_audio_format_detail*) pjmedia_format_get_audio_format_detail(const pjmedia_format *fmt,
                                                                             pj_bool_t assert_valid);
PJ_DECL(pjmedia_format*) pjmedia_format_copy(pjmedia_format *dst, const pjmedia_format *src);

/* Samples per frame over all channels. */
PJ_INLINE(unsigned) PJMEDIA_SPF(unsigned clock_rate, unsigned usec_ptime, unsigned channel_count)
{
    /* Example: 8000 Hz, 20000 us and one channel give 20000*8000/1000000 = 160 samples, and stereo
       gives 320. The product is formed in 64 bits because usec_ptime*clock_rate alone can pass 32
       bits (200000 us at 48000 Hz is 9.6e9). The result is truncated. */
    return (unsigned)((pj_uint64_t)usec_ptime * clock_rate * channel_count / 1000000);
}

PJ_INLINE(unsigned) PJMEDIA_SPF2(unsigned clock_rate, const pjmedia_ratio *fr, unsigned channel_count)
{
    /* Samples per frame from a frame rate: 90000 Hz at 30/1 gives 3000 per channel. The division
       truncates before the channel count multiplies, and num must be nonzero. */
    return (unsigned)((pj_uint64_t)clock_rate * fr->denum / fr->num * channel_count);
}

PJ_INLINE(unsigned) PJMEDIA_FSZ(unsigned bps, unsigned usec_ptime)
{
    /* Frame bytes from a bit rate: 64000 bps at 20000 us gives 64000*20000/8/1000000 = 160. Any
       partial byte is truncated away. */
    return (unsigned)((pj_uint64_t)bps * usec_ptime / 8 / 1000000);
}

PJ_INLINE(unsigned) PJMEDIA_PTIME(const pjmedia_ratio *frame_rate)
{
    /* Frame duration in microseconds: a 30/1 rate gives 1000000/30 = 33333. */
    return (unsigned)((pj_uint64_t)frame_rate->denum * 1000000 / frame_rate->num);
}

PJ_INLINE(unsigned) PJMEDIA_AFD_SPF(const pjmedia_audio_format_detail *pafd)
{
    return PJMEDIA_SPF(pafd->clock_rate, pafd->frame_time_usec, pafd->channel_count);
}

PJ_INLINE(unsigned) PJMEDIA_AFD_AVG_FSZ(const pjmedia_audio_format_detail *pafd)
{
    /* AVG and MAX differ only in which bit rate of the detail they read. */
    return PJMEDIA_FSZ(pafd->avg_bps, pafd->frame_time_usec);
}

PJ_INLINE(unsigned) PJMEDIA_AFD_MAX_FSZ(const pjmedia_audio_format_detail *pafd)
{
    return PJMEDIA_FSZ(pafd->max_bps, pafd->frame_time_usec);
}

PJ_END_DECL

#endif /* __PJMEDIA_FORMAT_H__ */
