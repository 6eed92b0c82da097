/* Stream life cycle: creation (in an order whose every step destroy can undo), start, pause,
 * destroy, and the engine's hook variables. */
#include "stream_internal.h"

#include <pjmedia/errno.h>
#include <pjmedia/signatures.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/rand.h>
#include <pj/string.h>

#define THIS_FILE               "stream.c"
#define RTP_HDR_LEN             ((unsigned)sizeof(pjmedia_rtp_hdr))
/* Payload room kept below the MTU for lower layers, as pjmedia does. */
#define RESERVED_PAYLOAD_LEN    20
#define MAX_PKT_LEN             (PJMEDIA_MAX_MTU - RESERVED_PAYLOAD_LEN)
/* Report + one block, SDES with our CNAME, BYE without reason. */
#define RTCP_OUT_BUF_LEN        ((unsigned)sizeof(pjmedia_rtcp_sr_pkt) + 64 + 32)

/* Stays NULL unless the engine installs it. When set, the decode path calls it with the stream's
   codec on every frame, and the table it returns replaces the codec's own recover, jitter-buffer
   read and decode for each entry that is non-NULL. A NULL answer keeps the codec's own operations. */
PJ_DEF_DATA(PjmediaCodecExtendedOp* (*pjmedia_stream_codec_proxy_hook)(pjmedia_codec *codec)) = NULL;
/* Receive-side RTCP hook, NULL until the engine sets it. It is handed a read-only description of
   what arrived. */
PJ_DEF_DATA(void (*pjmedia_stream_rtcp_rx_hook)(const PjmediaRtcpRx *rx)) = NULL;
/* Send-side RTCP hook, NULL until the engine sets it. Its description is passed without const, so
   the hook receives it writable. */
PJ_DEF_DATA(void (*pjmedia_stream_rtcp_tx_hook)(PjmediaRtcpTx *tx)) = NULL;

PJ_DEF(void) FillPjmediaStreamInfo(pjmedia_stream *stream, PjmediaStreamInfo *info)
{
    /* With a NULL stream or info, this returns and leaves info untouched. */
    PJ_ASSERT_ON_FAIL(stream && info, return);
    info->enc_peer_ssrc = stream->enc.rtp.peer_ssrc;
    /* The RTCP session's copy, not the decoder's RTP session: the hooks run on the sending
     * thread (under rtcp_mutex, which guards the copy) or on the worker (its only writer),
     * while the RTP session's value is the worker's alone. */
    info->dec_peer_ssrc = stream->rtcp.peer_ssrc;
    /* This is NULL once destroy has released the codec, so hooks must not assume a live codec. */
    info->codec = stream->codec;
}

/* ---- sizes --------------------------------------------------------------------------- */

/* Largest encoded codec frame in bytes. */
static unsigned codec_frame_bytes(const pjmedia_codec_param *param)
{
    /* A codec-declared receive frame size wins. Otherwise bytes come from max_bps over one frame,
       rounded up: 64000 bps at 20 ms gives (1280000 + 7999) / 8000 = 160. */
    if (param->info.max_rx_frame_size)
        return param->info.max_rx_frame_size;
    pj_uint64_t bytes = ((pj_uint64_t)param->info.max_bps * param->info.frm_ptime + 7999) / 8000;
    /* Never 0, because bound_frames_per_packet divides by this value. */
    return bytes ? (unsigned)bytes : 1;
}

/* The RTP packet buffer: room for the longest packet time, within the MTU. */
static unsigned packet_buffer_size(const pjmedia_codec_param *param)
{
    /* Room for the header plus the longest frame duration at max_bps. The product is 64-bit so
       large rates cannot wrap, and the result is capped at MAX_PKT_LEN. */
    pj_uint64_t size = RTP_HDR_LEN + (pj_uint64_t)param->info.max_bps * PJMEDIA_MAX_FRAME_DURATION_MS / 8000;
    return size > MAX_PKT_LEN ? MAX_PKT_LEN : (unsigned)size;
}

/* A remote a=ptime may ask for up to 255 frames per packet; what we send is bounded by the
 * longest frame duration and by the packet buffer (one frame always fits). */
