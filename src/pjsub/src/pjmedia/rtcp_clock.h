/* The time-dependent RTCP calls with the monotonic time passed in. The public calls use these
 * with the current time; tests use them to run the session on a clock of their own. */
#ifndef PJSUB_RTCP_CLOCK_H
#define PJSUB_RTCP_CLOCK_H

#include <pjmedia/rtcp.h>

PJ_BEGIN_DECL

void pjsub_rtcp_rx_rtp_at(pjmedia_rtcp_session *session, unsigned seq, unsigned ts, unsigned payload,
                          pj_bool_t discarded, const pj_timestamp *now);
void pjsub_rtcp_rx_rtcp_at(pjmedia_rtcp_session *session, const void *rtcp_pkt, pj_size_t size,
                           const pj_timestamp *now);
void pjsub_rtcp_build_rtcp_at(pjmedia_rtcp_session *session, void **rtcp_pkt, int *len,
                              const pj_timestamp *now);
/* NTP time of a monotonic instant on the session's clock. */
void pjsub_rtcp_ntp_at(const pjmedia_rtcp_session *session, const pj_timestamp *now,
                       pjmedia_rtcp_ntp_rec *ntp);

PJ_END_DECL

#endif /* PJSUB_RTCP_CLOCK_H */
