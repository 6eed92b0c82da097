/* G.722's RTP clock is 8 kHz for 16 kHz audio (RFC 3551), but some peers stamp their packets
 * at 16 kHz. The receiver learns which from the first in-sequence packets. */
#include "stream_internal.h"

#include <pj/log.h>

#define G722_RX_CHECK_PACKETS   50

PJ_DEF(unsigned) pjsub_stream_g722_rx_span(pjmedia_stream *stream, const pjmedia_rtp_status *st, pj_uint32_t ts,
                                           unsigned frame_cnt)
{
    if (stream->g722_rx_check_cnt == 0)
        return stream->rx_ts_span;

    /* Only two consecutive packets, the timestamp going forward, tell the span: a loss or a
     * swap would mislead. */
    if (st->diff == 1 && stream->g722_rx_last_ts && ts > stream->g722_rx_last_ts && stream->g722_rx_last_cnt) {
        /* Samples of one frame at the audio clock. */
        unsigned full = stream->dec_samples_per_frame / stream->codec_param.info.channel_cnt;
        unsigned peer = (ts - stream->g722_rx_last_ts) / stream->g722_rx_last_cnt;
        if (peer == full || peer == full / 2) {
            if (peer < stream->rx_ts_span) {
                stream->rx_ts_span = peer;
                stream->g722_rx_check_cnt = 1;
            }
            if (--stream->g722_rx_check_cnt == 0) {
                PJ_LOG(4, (stream->name, "G722 codec used, remote samples per frame detected = %u",
                           stream->rx_ts_span));
                /* Frames filed under the old span would sit at the wrong places. */
                pjmedia_jbuf_reset(stream->jb);
            }
        }
    }
    stream->g722_rx_last_ts = ts;
    stream->g722_rx_last_cnt = frame_cnt;
    return stream->rx_ts_span;
}