static void bound_frames_per_packet(pjmedia_stream *stream)
{
    pjmedia_codec_param *param = &stream->codec_param;
    unsigned frame_bytes = codec_frame_bytes(param);
    /* frm_ptime is nonzero here because create_codec rejects zero before calling this. by_time
       counts frames fitting the longest duration, and by_size counts frames fitting the buffer
       after the header. */
    unsigned by_time = PJMEDIA_MAX_FRAME_DURATION_MS / param->info.frm_ptime;
    unsigned by_size = (packet_buffer_size(param) - RTP_HDR_LEN) / frame_bytes;
    unsigned limit = by_time < by_size ? by_time : by_size;
    if (limit == 0)
        limit = 1;
    /* A frames-per-packet of 0 is treated as one frame. */
    if (param->setting.frm_per_pkt == 0)
        param->setting.frm_per_pkt = 1;
    if (param->setting.frm_per_pkt > limit) {
        PJ_LOG(4, (stream->name, "%u frames per packet reduced to %u", param->setting.frm_per_pkt, limit));
        /* limit is below the current value here, so the narrowing cast cannot lose bits. */
        param->setting.frm_per_pkt = (pj_uint8_t)limit;
    }
}

/* ---- creation ------------------------------------------------------------------------ */

static pj_status_t create_codec(pjmedia_stream *stream)
{
    pjmedia_codec_mgr *mgr = pjmedia_endpt_get_codec_mgr(stream->endpt);
    pjmedia_codec_param *param = &stream->codec_param;
    PJ_ASSERT_RETURN(mgr, PJ_EINVAL);

    /* stream->codec is set even if a later step fails, so destroy can hand it back to the manager. */
    pj_status_t status = pjmedia_codec_mgr_alloc_codec(mgr, &stream->si.fmt, &stream->codec);
    if (status != PJ_SUCCESS)
        return status;

    /* Sizes derive from max_bps, so it is never allowed below the average rate. */
    if (param->info.max_bps < param->info.avg_bps)
        param->info.max_bps = param->info.avg_bps;
    /* These checks come before bound_frames_per_packet, which divides by frm_ptime. Later steps
       divide by it or scale by clock and channels. */
    if (param->info.frm_ptime == 0 || param->info.clock_rate == 0 || param->info.channel_cnt == 0)
        return PJ_EINVAL;
    bound_frames_per_packet(stream);

    status = pjmedia_codec_init(stream->codec, stream->pool);
    if (status != PJ_SUCCESS)
        return status;
    /* Set only after init succeeds, so destroy closes the codec only if it was initialised. */
    stream->codec_inited = PJ_TRUE;
    /* The codec is opened with the frames-per-packet value already bounded. */
    status = pjmedia_codec_open(stream->codec, param);
    if (status != PJ_SUCCESS)
        return status;

    /* Only codecs that exchange PCM with the port (no pass-through of encoded frames). */
    if (param->info.fmt_id != PJMEDIA_FORMAT_L16)
        return PJ_ENOTSUP;
    /* Different packet times in each direction would need rebuffering, which is left out. */
    if (param->info.enc_ptime != 0 && param->info.enc_ptime != param->info.frm_ptime)
        return PJ_ENOTSUP;

    stream->vad_enabled = param->setting.vad;
    if (stream->vad_enabled) {
        /* VAD off at the start, so that the peer hears us (and NAT bindings open) at once. */
        pjmedia_codec_param no_vad = *param;
        /* Only a copy loses VAD, so codec_param still records it as negotiated for later
           restoring. For example, at 8000 Hz each 1000 ms of suspension is 8000 samples. */
        no_vad.setting.vad = 0;
        pjmedia_codec_modify(stream->codec, &no_vad);
        stream->vad_suspended = PJ_TRUE;
        stream->vad_suspend_samples = (pj_uint32_t)((pj_uint64_t)PJMEDIA_STREAM_VAD_SUSPEND_MSEC *
                                                    param->info.clock_rate / 1000);
        PJ_LOG(4, (stream->name, "VAD temporarily disabled"));
    }
    return PJ_SUCCESS;
}

