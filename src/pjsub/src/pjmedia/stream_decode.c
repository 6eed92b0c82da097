/* Decode path: get_frame fills one port frame of PCM from the jitter buffer, through the codec
 * or through the codec proxy the engine's hook hands out, concealing what is missing. */
#include "stream_internal.h"

#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

/* Recovery used wherever the stream conceals a frame: the proxy's when the hook answers for
 * the codec (asked on every call), else the codec's own. */
static pj_status_t recover_frame(pjmedia_stream *stream, unsigned out_size, pjmedia_frame *out)
{
    PjmediaCodecExtendedOp *ext =
        pjmedia_stream_codec_proxy_hook ? (*pjmedia_stream_codec_proxy_hook)(stream->codec) : NULL;
    if (ext && ext->ext_recover) {
        CodecExtRecover args;
        args.codec = stream->codec;
        args.output_size = out_size;
        args.output = out;
        args.jb = stream->jb;
        return (*ext->ext_recover)(&args);
    }
    return pjmedia_codec_recover(stream->codec, out_size, out);
}

static pj_bool_t may_conceal(const pjmedia_stream *stream)
{
    return stream->codec->op->recover && stream->codec_param.setting.plc && stream->plc_cnt < stream->max_plc_cnt;
}

/* One concealed codec frame at out, with room samples left; counts towards the limit. */
static pj_status_t conceal_frame(pjmedia_stream *stream, pj_int16_t *out, unsigned room)
{
    pjmedia_frame conceal;
    pj_bzero(&conceal, sizeof(conceal));
    conceal.buf = out;
    conceal.size = (pj_size_t)room * 2;
    pj_status_t status = recover_frame(stream, (unsigned)conceal.size, &conceal);
    ++stream->plc_cnt;
    return status;
}

static void zero_samples(pj_int16_t *samples, unsigned count)
{
    pj_bzero(samples, (pj_size_t)count * 2);
}

/* One read from the jitter buffer (or the proxy) into the decoder's packet buffer. */
typedef struct jb_read {
    char        type;
    pj_size_t   size;
    pj_uint32_t bit_info;
    pj_uint32_t ts;
    int         seq;
} jb_read;

static void read_frame(pjmedia_stream *stream, PjmediaCodecExtendedOp *ext, jb_read *r)
{
    pj_bzero(r, sizeof(*r));
    if (ext && ext->ext_jb_get) {
        CodecExtJbGet args;
        pj_bzero(&args, sizeof(args));
        args.codec = stream->codec;
        args.jb = stream->jb;
        args.buf = stream->dec.buf;
        (*ext->ext_jb_get)(&args);
        r->type = args.frame_type;
        r->size = args.size;
        r->bit_info = args.bit_info;
        r->ts = args.ts;
        r->seq = args.seq;
    } else {
        pjmedia_jbuf_get_frame3(stream->jb, stream->dec.buf, &r->size, &r->type, &r->bit_info, &r->ts, &r->seq);
    }
    /* The proxy's answer is not trusted beyond the buffer it was given. */
    if (r->size > stream->dec.buf_size)
        r->size = stream->dec.buf_size;
}

static void log_frame_type_change(pjmedia_stream *stream, char type, pj_bool_t recovered)
{
    if (type == stream->jb_last_frm) {
        ++stream->jb_last_frm_cnt;
        return;
    }
    pjmedia_jb_state state;
    switch (type) {
    case PJMEDIA_JB_MISSING_FRAME:
        PJ_LOG(5, (stream->name, "Frame lost%s!", recovered ? ", recovered" : ""));
        break;
    case PJMEDIA_JB_ZERO_EMPTY_FRAME:
    case PJMEDIA_JB_ZERO_PREFETCH_FRAME:
        pjmedia_jbuf_get_state(stream->jb, &state);
        PJ_LOG(5, (stream->name,
                   type == PJMEDIA_JB_ZERO_EMPTY_FRAME ? "Jitter buffer empty (prefetch=%d)%s"
                                                       : "Jitter buffer is bufferring (prefetch=%d)%s",
                   state.prefetch, recovered ? ", recovered" : ""));
        break;
    default:
        PJ_LOG(5, (stream->name, "Jitter buffer starts returning normal frames (after %d empty/lost)",
                   stream->jb_last_frm_cnt));
        break;
    }
    stream->jb_last_frm = type;
    stream->jb_last_frm_cnt = 1;
}

