/* RTCP session: receive statistics (RFC 3550 A.1, A.3, A.8) and the SR/RR report. */
#include <pjmedia/rtcp.h>
#include <pj/errno.h>
#include <pj/os.h>

#include "rtcp_clock.h"
#include "rtp_byteorder.h"

#include <string.h>

#define NTP_UNIX_OFFSET     2208988800u     /* seconds from 1900 to 1970 */
#define SR_PKT_LEN          52              /* header 8, sender info 20, one block 24 */
#define RR_PKT_LEN          32
#define REPORT_BLOCK_LEN    24
#define LOST_MAX            0x7FFFFF        /* cumulative loss is a signed 24-bit field */
#define LOST_MIN            (-0x800000)

/* The reports are written byte by byte into these structs. */
_Static_assert(sizeof(pjmedia_rtcp_sr_pkt) == SR_PKT_LEN, "SR layout");
_Static_assert(sizeof(pjmedia_rtcp_rr_pkt) == RR_PKT_LEN, "RR layout");

/* ---- time ---------------------------------------------------------------------------- */

static pj_uint64_t ticks_since(const pj_timestamp *from, const pj_timestamp *now)
{
    /* Returns 0 instead of a huge unsigned difference when now is not after from. */
    return now->u64 > from->u64 ? now->u64 - from->u64 : 0;
}

/* ticks of a clock running at freq, expressed at rate units per second */
static pj_uint64_t ticks_to_rate(pj_uint64_t ticks, pj_uint64_t freq, pj_uint64_t rate)
{
    if (freq == 0)
        return 0;
    /* Whole seconds and the remainder are scaled separately, so ticks * rate cannot overflow 64
       bits; e.g. 2500 ticks at 1000 Hz to rate 8000 gives 2*8000 + 500*8000/1000 = 20000. A zero
       frequency yields 0. */
    return ticks / freq * rate + ticks % freq * rate / freq;
}

/* The wall clock read at init plus the high-resolution ticks elapsed since then; the wall clock is
   not read again, so the result advances with the tick counter. */
void pjsub_rtcp_ntp_at(const pjmedia_rtcp_session *sess, const pj_timestamp *now,
                       pjmedia_rtcp_ntp_rec *ntp)
{
    pj_uint64_t ns = ticks_to_rate(ticks_since(&sess->ts_base, now), sess->ts_freq.u64, 1000000000u);
    ns += (pj_uint64_t)sess->tv_base.msec * 1000000u;
    pj_uint64_t sec = (pj_uint64_t)sess->tv_base.sec + ns / 1000000000u;
    pj_uint64_t frac_ns = ns % 1000000000u;
    /* Seconds since 1900, kept in 32 bits. */
    ntp->hi = (pj_uint32_t)(sec + NTP_UNIX_OFFSET);
    /* The fraction in units of 2^-32 s: 500000000 ns gives 2^31. frac_ns is below 2^30, so the
       shift fits in 64 bits. */
    ntp->lo = (pj_uint32_t)((frac_ns << 32) / 1000000000u);
}

/* ---- set-up -------------------------------------------------------------------------- */

PJ_DEF(void) pjmedia_rtcp_session_setting_default(pjmedia_rtcp_session_setting *settings)
{
    if (settings)
        memset(settings, 0, sizeof(*settings));
}

PJ_DEF(void) pjmedia_rtcp_init2(pjmedia_rtcp_session *sess, const pjmedia_rtcp_session_setting *settings)
{
    if (!sess || !settings)
        return;
    /* Zeroing starts every counter, jitter, peer_ssrc and rx_lsr_time at 0; rx_lsr_time staying 0
       keeps LSR/DLSR out of reports. */
    memset(sess, 0, sizeof(*sess));
    sess->name = settings->name ? settings->name : (char *)"rtcp";
    sess->clock_rate = settings->clock_rate;
    sess->pkt_size = settings->samples_per_frame;
    sess->rtp_ts_base = settings->rtp_ts_base;

    /* Headers are written once here; a build fills in only the bodies. */
    rtcp_write_common(&sess->rtcp_sr_pkt, PJMEDIA_RTCP_SR, 1, SR_PKT_LEN, settings->ssrc);
    rtcp_write_common(&sess->rtcp_rr_pkt, PJMEDIA_RTCP_RR, 1, RR_PKT_LEN, settings->ssrc);

    /* Wall-clock and tick bases are taken together as the anchor for every later NTP and RTP
       timestamp. */
    pj_gettimeofday(&sess->tv_base);
    pj_get_timestamp(&sess->ts_base);
    pj_get_timestamp_freq(&sess->ts_freq);
    sess->stat.start = sess->tv_base;
}

