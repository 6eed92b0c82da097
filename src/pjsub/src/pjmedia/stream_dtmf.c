/* DTMF as RFC 4733 telephone events: digits queued by dial_dtmf go out in place of audio
 * packets; received events become digits for get_dtmf. */
#include "stream_internal.h"

#include <pjmedia/errno.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

/* Event length in RTP timestamp units. With PJMEDIA_DTMF_DURATION_MSEC set, that many ms of the
 * RTP clock instead. */
#ifndef PJMEDIA_DTMF_DURATION_MSEC
#  define PJMEDIA_DTMF_DURATION_MSEC 0
#endif

#define DTMF_EVENT_LEN          4
#define DTMF_VOLUME             10
#define DTMF_END_BIT            0x80
#define DTMF_END_PACKETS        3       /* the final packet is sent this many times */

static const char digit_map[16] = { '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                                    '*', '#', 'A', 'B', 'C', 'D' };

static pj_uint32_t event_length(const pjmedia_stream *stream)
{
#if PJMEDIA_DTMF_DURATION_MSEC
    unsigned rtp_clock = pjsub_stream_rtp_ts_len(stream, stream->si.fmt.clock_rate);
    return (pj_uint32_t)((pj_uint64_t)PJMEDIA_DTMF_DURATION_MSEC * rtp_clock / 1000);
#else
    PJ_UNUSED_ARG(stream);
    return PJMEDIA_DTMF_DURATION;
#endif
}

static int event_of(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c == '*')
        return 10;
    if (c == '#')
        return 11;
    if (c >= 'a' && c <= 'd')
        return c - 'a' + 12;
    if (c >= 'A' && c <= 'D')
        return c - 'A' + 12;
    return -1;
}

/* The queue length changes under jb_mutex; the encode path also peeks at it without the lock. */
static void set_tx_count(pjmedia_stream *stream, unsigned count)
{
    __atomic_store_n(&stream->tx_dtmf_count, count, __ATOMIC_RELEASE);
}

PJ_DEF(pj_status_t) pjmedia_stream_dial_dtmf(pjmedia_stream *stream, const pj_str_t *ascii_digits)
{
    PJ_ASSERT_RETURN(stream && ascii_digits, PJ_EINVAL);
    PJ_ASSERT_RETURN(ascii_digits->slen >= 0 && (ascii_digits->ptr || ascii_digits->slen == 0), PJ_EINVAL);
    if (stream->tx_event_pt < 0)
        return PJMEDIA_RTP_EREMNORFC2833;

    pj_status_t status = PJ_SUCCESS;
    pj_mutex_lock(stream->jb_mutex);
    if (stream->tx_dtmf_count + (pj_size_t)ascii_digits->slen >= STREAM_DTMF_QUEUE) {
        status = PJ_ETOOMANY;
    } else {
        /* Every digit is checked before any is queued: a bad one queues nothing. */
        for (pj_ssize_t i = 0; i < ascii_digits->slen; ++i) {
            if (event_of(ascii_digits->ptr[i]) < 0) {
                status = PJMEDIA_RTP_EINDTMF;
                break;
            }
        }
        if (status == PJ_SUCCESS) {
            unsigned count = stream->tx_dtmf_count;
            for (pj_ssize_t i = 0; i < ascii_digits->slen; ++i) {
                stream_dtmf_digit *digit = &stream->tx_dtmf[count++];
                digit->event = event_of(ascii_digits->ptr[i]);
                digit->duration = 0;
                digit->ebit_cnt = 0;
            }
            set_tx_count(stream, count);
        }
    }
    pj_mutex_unlock(stream->jb_mutex);
    return status;
}

/* Writes the head digit's next event into the encoder's packet buffer, after the RTP header.
 * forced_end: the last packet of a digit cut short. */