/* Decodes one normal frame at out; returns the samples it stands for. */
static void decode_frame(pjmedia_stream *stream, PjmediaCodecExtendedOp *ext, const jb_read *r, pj_int16_t *out,
                         unsigned room_samples)
{
    pjmedia_frame in;
    pj_bzero(&in, sizeof(in));
    in.type = PJMEDIA_FRAME_TYPE_AUDIO;
    in.buf = stream->dec.buf;
    in.size = r->size;
    in.bit_info = r->bit_info;

    pjmedia_frame frame_out;
    pj_bzero(&frame_out, sizeof(frame_out));
    frame_out.buf = out;
    frame_out.size = (pj_size_t)room_samples * 2;

    pj_status_t status;
    if (ext && ext->ext_decode) {
        CodecExtDecode args;
        args.codec = stream->codec;
        args.input = &in;
        args.output_size = room_samples * 2;
        args.output = &frame_out;
        args.seq = r->seq;
        args.ts = r->ts;
        args.jb = stream->jb;
        status = (*ext->ext_decode)(&args);
    } else {
        status = pjmedia_codec_decode(stream->codec, &in, room_samples * 2, &frame_out);
    }

    unsigned frame_samples = stream->dec_samples_per_frame < room_samples ? stream->dec_samples_per_frame
                                                                           : room_samples;
    if (status != PJ_SUCCESS) {
        PJ_PERROR(5, (stream->name, status, "codec decode() error"));
        zero_samples(out, frame_samples);
    } else if (frame_out.size / 2 < frame_samples) {
        /* A short payload: what it did not cover is silence, not stale memory. */
        zero_samples(out + frame_out.size / 2, frame_samples - (unsigned)(frame_out.size / 2));
    }
}

PJ_DEF(pj_status_t) pjsub_stream_get_frame(pjmedia_port *port, pjmedia_frame *frame)
{
    pjmedia_stream *stream = (pjmedia_stream *)port->port_data.pdata;

    if (pjsub_stream_is_paused(&stream->dec)) {
        frame->type = PJMEDIA_FRAME_TYPE_NONE;
        frame->size = 0;
        return PJ_SUCCESS;
    }

    const unsigned required = PJMEDIA_PIA_SPF(&port->info);
    const unsigned spf = stream->dec_samples_per_frame;
    pj_int16_t *out = (pj_int16_t *)frame->buf;
    unsigned count = 0;

    pj_mutex_lock(stream->jb_mutex);
    PjmediaCodecExtendedOp *ext =
        pjmedia_stream_codec_proxy_hook ? (*pjmedia_stream_codec_proxy_hook)(stream->codec) : NULL;

    while (count < required) {
        jb_read r;
        read_frame(stream, ext, &r);

        if (r.type == PJMEDIA_JB_NORMAL_FRAME) {
            stream->plc_cnt = 0;
            decode_frame(stream, ext, &r, out + count, required - count);
            log_frame_type_change(stream, r.type, PJ_FALSE);
            count += spf;
        } else if (r.type == PJMEDIA_JB_MISSING_FRAME) {
            pj_status_t status = may_conceal(stream) ? conceal_frame(stream, out + count, required - count)
                                                     : PJ_ENOTSUP;
            if (status != PJ_SUCCESS)
                zero_samples(out + count, required - count);
            log_frame_type_change(stream, r.type, status == PJ_SUCCESS);
            count += spf;
        } else {
            /* Nothing buffered (empty or still prefetching): conceal while allowed, frame by
             * frame, then silence; the rest of this port frame is done either way. */
            pj_bool_t recovered = PJ_FALSE;
            while (count < required && may_conceal(stream)) {
                if (conceal_frame(stream, out + count, required - count) != PJ_SUCCESS)
                    break;
                recovered = PJ_TRUE;
                count += spf;
            }
            if (count < required)
                zero_samples(out + count, required - count);
            log_frame_type_change(stream, r.type, recovered);
            count = required;
        }
    }
    pj_mutex_unlock(stream->jb_mutex);

    if (count == 0) {
        frame->type = PJMEDIA_FRAME_TYPE_NONE;
        frame->size = 0;
    } else {
        frame->type = PJMEDIA_FRAME_TYPE_AUDIO;
        frame->size = (pj_size_t)required * 2;
        frame->timestamp.u64 = 0;
    }
    return PJ_SUCCESS;
}