static pj_status_t create_port(pjmedia_stream *stream)
{
    const pjmedia_codec_param *param = &stream->codec_param;
    unsigned clock = stream->si.fmt.clock_rate;
    unsigned channels = stream->si.fmt.channel_cnt;
    /* A port frame spans a whole packet. For 8000 Hz mono, 20 ms frames and 2 per packet, ptime is
       40 and spf is 8000 × 40 / 1000 = 320 samples. */
    unsigned ptime = (unsigned)param->info.frm_ptime * param->setting.frm_per_pkt;
    unsigned spf = (unsigned)((pj_uint64_t)clock * ptime * channels / 1000);
    pj_str_t name = pj_str(stream->name);

    pj_status_t status = pjmedia_port_info_init(&stream->port.info, &name, PJMEDIA_SIG_PORT_STREAM, clock, channels,
                                                16, spf);
    if (status != PJ_SUCCESS)
        return status;
    stream->port.info.dir = stream->si.dir;
    /* Lets put_frame and get_frame recover the stream from the port. */
    stream->port.port_data.pdata = stream;
    stream->port.put_frame = &pjsub_stream_put_frame;
    stream->port.get_frame = &pjsub_stream_get_frame;
    stream->enc_samples_per_pkt = spf;
    /* A zero-filled buffer of spf 16-bit samples plus one spare sample. */
    stream->zero_pcm = (pj_int16_t *)pj_pool_zalloc(stream->pool, (pj_size_t)spf * 2 + 2);
    return stream->zero_pcm ? PJ_SUCCESS : PJ_ENOMEM;
}

static pj_status_t create_jitter_buffer(pjmedia_stream *stream)
{
    const pjmedia_stream_info *si = &stream->si;
    const pjmedia_codec_param *param = &stream->codec_param;
    int ptime = param->info.frm_ptime;

    /* Also read by create_channels to size the decoder buffer, so this step must run first. */
    stream->jb_frame_size = codec_frame_bytes(param);
    /* Millisecond settings below one frame time, including 0 or negatives, select defaults. With
       20 ms frames and jb_max 0 this gives 500 / 20 = 25 slots, max prefetch 25 × 4 / 5 = 20, min
       prefetch 1 and init 0. With jb_max 90 it gives ceil(90 / 20) = 5 slots. */
    unsigned max_count = si->jb_max >= ptime ? (unsigned)((si->jb_max + ptime - 1) / ptime) : 500u / (unsigned)ptime;
    unsigned min_pre = si->jb_min_pre >= ptime ? (unsigned)(si->jb_min_pre / ptime) : 1u;
    unsigned max_pre = si->jb_max_pre >= ptime ? (unsigned)(si->jb_max_pre / ptime) : max_count * 4 / 5;
    unsigned init = si->jb_init >= ptime ? (unsigned)(si->jb_init / ptime) : 0u;

    pj_str_t name = pj_str(stream->name);
    pj_status_t status = pjmedia_jbuf_create(stream->pool, &name, stream->jb_frame_size, (unsigned)ptime, max_count,
                                             &stream->jb);
    if (status == PJ_SUCCESS)
        status = pjmedia_jbuf_set_adaptive(stream->jb, init, min_pre, max_pre);
    if (status != PJ_SUCCESS)
        return status;

    /* G.722 (and only it) has an RTP clock of half its audio clock. */
    if (si->fmt.pt == PJMEDIA_RTP_PT_G722) {
        stream->g722_clock = PJ_TRUE;
        stream->g722_rx_check_cnt = 50;
    }
    /* Rounded up. For example, a 100 ms limit with 30 ms frames allows 4 concealed frames in a
       row. */
    stream->max_plc_cnt = (PJMEDIA_MAX_PLC_DURATION_MSEC + (unsigned)ptime - 1) / (unsigned)ptime;
    /* Timestamp units per frame: 20 ms at 8000 Hz is 160. dec_samples_per_frame also multiplies by
       channels, so stereo 48000 Hz at 20 ms gives 1920. */
    stream->rx_ts_span = (unsigned)((pj_uint64_t)ptime * param->info.clock_rate / 1000);
    stream->dec_samples_per_frame =
        (unsigned)((pj_uint64_t)ptime * param->info.clock_rate * param->info.channel_cnt / 1000);
    /* This does not match any jitter-buffer frame type, so the first read is logged as a change. */
    stream->jb_last_frm = (char)-1;
    /* A tiny clock rate can round either value to 0, for example 10 ms at 50 Hz, and that is
       rejected. */
    return stream->rx_ts_span && stream->dec_samples_per_frame ? PJ_SUCCESS : PJ_EINVAL;
}