/* Uses zeroed settings for everything else, so rtp_ts_base is 0. */
PJ_DEF(void) pjmedia_rtcp_init(pjmedia_rtcp_session *sess, char *name, unsigned clock_rate,
                               unsigned samples_per_frame, pj_uint32_t ssrc)
{
    pjmedia_rtcp_session_setting settings;
    pjmedia_rtcp_session_setting_default(&settings);
    settings.name = name;
    settings.clock_rate = clock_rate;
    settings.samples_per_frame = samples_per_frame;
    settings.ssrc = ssrc;
    pjmedia_rtcp_init2(sess, &settings);
}

PJ_DEF(void) pjmedia_rtcp_fini(pjmedia_rtcp_session *sess)
{
    PJ_UNUSED_ARG(sess);
}

PJ_DEF(pj_status_t) pjmedia_rtcp_get_ntp_time(const pjmedia_rtcp_session *sess, pjmedia_rtcp_ntp_rec *ntp)
{
    if (!sess || !ntp)
        return PJ_EINVAL;
    pj_timestamp now;
    pj_get_timestamp(&now);
    pjsub_rtcp_ntp_at(sess, &now, ntp);
    return PJ_SUCCESS;
}

/* ---- RTP traffic --------------------------------------------------------------------- */

static pj_uint32_t expected_count(const pjmedia_rtcp_session *sess)
{
    pj_uint32_t ext_max = sess->seq_ctrl.cycles + sess->seq_ctrl.max_seq;
    /* Unsigned arithmetic: base 100 and highest 109 give 10 expected. */
    return ext_max - sess->seq_ctrl.base_seq + 1;
}

/* Expected minus received, as RFC 3550 defines it: duplicates may make it negative. */
static pj_int64_t cumulative_lost(const pjmedia_rtcp_session *sess)
{
    /* Nothing is counted as lost before a packet has been received. */
    if (sess->received == 0)
        return 0;
    pj_int64_t lost = (pj_int64_t)expected_count(sess) - (pj_int64_t)sess->received;
    /* Clamped to the signed 24-bit report field. */
    if (lost > LOST_MAX)
        return LOST_MAX;
    if (lost < LOST_MIN)
        return LOST_MIN;
    return lost;
}

/* Takes the time as a parameter so the receive path can be driven at a chosen clock. Sequence
   tracking comes first, then the flag counters, then the counts and loss, then jitter. */
