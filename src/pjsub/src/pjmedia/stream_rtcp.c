/* The stream's RTCP: compound packets out (with the send hook), packets in (with the receive
 * hook), and the media-time clock of the periodic reports. */
#include "stream_internal.h"

#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

#include <errno.h>

static const struct rtcp_type_name
{
    unsigned pt;
    const char *name;
} rtcp_type_names[] = {
    {200, "Sender report"}, {201, "Recv report"}, {202, "Src desc"}, {203, "BYE"},
    {204, "APP"}, {205, "Generic feedback"}, {207, "XR"},
};

PJ_DEF(const char *) pjsub_rtcp_type_name(unsigned pt)
{
    for (unsigned i = 0; i < PJ_ARRAY_SIZE(rtcp_type_names); ++i) {
        if (rtcp_type_names[i].pt == pt)
            return rtcp_type_names[i].name;
    }
    return NULL;
}

PJ_DEF(pj_status_t) pjsub_stream_send_rtcp(pjmedia_stream *stream, pj_bool_t with_sdes, pj_bool_t with_bye)
{
    pj_uint8_t *buf = (pj_uint8_t *)stream->out_rtcp_pkt;
    unsigned capacity = stream->out_rtcp_pkt_size;

    /* Held to the end: the output buffer is shared by every sending thread. */
    pj_mutex_lock(stream->rtcp_mutex);

    void *report;
    int report_len = 0;
    pjmedia_rtcp_build_rtcp(&stream->rtcp, &report, &report_len);
    unsigned size = 0;
    if (report_len > 0 && (unsigned)report_len <= capacity) {
        pj_memcpy(buf, report, (pj_size_t)report_len);
        size = (unsigned)report_len;
    }

    if (with_sdes) {
        pjmedia_rtcp_sdes sdes;
        pj_bzero(&sdes, sizeof(sdes));
        sdes.cname = stream->cname;
        pj_size_t len = capacity - size;
        if (pjmedia_rtcp_build_rtcp_sdes(&stream->rtcp, buf + size, &len, &sdes) == PJ_SUCCESS)
            size += (unsigned)len;
    }
    if (with_bye) {
        pj_size_t len = capacity - size;
        if (pjmedia_rtcp_build_rtcp_bye(&stream->rtcp, buf + size, &len, NULL) == PJ_SUCCESS)
            size += (unsigned)len;
    }

    unsigned send_size = size;
    if (pjmedia_stream_rtcp_tx_hook) {
        PjmediaRtcpTx tx;
        pj_bzero(&tx, sizeof(tx));
        FillPjmediaStreamInfo(stream, &tx.info);
        tx.with_sdes = with_sdes;
        tx.with_bye = with_bye;
        tx.with_xr = PJ_FALSE;
        tx.buf = buf;
        tx.size = size;
        tx.capacity = capacity;
        tx.new_size = size;
        (*pjmedia_stream_rtcp_tx_hook)(&tx);
        send_size = tx.new_size <= capacity ? tx.new_size : capacity;
    }

    pj_status_t status = PJ_SUCCESS;
    if (send_size > 0)
        status = pjmedia_transport_send_rtcp(stream->transport, buf, send_size);
    pj_mutex_unlock(stream->rtcp_mutex);

    if (status != PJ_SUCCESS) {
        PJ_PERROR(4, (stream->name, status, "Error sending RTCP"));
    }
    return status;
}

PJ_DEF(void) pjsub_stream_check_tx_rtcp(pjmedia_stream *stream, pj_uint32_t timestamp)
{
    /* The first call only starts the clock. Unsigned difference: the timestamp wraps. */
    if (!stream->rtcp_timer_started) {
        stream->rtcp_timer_started = PJ_TRUE;
        stream->rtcp_last_tx = timestamp;
        return;
    }
    if ((pj_uint32_t)(timestamp - stream->rtcp_last_tx) >= stream->rtcp_interval) {
        pjsub_stream_send_rtcp(stream, !stream->si.rtcp_sdes_bye_disabled, PJ_FALSE);
        stream->rtcp_last_tx = timestamp;
    }
}

PJ_DEF(void) pjsub_stream_on_rx_rtcp(void *user_data, void *pkt, pj_ssize_t size)
{
    pjmedia_stream *stream = (pjmedia_stream *)user_data;

    if (size < 0) {
        pj_status_t status = (pj_status_t)-size;
        if (status == PJ_STATUS_FROM_OS(EAGAIN) || status == PJ_STATUS_FROM_OS(EWOULDBLOCK))
            return;
        PJ_PERROR(4, (stream->name, status, "RTCP recv() error"));
        return;
    }

    if (pjmedia_stream_rtcp_rx_hook) {
        PjmediaRtcpRx rx;
        pj_bzero(&rx, sizeof(rx));
        FillPjmediaStreamInfo(stream, &rx.info);
        rx.pkt = pkt;
        rx.size = size;
        (*pjmedia_stream_rtcp_rx_hook)(&rx);
    }

    pj_mutex_lock(stream->rtcp_mutex);
    pjmedia_rtcp_rx_rtcp(&stream->rtcp, pkt, (pj_size_t)size);
    pj_mutex_unlock(stream->rtcp_mutex);
}