static pj_status_t create_channel(pjmedia_stream *stream, stream_channel *channel, unsigned pt, unsigned buf_size,
                                  pj_bool_t use_seq_ts)
{
    const pjmedia_stream_info *si = &stream->si;
    pjmedia_rtp_session_setting setting;
    pj_bzero(&setting, sizeof(setting));
    setting.flags = PJMEDIA_RTP_SESSION_SETTING_PT | PJMEDIA_RTP_SESSION_SETTING_SSRC;
    setting.default_pt = (int)pt;
    setting.sender_ssrc = si->ssrc;
    /* Bit 1 of rtp_seq_ts_set supplies the starting sequence number and bit 2 the starting
       timestamp. These apply only where use_seq_ts is true, which is the encoder. */
    if (use_seq_ts && (si->rtp_seq_ts_set & 1)) {
        setting.flags |= PJMEDIA_RTP_SESSION_SETTING_SEQ;
        setting.seq = si->rtp_seq;
    }
    if (use_seq_ts && (si->rtp_seq_ts_set & 2)) {
        setting.flags |= PJMEDIA_RTP_SESSION_SETTING_TS;
        setting.ts = si->rtp_ts;
    }
    pj_status_t status = pjmedia_rtp_session_init2(&channel->rtp, setting);
    if (status != PJ_SUCCESS)
        return status;
    channel->pt = pt;
    /* Each channel starts paused until pjmedia_stream_start decides per direction. */
    channel->paused = 1;
    /* Readers clamp to buf_size; read_frame cuts longer jitter-buffer answers to it. */
    channel->buf_size = buf_size;
    channel->buf = pj_pool_zalloc(stream->pool, buf_size);
    return channel->buf ? PJ_SUCCESS : PJ_ENOMEM;
}

static pj_status_t create_channels(pjmedia_stream *stream)
{
    const pjmedia_codec_param *param = &stream->codec_param;
    unsigned enc_size = packet_buffer_size(param);
    /* A packet of frm_per_pkt frames must still fit. For example, 3 frames of 160 bytes need 12 +
       480 = 492 bytes, even if that exceeds packet_buffer_size. */
    unsigned one_packet = RTP_HDR_LEN + codec_frame_bytes(param) * param->setting.frm_per_pkt;
    if (enc_size < one_packet)
        enc_size = one_packet;
    /* The jitter buffer copies a whole slot into the decoder's buffer. */
    unsigned dec_size = enc_size > stream->jb_frame_size ? enc_size : stream->jb_frame_size;

    pj_status_t status = create_channel(stream, &stream->dec, stream->si.rx_pt, dec_size, PJ_FALSE);
    if (status == PJ_SUCCESS)
        status = create_channel(stream, &stream->enc, stream->si.tx_pt, enc_size, PJ_TRUE);
    if (status != PJ_SUCCESS)
        return status;
    /* Set only when both channels exist. Until then start, pause and resume return PJ_EINVALIDOP. */
    stream->has_dec = stream->has_enc = PJ_TRUE;
    return PJ_SUCCESS;
}

