/* Encode path: one put_frame of PCM from the conference becomes one RTP packet (or, in VAD
 * silence, only a step of the RTP clock). */
#include "stream_internal.h"

#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

static void restore_vad(pjmedia_stream *stream, unsigned ts_len)
{
    stream->tx_samples += ts_len;
    if (stream->tx_samples > stream->vad_suspend_samples) {
        pjmedia_codec_modify(stream->codec, &stream->codec_param);
        stream->vad_suspended = PJ_FALSE;
        PJ_LOG(4, (stream->name, "VAD re-enabled"));
    }
}

PJ_DEF(pj_status_t) pjsub_stream_put_frame(pjmedia_port *port, pjmedia_frame *frame)
{
    pjmedia_stream *stream = (pjmedia_stream *)port->port_data.pdata;
    stream_channel *channel = &stream->enc;
    unsigned channels = stream->si.fmt.channel_cnt ? stream->si.fmt.channel_cnt : 1;
    pjmedia_frame input = *frame;

    /* No one transmits to us: encode silence, so that the clock runs and VAD decides. */
    if (input.type == PJMEDIA_FRAME_TYPE_NONE) {
        input.type = PJMEDIA_FRAME_TYPE_AUDIO;
        input.buf = NULL;
        input.size = (pj_size_t)stream->enc_samples_per_pkt * 2;
    }

    unsigned ts_len = input.type == PJMEDIA_FRAME_TYPE_AUDIO ? (unsigned)(input.size / 2 / channels) : 0;
    if (stream->vad_suspended)
        restore_vad(stream, ts_len);

    if (pjsub_stream_is_paused(channel))
        return PJ_SUCCESS;

    const unsigned rtp_ts_len = pjsub_stream_rtp_ts_len(stream, ts_len);
    /* Queued digits take the packet slots; the audio of those slots is dropped. */
    if (stream->tx_event_pt >= 0 && pjsub_stream_tx_dtmf(stream, rtp_ts_len))
        return PJ_SUCCESS;

    if (input.type == PJMEDIA_FRAME_TYPE_AUDIO && input.buf == NULL) {
        /* At most one packet of our zeros; more would read past them. */
        if (input.size > (pj_size_t)stream->enc_samples_per_pkt * 2)
            input.size = (pj_size_t)stream->enc_samples_per_pkt * 2;
        input.buf = stream->zero_pcm;
    }

    pj_uint8_t *pkt = (pj_uint8_t *)channel->buf;
    const unsigned hdr_len = (unsigned)sizeof(pjmedia_rtp_hdr);
    pjmedia_frame out;
    pj_bzero(&out, sizeof(out));
    out.buf = pkt + hdr_len;
    if (input.type == PJMEDIA_FRAME_TYPE_AUDIO && input.size > 0) {
        pj_status_t status = pjmedia_codec_encode(stream->codec, &input, channel->buf_size - hdr_len, &out);
        if (status != PJ_SUCCESS) {
            PJ_PERROR(4, (stream->name, status, "Codec encode() error"));
            return status;
        }
        /* A codec must never report more than it was given room for. */
        if (out.size > channel->buf_size - hdr_len)
            out.size = 0;
    }

    const void *rtp_hdr;
    int rtp_hdr_len;
    pj_bool_t marker = PJ_FALSE;
    if (out.size == 0) {
        /* Silence: the clock runs, nothing is sent, the next packet starts a talkspurt. */
        pjmedia_rtp_encode_rtp(&channel->rtp, (int)channel->pt, 0, 0, (int)rtp_ts_len, &rtp_hdr, &rtp_hdr_len);
        if (stream->is_streaming) {
            PJ_LOG(5, (stream->name, "Starting silence"));
            stream->is_streaming = PJ_FALSE;
        }
    } else {
        if (!stream->is_streaming) {
            marker = PJ_TRUE;
            stream->is_streaming = PJ_TRUE;
            PJ_LOG(5, (stream->name, "Start talksprut.."));
        }
        pjmedia_rtp_encode_rtp(&channel->rtp, (int)channel->pt, marker, (int)out.size, (int)rtp_ts_len, &rtp_hdr,
                               &rtp_hdr_len);
        pj_memcpy(pkt, rtp_hdr, hdr_len);
    }

    if (stream->si.dir != PJMEDIA_DIR_DECODING)
        pjsub_stream_check_tx_rtcp(stream, pj_ntohl(channel->rtp.out_hdr.ts));

    if (out.size == 0)
        return PJ_SUCCESS;

    pj_status_t status = pjmedia_transport_send_rtp(stream->transport, pkt, hdr_len + out.size);
    if (status != PJ_SUCCESS) {
        PJ_PERROR(4, (stream->name, status, "Error sending RTP"));
        return PJ_SUCCESS;
    }
    pj_mutex_lock(stream->rtcp_mutex);
    pjmedia_rtcp_tx_rtp(&stream->rtcp, (unsigned)out.size);
    pj_mutex_unlock(stream->rtcp_mutex);
    return PJ_SUCCESS;
}