static void build_event(pjmedia_stream *stream, unsigned rtp_ts_len, pj_bool_t forced_end, pj_bool_t *first,
                        pj_bool_t *last, char *digit_char)
{
    stream_dtmf_digit *digit = &stream->tx_dtmf[0];
    const pj_uint32_t length = event_length(stream);
    pj_uint8_t *payload = (pj_uint8_t *)stream->enc.buf + sizeof(pjmedia_rtp_hdr);

    *first = digit->duration == 0;
    *last = PJ_FALSE;
    *digit_char = digit_map[digit->event];
    digit->duration += rtp_ts_len;
    if (digit->duration > length || forced_end)
        digit->duration = length;

    pj_uint8_t e_vol = DTMF_VOLUME;
    if (forced_end) {
        e_vol |= DTMF_END_BIT;
        *last = PJ_TRUE;
    } else if (digit->duration >= length) {
        e_vol |= DTMF_END_BIT;
        if (++digit->ebit_cnt >= DTMF_END_PACKETS)
            *last = PJ_TRUE;
    }
    payload[0] = (pj_uint8_t)digit->event;
    payload[1] = e_vol;
    payload[2] = (pj_uint8_t)(digit->duration >> 8);
    payload[3] = (pj_uint8_t)digit->duration;

    if (*last) {
        pj_memmove(&stream->tx_dtmf[0], &stream->tx_dtmf[1], (stream->tx_dtmf_count - 1) * sizeof(stream->tx_dtmf[0]));
        set_tx_count(stream, stream->tx_dtmf_count - 1);
    }
}

static void send_event(pjmedia_stream *stream, pj_bool_t marker, unsigned ts_len)
{
    stream_channel *channel = &stream->enc;
    const void *hdr;
    int hdr_len;
    pjmedia_rtp_encode_rtp(&channel->rtp, stream->tx_event_pt, marker, DTMF_EVENT_LEN, (int)ts_len, &hdr, &hdr_len);
    pj_memcpy(channel->buf, hdr, sizeof(pjmedia_rtp_hdr));

    if (stream->si.dir != PJMEDIA_DIR_DECODING)
        pjsub_stream_check_tx_rtcp(stream, pj_ntohl(channel->rtp.out_hdr.ts));

    pj_status_t status =
        pjmedia_transport_send_rtp(stream->transport, channel->buf, sizeof(pjmedia_rtp_hdr) + DTMF_EVENT_LEN);
    if (status != PJ_SUCCESS) {
        PJ_PERROR(4, (stream->name, status, "Error sending RTP"));
        return;
    }
    pj_mutex_lock(stream->rtcp_mutex);
    pjmedia_rtcp_tx_rtp(&stream->rtcp, DTMF_EVENT_LEN);
    pj_mutex_unlock(stream->rtcp_mutex);
}

PJ_DEF(pj_bool_t) pjsub_stream_tx_dtmf(pjmedia_stream *stream, unsigned rtp_ts_len)
{
    pj_bool_t first, last;
    char digit_char;

    /* Every packet asks, digits are rare: an empty queue is seen without the lock. */
    if (__atomic_load_n(&stream->tx_dtmf_count, __ATOMIC_ACQUIRE) == 0)
        return PJ_FALSE;
    pj_mutex_lock(stream->jb_mutex);
    if (stream->tx_dtmf_count == 0) {
        pj_mutex_unlock(stream->jb_mutex);
        return PJ_FALSE;
    }
    build_event(stream, rtp_ts_len, PJ_FALSE, &first, &last, &digit_char);
    pj_mutex_unlock(stream->jb_mutex);

    if (first)
        PJ_LOG(5, (stream->name, "Sending DTMF digit id %c", digit_char));
    /* Every packet of an event carries the event's timestamp: only the first moves the clock. */
    send_event(stream, first, first ? rtp_ts_len : 0);
    if (last) {
        /* The clock catches up with the event's length (and the two repeated end packets), so
         * that audio resumes after it. */
        pjmedia_rtp_encode_rtp(&stream->enc.rtp, stream->tx_event_pt, 0, 0,
                               (int)(event_length(stream) + 2 * rtp_ts_len - rtp_ts_len), NULL, NULL);
    }
    return PJ_TRUE;
}