static pj_status_t create_rtcp(pjmedia_stream *stream)
{
    const pjmedia_stream_info *si = &stream->si;
    pjmedia_rtcp_session_setting setting;
    pjmedia_rtcp_session_setting_default(&setting);
    setting.name = stream->name;
    setting.ssrc = si->ssrc;
    /* Reports speak the RTP clock: 8 kHz and 160 samples for G.722. */
    setting.clock_rate = pjsub_stream_rtp_ts_len(stream, si->fmt.clock_rate);
    setting.samples_per_frame = stream->g722_clock ? 160 : stream->enc_samples_per_pkt;
    setting.rtp_ts_base = 0;
    pjmedia_rtcp_init2(&stream->rtcp, &setting);
    /* Seeds the sent-side statistics with the same starting values the encoder's RTP session was
       given. */
    if (si->rtp_seq_ts_set & 1)
        stream->rtcp.stat.rtp_tx_last_seq = si->rtp_seq;
    if (si->rtp_seq_ts_set & 2)
        stream->rtcp.stat.rtp_tx_last_ts = si->rtp_ts;

    /* A fixed random interval per stream in [4.5 s, 5.5 s) of media time, in units of the RTP
     * timestamps it is measured with. */
    stream->rtcp_interval = (pj_uint32_t)((pj_uint64_t)(PJMEDIA_RTCP_INTERVAL - 500 + (unsigned)pj_rand() % 1000) *
                                          setting.clock_rate / 1000);

    char part1[5], part2[6];
    pj_create_random_string(part1, sizeof(part1));
    pj_create_random_string(part2, sizeof(part2));
    /* The format precisions bound how much of each random part is read, so the parts need no
       terminator. */
    int len = pj_ansi_snprintf(stream->cname_buf, sizeof(stream->cname_buf), "%.5s@pj%.6s.org", part1, part2);
    /* cname points into the stream's own buffer, so it lives as long as the stream. */
    stream->cname.ptr = stream->cname_buf;
    stream->cname.slen = len;

    stream->out_rtcp_pkt_size = RTCP_OUT_BUF_LEN;
    stream->out_rtcp_pkt = pj_pool_zalloc(stream->pool, stream->out_rtcp_pkt_size);
    return stream->out_rtcp_pkt ? PJ_SUCCESS : PJ_ENOMEM;
}

