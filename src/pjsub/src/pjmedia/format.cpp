#include <pjmedia/format.h>
#include <pjmedia/port.h>
#include <pjmedia/types.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/string.h>

extern "C" {

const char *pjmedia_type_name(pjmedia_type t)
{
    switch (t) {
    case PJMEDIA_TYPE_NONE: return "none";
    case PJMEDIA_TYPE_AUDIO: return "audio";
    case PJMEDIA_TYPE_VIDEO: return "video";
    case PJMEDIA_TYPE_APPLICATION: return "application";
    default: return "unknown";
    }
}

pjmedia_type pjmedia_get_type(const pj_str_t *name)
{
    static const pjmedia_type kTypes[] = {PJMEDIA_TYPE_NONE, PJMEDIA_TYPE_AUDIO, PJMEDIA_TYPE_VIDEO,
                                          PJMEDIA_TYPE_APPLICATION};
    for (pjmedia_type t : kTypes) {
        if (name && pj_strcmp2(name, pjmedia_type_name(t)) == 0)
            return t;
    }
    return PJMEDIA_TYPE_UNKNOWN;
}

void pjmedia_format_init_audio(pjmedia_format *fmt, pj_uint32_t fmt_id, unsigned clock_rate, unsigned channel_count,
                               unsigned bits_per_sample, unsigned frame_time_usec, pj_uint32_t avg_bps,
                               pj_uint32_t max_bps)
{
    pj_bzero(fmt, sizeof(*fmt));
    fmt->id = fmt_id;
    fmt->type = PJMEDIA_TYPE_AUDIO;
    fmt->detail_type = PJMEDIA_FORMAT_DETAIL_AUDIO;
    fmt->det.aud.clock_rate = clock_rate;
    fmt->det.aud.channel_count = channel_count;
    fmt->det.aud.bits_per_sample = bits_per_sample;
    fmt->det.aud.frame_time_usec = frame_time_usec;
    fmt->det.aud.avg_bps = avg_bps;
    fmt->det.aud.max_bps = max_bps;
}

pjmedia_audio_format_detail *pjmedia_format_get_audio_format_detail(const pjmedia_format *fmt, pj_bool_t assert_valid)
{
    PJ_UNUSED_ARG(assert_valid);
    if (!fmt || fmt->detail_type != PJMEDIA_FORMAT_DETAIL_AUDIO)
        return nullptr;
    return const_cast<pjmedia_audio_format_detail*>(&fmt->det.aud);
}

pjmedia_format *pjmedia_format_copy(pjmedia_format *dst, const pjmedia_format *src)
{
    *dst = *src;
    return dst;
}

pj_status_t pjmedia_port_info_init(pjmedia_port_info *info, const pj_str_t *name, unsigned signature,
                                   unsigned clock_rate, unsigned channel_count, unsigned bits_per_sample,
                                   unsigned samples_per_frame)
{
    PJ_ASSERT_RETURN(info && clock_rate && channel_count, PJ_EINVAL);
    pj_bzero(info, sizeof(*info));
    info->signature = signature;
    info->dir = PJMEDIA_DIR_ENCODING_DECODING;
    if (name)
        info->name = *name;
    unsigned frame_time_usec = (unsigned)((pj_uint64_t)samples_per_frame * 1000000 / channel_count / clock_rate);
    pj_uint32_t bps = clock_rate * channel_count * bits_per_sample;
    pjmedia_format_init_audio(&info->fmt, PJMEDIA_FORMAT_L16, clock_rate, channel_count, bits_per_sample,
                              frame_time_usec, bps, bps);
    return PJ_SUCCESS;
}

pj_status_t pjmedia_port_info_init2(pjmedia_port_info *info, const pj_str_t *name, unsigned signature,
                                    pjmedia_dir dir, const pjmedia_format *fmt)
{
    PJ_ASSERT_RETURN(info && fmt, PJ_EINVAL);
    pj_bzero(info, sizeof(*info));
    info->signature = signature;
    info->dir = dir;
    if (name)
        info->name = *name;
    info->fmt = *fmt;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_port_get_frame(pjmedia_port *port, pjmedia_frame *frame)
{
    PJ_ASSERT_RETURN(port && frame, PJ_EINVAL);
    if (port->get_frame)
        return port->get_frame(port, frame);
    frame->type = PJMEDIA_FRAME_TYPE_NONE;
    frame->size = 0;
    return PJ_EINVALIDOP;
}

pj_status_t pjmedia_port_put_frame(pjmedia_port *port, pjmedia_frame *frame)
{
    PJ_ASSERT_RETURN(port && frame, PJ_EINVAL);
    if (port->put_frame)
        return port->put_frame(port, frame);
    return PJ_EINVALIDOP;
}

pjmedia_clock_src *pjmedia_port_get_clock_src(pjmedia_port *port, pjmedia_dir dir)
{
    if (port && port->get_clock_src)
        return port->get_clock_src(port, dir);
    return nullptr;
}

pj_status_t pjmedia_port_destroy(pjmedia_port *port)
{
    PJ_ASSERT_RETURN(port, PJ_EINVAL);
    if (port->on_destroy)
        return port->on_destroy(port);
    return PJ_SUCCESS;
}

} // extern "C"