PJ_DEF(void) pjsub_stream_finish_dtmf(pjmedia_stream *stream)
{
    pj_bool_t first, last;
    char digit_char;

    if (!stream->jb_mutex || stream->tx_event_pt < 0)
        return;
    pj_mutex_lock(stream->jb_mutex);
    pj_bool_t in_progress = stream->tx_dtmf_count > 0 && stream->tx_dtmf[0].duration > 0;
    if (in_progress)
        build_event(stream, 0, PJ_TRUE, &first, &last, &digit_char);
    pj_mutex_unlock(stream->jb_mutex);
    if (in_progress)
        send_event(stream, PJ_FALSE, 0);
}

PJ_DEF(void) pjsub_stream_rx_dtmf(pjmedia_stream *stream, const void *payload, unsigned payload_len)
{
    if (payload_len < DTMF_EVENT_LEN)
        return;
    const pj_uint8_t *p = (const pj_uint8_t *)payload;
    int event = p[0];
    pj_uint32_t duration = ((pj_uint32_t)p[2] << 8) | p[3];

    pj_mutex_lock(stream->jb_mutex);
    /* The same event again with a duration that did not go back: a continuation, or a
     * repeated end packet. */
    if (stream->last_dtmf >= 0 && event == stream->last_dtmf && duration >= stream->last_dtmf_dur) {
        stream->last_dtmf_dur = duration;
        pj_mutex_unlock(stream->jb_mutex);
        return;
    }
    if (event >= (int)PJ_ARRAY_SIZE(digit_map)) {
        pj_mutex_unlock(stream->jb_mutex);
        PJ_LOG(5, (stream->name, "Ignored RTP pkt with bad DTMF event %d", event));
        return;
    }
    stream->last_dtmf = event;
    stream->last_dtmf_dur = duration;
    if (stream->rx_dtmf_count >= STREAM_DTMF_QUEUE) {
        /* Nobody reads them: the oldest digit makes room. */
        pj_memmove(stream->rx_dtmf, stream->rx_dtmf + 1, STREAM_DTMF_QUEUE - 1);
        --stream->rx_dtmf_count;
    }
    stream->rx_dtmf[stream->rx_dtmf_count++] = digit_map[event];
    pj_mutex_unlock(stream->jb_mutex);
    PJ_LOG(5, (stream->name, "Received DTMF digit %c, vol=%d", digit_map[event], p[1] & 0x3F));
}

PJ_DEF(pj_status_t) pjmedia_stream_get_dtmf(pjmedia_stream *stream, char *ascii_digits, unsigned *size)
{
    PJ_ASSERT_RETURN(stream && ascii_digits && size, PJ_EINVAL);
    pj_mutex_lock(stream->jb_mutex);
    unsigned n = *size < stream->rx_dtmf_count ? *size : stream->rx_dtmf_count;
    if (n) {
        pj_memcpy(ascii_digits, stream->rx_dtmf, n);
        pj_memmove(stream->rx_dtmf, stream->rx_dtmf + n, stream->rx_dtmf_count - n);
        stream->rx_dtmf_count -= n;
    }
    *size = n;
    pj_mutex_unlock(stream->jb_mutex);
    return PJ_SUCCESS;
}

PJ_DEF(pj_bool_t) pjmedia_stream_check_dtmf(pjmedia_stream *stream)
{
    PJ_ASSERT_RETURN(stream, PJ_FALSE);
    pj_mutex_lock(stream->jb_mutex);
    pj_bool_t any = stream->rx_dtmf_count > 0;
    pj_mutex_unlock(stream->jb_mutex);
    return any;
}