void pjsub_rtcp_rx_rtp_at(pjmedia_rtcp_session *sess, unsigned seq, unsigned ts, unsigned payload,
                          pj_bool_t discarded, const pj_timestamp *now)
{
    if (!sess)
        return;

    /* The first packet, or the first after received was reset, re-seeds the sequence tracker with
       its own number. */
    if (sess->received == 0)
        pjmedia_rtp_seq_init(&sess->seq_ctrl, (pj_uint16_t)seq);
    pjmedia_rtp_status st;
    pjmedia_rtp_seq_update(&sess->seq_ctrl, (pj_uint16_t)seq, &st);

    if (st.status.flag.restart) {
        /* A new run of numbers: counting starts again with this packet. */
        sess->received = 0;
        /* The prior snapshots are cleared so the next report's interval counts from the new run. */
        sess->exp_prior = 0;
        sess->rx_prior = 0;
    }
    if (st.status.flag.dup)
        ++sess->stat.rx.dup;
    /* Reordering is not counted while the source is still on probation. */
    if (st.status.flag.outorder && !st.status.flag.probation)
        ++sess->stat.rx.reorder;
    if (st.status.flag.bad) {
        ++sess->stat.rx.discard;
        /* Probation broken: the source is tracked anew from its next packet. */
        if (st.status.flag.probation)
            sess->received = 0;
        /* Bad packets change neither received, nor the byte count, nor jitter. */
        return;
    }

    ++sess->received;
    ++sess->stat.rx.pkt;
    sess->stat.rx.bytes += payload;
    ++sess->stat.rx.update_cnt;
    pj_gettimeofday(&sess->stat.rx.update);
    pj_int64_t lost = cumulative_lost(sess);
    /* Reported as 0 when duplicates push the loss below zero. */
    sess->stat.rx.loss = lost > 0 ? (unsigned)lost : 0;

    if (discarded) {
        /* Discarded packets still count as received and in the loss figure, but they do not update
           jitter. */
        ++sess->stat.rx.discard;
        return;
    }
    /* Duplicates leave transit and jitter unchanged. */
    if (st.status.flag.dup)
        return;

    /* Interarrival jitter: arrival and RTP time in timestamp units (RFC 3550 A.8). */
    pj_uint32_t arrival = (pj_uint32_t)ticks_to_rate(ticks_since(&sess->ts_base, now),
                                                     sess->ts_freq.u64, sess->clock_rate);
    /* The difference may wrap in 32 bits; only changes between packets are used. */
    pj_int32_t transit = (pj_int32_t)(arrival - (pj_uint32_t)ts);
    /* The first packet only seeds transit. */
    if (sess->received > 1) {
        pj_int64_t d = (pj_int64_t)transit - sess->transit;
        if (d < 0)
            d = -d;
        /* Bounded so that the estimate (x16) stays inside 32 bits. */
        if (d > 0x07FFFFFF)
            d = 0x07FFFFFF;
        /* J += (|D| - J) / 16 with J kept scaled by 16; the +8 rounds the division. E.g. jitter
           160 with d 26 gives 160 + 26 - 10 = 176. */
        sess->jitter = (pj_uint32_t)((pj_int64_t)sess->jitter + d - ((sess->jitter + 8) >> 4));
        if (sess->clock_rate)
            sess->stat.rx.jitter_usec =
                (unsigned)((pj_uint64_t)(sess->jitter >> 4) * 1000000u / sess->clock_rate);
    }
    sess->transit = transit;
    sess->rtp_last_ts = ts;
}

PJ_DEF(void) pjmedia_rtcp_rx_rtp2(pjmedia_rtcp_session *sess, unsigned seq, unsigned ts, unsigned payload,
                                  pj_bool_t discarded)
{
    pj_timestamp now;
    pj_get_timestamp(&now);
    pjsub_rtcp_rx_rtp_at(sess, seq, ts, payload, discarded, &now);
}

PJ_DEF(void) pjmedia_rtcp_rx_rtp(pjmedia_rtcp_session *sess, unsigned seq, unsigned ts, unsigned payload)
{
    pjmedia_rtcp_rx_rtp2(sess, seq, ts, payload, PJ_FALSE);
}

PJ_DEF(void) pjmedia_rtcp_tx_rtp(pjmedia_rtcp_session *sess, unsigned ptsize)
{
    if (!sess)
        return;
    /* A non-zero packet count makes the next built report an SR instead of an RR. */
    ++sess->stat.tx.pkt;
    sess->stat.tx.bytes += ptsize;
    ++sess->stat.tx.update_cnt;
    pj_gettimeofday(&sess->stat.tx.update);
}

/* ---- report -------------------------------------------------------------------------- */