static pj_status_t create_steps(pjmedia_stream *stream, pjmedia_transport *tp)
{
    /* Order matters. The codec step bounds frm_per_pkt, which the port step reads. The
       jitter-buffer step sets jb_frame_size and g722_clock, which the channel and RTCP steps read.
       Each step stops the chain on failure, and destroy undoes whatever was done. */
    pj_status_t status = pj_mutex_create_simple(stream->pool, "jb_mutex", &stream->jb_mutex);
    if (status == PJ_SUCCESS)
        status = pj_mutex_create_simple(stream->pool, "rtcp_stat_mutex", &stream->rtcp_mutex);
    if (status == PJ_SUCCESS)
        status = create_codec(stream);
    if (status == PJ_SUCCESS)
        status = create_port(stream);
    if (status == PJ_SUCCESS)
        status = create_jitter_buffer(stream);
    if (status == PJ_SUCCESS)
        status = create_channels(stream);
    if (status == PJ_SUCCESS)
        status = create_rtcp(stream);
    if (status != PJ_SUCCESS)
        return status;

    stream->transport = tp;
    /* Attaching comes last, so receive callbacks only arrive once every buffer, mutex and session
       exists. */
    status = pjmedia_transport_attach(tp, stream, &stream->si.rem_addr, &stream->si.rem_rtcp,
                                      pj_sockaddr_get_len(&stream->si.rem_addr), &pjsub_stream_on_rx_rtp,
                                      &pjsub_stream_on_rx_rtcp);
    if (status != PJ_SUCCESS)
        return status;
    /* Set only on a successful attach, so destroy detaches only a transport that was attached. */
    stream->attached = PJ_TRUE;

    /* The first report goes out once attached, unless stream info disables SDES and BYE. Destroy
       sends the other one, with the last flag set. */
    if (!stream->si.rtcp_sdes_bye_disabled)
        pjsub_stream_send_rtcp(stream, PJ_TRUE, PJ_FALSE);
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_stream_create(pjmedia_endpt *endpt, pj_pool_t *pool, const pjmedia_stream_info *info,
                                          pjmedia_transport *tp, void *user_data, pjmedia_stream **p_stream)
{
    /* The engine insists on a codec parameter (pjmedia would take the codec's default). */
    PJ_ASSERT_RETURN(endpt && info && info->param && p_stream, PJ_EINVAL);
    PJ_ASSERT_RETURN(tp && tp->op, PJ_EINVAL);

    /* The stream works on its own copy of the info. */
    pjmedia_stream_info copy = *info;
    if (copy.fmt.force_mono) {
        copy.fmt.channel_cnt = 1;
        /* Besides the copy, this also changes the caller's codec parameter, which the info points
           to. */
        info->param->info.channel_cnt = 1;
    }

    /* With no pool given, the stream gets its own pool. Destroy releases it, taking the stream's
       memory with it. */
    pj_pool_t *own_pool = NULL;
    if (!pool) {
        own_pool = pjmedia_endpt_create_pool(endpt, "strm%p", PJMEDIA_STREAM_SIZE, PJMEDIA_STREAM_INC);
        if (!own_pool)
            return PJ_ENOMEM;
        pool = own_pool;
    }
    pjmedia_stream *stream = PJ_POOL_ZALLOC_T(pool, pjmedia_stream);
    /* Cloning is attempted only if the stream struct was allocated. */
    pjmedia_codec_param *param = stream ? pjmedia_codec_param_clone(pool, copy.param) : NULL;
    if (!param) {
        if (own_pool)
            pj_pool_release(own_pool);
        return PJ_ENOMEM;
    }
    stream->endpt = endpt;
    stream->pool = pool;
    stream->own_pool = own_pool;
    stream->user_data = user_data;
    pj_ansi_snprintf(stream->name, sizeof(stream->name), "strm%p", (void *)stream);
    stream->si = copy;
    stream->codec_param = *param;
    /* si.param points at the stream's own copy, so info from get_info refers to memory inside the
       stream. */
    stream->si.param = &stream->codec_param;
    /* Copied into the pool, so the name does not depend on the caller's string. */
    pj_strdup(pool, &stream->si.fmt.encoding_name, &copy.fmt.encoding_name);
    /* A payload type of 0 means no event type and is stored as -1. */
    stream->tx_event_pt = copy.tx_event_pt ? copy.tx_event_pt : -1;
    stream->rx_event_pt = copy.rx_event_pt ? copy.rx_event_pt : -1;
    stream->last_dtmf = -1;

    pj_status_t status = create_steps(stream, tp);
    if (status != PJ_SUCCESS) {
        PJ_PERROR(4, (THIS_FILE, status, "Stream creation failed"));
        /* Destroy undoes the finished steps and frees the stream if it owns its pool. *p_stream is
           not written. */
        pjmedia_stream_destroy(stream);
        return status;
    }

    PJ_LOG(5, (stream->name, "Stream %s created", stream->name));
    *p_stream = stream;
    return PJ_SUCCESS;
}

/* ---- control ------------------------------------------------------------------------- */

PJ_DEF(pj_status_t) pjmedia_stream_start(pjmedia_stream *stream)
{
    PJ_ASSERT_RETURN(stream, PJ_EINVAL);
    if (!stream->has_enc || !stream->has_dec)
        return PJ_EINVALIDOP;

    /* Directions not in si.dir are explicitly paused, so start also re-pauses a direction resumed
       earlier. */
    pj_bool_t enc = (stream->si.dir & PJMEDIA_DIR_ENCODING) != 0;
    pj_bool_t dec = (stream->si.dir & PJMEDIA_DIR_DECODING) != 0;
    pjsub_stream_set_paused(&stream->enc, !enc);
    pjsub_stream_set_paused(&stream->dec, !dec);
    PJ_LOG(4, (stream->name, "Encoder stream %s", enc ? "started" : "paused"));
    PJ_LOG(4, (stream->name, "Decoder stream %s", dec ? "started" : "paused"));
    return PJ_SUCCESS;
}

static pj_status_t set_paused(pjmedia_stream *stream, pjmedia_dir dir, pj_bool_t paused)
{
    PJ_ASSERT_RETURN(stream, PJ_EINVAL);
    if (!stream->has_enc || !stream->has_dec)
        return PJ_EINVALIDOP;
    /* Only directions in the mask are touched, and the other one keeps its state. */
    if (dir & PJMEDIA_DIR_ENCODING) {
        pjsub_stream_set_paused(&stream->enc, paused);
        PJ_LOG(4, (stream->name, "Encoder stream %s", paused ? "paused" : "resumed"));
    }
    if (dir & PJMEDIA_DIR_DECODING) {
        pjsub_stream_set_paused(&stream->dec, paused);
        PJ_LOG(4, (stream->name, "Decoder stream %s", paused ? "paused" : "resumed"));
    }
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_stream_pause(pjmedia_stream *stream, pjmedia_dir dir)
{
    return set_paused(stream, dir, PJ_TRUE);
}

PJ_DEF(pj_status_t) pjmedia_stream_resume(pjmedia_stream *stream, pjmedia_dir dir)
{
    return set_paused(stream, dir, PJ_FALSE);
}

PJ_DEF(pj_status_t) pjmedia_stream_get_port(pjmedia_stream *stream, pjmedia_port **p_port)
{
    PJ_ASSERT_RETURN(stream && p_port, PJ_EINVAL);
    *p_port = &stream->port;
    return PJ_SUCCESS;
}

PJ_DEF(pjmedia_transport*) pjmedia_stream_get_transport(pjmedia_stream *stream)
{
    PJ_ASSERT_RETURN(stream, NULL);
    return stream->transport;
}

PJ_DEF(pj_status_t) pjmedia_stream_get_info(const pjmedia_stream *stream, pjmedia_stream_info *info)
{
    PJ_ASSERT_RETURN(stream && info, PJ_EINVAL);
    *info = stream->si;
    return PJ_SUCCESS;
}

PJ_DEF(pj_status_t) pjmedia_stream_get_stat_jbuf(const pjmedia_stream *stream, pjmedia_jb_state *state)
{
    PJ_ASSERT_RETURN(stream && state && stream->jb, PJ_EINVAL);
    /* get_frame holds jb_mutex while reading the jitter buffer, so the state is read between
       frames. */
    pj_mutex_lock(stream->jb_mutex);
    pj_status_t status = pjmedia_jbuf_get_state(stream->jb, state);
    pj_mutex_unlock(stream->jb_mutex);
    return status;
}

/* ---- destruction --------------------------------------------------------------------- */

/* Also undoes a creation that stopped half way: each step is checked before it is undone. */
PJ_DEF(pj_status_t) pjmedia_stream_destroy(pjmedia_stream *stream)
{
    PJ_ASSERT_RETURN(stream, PJ_EINVAL);

    /* Detaching first means no receive callback can touch the codec or jitter buffer being torn
       down below. */
    if (stream->attached) {
        /* A digit cut short still ends properly, before our BYE says we are gone. */
        pjsub_stream_finish_dtmf(stream);
        if (!stream->si.rtcp_sdes_bye_disabled)
            pjsub_stream_send_rtcp(stream, PJ_TRUE, PJ_TRUE);
        /* After this no receive callback runs. */
        pjmedia_transport_detach(stream->transport, stream);
        stream->attached = PJ_FALSE;
    }

    /* get_frame holds this mutex while using the codec, so a frame in progress finishes before the
       codec goes. */
    if (stream->jb_mutex)
        pj_mutex_lock(stream->jb_mutex);
    if (stream->codec) {
        if (stream->codec_inited)
            pjmedia_codec_close(stream->codec);
        pjmedia_codec_mgr_dealloc_codec(pjmedia_endpt_get_codec_mgr(stream->endpt), stream->codec);
        stream->codec = NULL;
    }
    if (stream->jb_mutex)
        pj_mutex_unlock(stream->jb_mutex);

    /* The jitter buffer is freed after the codec and before its mutex is destroyed. */
    if (stream->jb) {
        pjmedia_jbuf_destroy(stream->jb);
        stream->jb = NULL;
    }
    if (stream->jb_mutex) {
        pj_mutex_destroy(stream->jb_mutex);
        stream->jb_mutex = NULL;
    }
    if (stream->rtcp_mutex) {
        pj_mutex_destroy(stream->rtcp_mutex);
        stream->rtcp_mutex = NULL;
    }
    PJ_LOG(5, (stream->name, "Stream destroyed"));
    /* The pool is released last because the stream struct itself lives in it. With a caller's pool
       nothing is freed here. */
    if (stream->own_pool)
        pj_pool_release(stream->own_pool);
    return PJ_SUCCESS;
}