static void write_report_block(pjmedia_rtcp_session *sess, pj_uint8_t *p, const pj_timestamp *now)
{
    /* Zeroed so that, with no received packets or no SR time recorded, those fields go out as 0. */
    memset(p, 0, REPORT_BLOCK_LEN);
    rtp_write32(p, sess->peer_ssrc);

    if (sess->received) {
        pj_uint32_t expected = expected_count(sess);
        /* Counts since the previous report, subtracted in 32 bits so that wrap-around still gives
           the right interval. */
        pj_int64_t exp_interval = (pj_int64_t)(pj_uint32_t)(expected - sess->exp_prior);
        pj_int64_t rx_interval = (pj_int64_t)(pj_uint32_t)(sess->received - sess->rx_prior);
        pj_int64_t lost_interval = exp_interval - rx_interval;
        unsigned fraction = 0;
        if (exp_interval > 0 && lost_interval > 0) {
            /* Fraction lost in units of 1/256: 5 lost of 40 expected gives 32; 0 when nothing was
               lost or duplicates outnumber losses. */
            pj_int64_t f = (lost_interval << 8) / exp_interval;
            fraction = f > 255 ? 255 : (unsigned)f;
        }
        /* The snapshots make the next report cover only the packets after this one. */
        sess->exp_prior = expected;
        sess->rx_prior = sess->received;

        /* The mask keeps the low 24 bits, so a negative loss goes out in two's complement. */
        pj_uint32_t lost = (pj_uint32_t)cumulative_lost(sess) & 0xFFFFFF;
        p[4] = (pj_uint8_t)fraction;
        p[5] = (pj_uint8_t)(lost >> 16);
        p[6] = (pj_uint8_t)(lost >> 8);
        p[7] = (pj_uint8_t)lost;
        rtp_write32(p + 8, sess->seq_ctrl.cycles + sess->seq_ctrl.max_seq);
        /* Jitter is sent unscaled, in timestamp units. */
        rtp_write32(p + 12, sess->jitter >> 4);
    }

    /* LSR and DLSR are filled in only once an SR arrival time has been recorded. */
    if (sess->rx_lsr_time.u64) {
        rtp_write32(p + 16, sess->rx_lsr);
        /* DLSR is in units of 1/65536 s: 1.5 s gives 98304; it saturates at 32 bits. */
        pj_uint64_t dlsr = ticks_to_rate(ticks_since(&sess->rx_lsr_time, now), sess->ts_freq.u64, 65536);
        rtp_write32(p + 20, dlsr > 0xFFFFFFFFu ? 0xFFFFFFFFu : (pj_uint32_t)dlsr);
    }
}

/* Builds an SR once at least one RTP packet has been sent, otherwise an RR, each with one report
   block. The returned pointer is into the session's own storage, so the next build overwrites it. */
void pjsub_rtcp_build_rtcp_at(pjmedia_rtcp_session *sess, void **rtcp_pkt, int *len,
                              const pj_timestamp *now)
{
    if (!sess || !rtcp_pkt || !len)
        return;

    if (sess->stat.tx.pkt) {
        pj_uint8_t *p = (pj_uint8_t *)&sess->rtcp_sr_pkt;
        pjmedia_rtcp_ntp_rec ntp;
        pjsub_rtcp_ntp_at(sess, now, &ntp);
        /* RTP time is the base plus the clock-rate units elapsed since init, truncated to 32 bits. */
        pj_uint64_t elapsed = ticks_to_rate(ticks_since(&sess->ts_base, now), sess->ts_freq.u64,
                                            sess->clock_rate);
        rtp_write32(p + 8, ntp.hi);
        rtp_write32(p + 12, ntp.lo);
        rtp_write32(p + 16, sess->rtp_ts_base + (pj_uint32_t)elapsed);
        rtp_write32(p + 20, sess->stat.tx.pkt);
        rtp_write32(p + 24, sess->stat.tx.bytes);
        write_report_block(sess, p + 28, now);
        *rtcp_pkt = p;
        *len = SR_PKT_LEN;
    } else {
        pj_uint8_t *p = (pj_uint8_t *)&sess->rtcp_rr_pkt;
        write_report_block(sess, p + 8, now);
        *rtcp_pkt = p;
        *len = RR_PKT_LEN;
    }
}

/* Reads the high-resolution clock and builds the report for that moment. */
PJ_DEF(void) pjmedia_rtcp_build_rtcp(pjmedia_rtcp_session *sess, void **rtcp_pkt, int *len)
{
    pj_timestamp now;
    pj_get_timestamp(&now);
    pjsub_rtcp_build_rtcp_at(sess, rtcp_pkt, len, &now);
}
