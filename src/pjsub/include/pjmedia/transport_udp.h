/* UDP media transport: RTP on an even port, RTCP on the next one. */
#ifndef __PJMEDIA_TRANSPORT_UDP_H__
#define __PJMEDIA_TRANSPORT_UDP_H__

#include <pjmedia/endpoint.h>
#include <pjmedia/transport.h>

PJ_BEGIN_DECL

/* Options of pjmedia_transport_udp_create3. */
enum pjmedia_transport_udp_options {
    /* Accept RTP from any source at once. Without it, RTP from a source other than the remote
     * address is dropped until PJMEDIA_RTP_NAT_PROBATION_CNT packets came from there, and then
     * the remote address follows that source. */
    PJMEDIA_UDP_NO_SRC_ADDR_CHECKING = 1
};

/* Binds an RTP socket to addr:port and an RTCP socket to addr:port+1 (addr NULL = any) and
 * starts receiving on the endpoint's workers. No address reuse: a port taken by any socket
 * fails with its OS status (120000 + EADDRINUSE) and nothing stays bound. endpt, p_tp and a
 * non-zero port are required (PJ_EINVAL). name is the transport's and its pool's name ("%p" is
 * replaced by an address; NULL gives "udp%p"). With addr any, the published addresses carry
 * this host's address (pj_gethostip). */
PJ_DECL(pj_status_t) pjmedia_transport_udp_create3(pjmedia_endpt *endpt, int af, const char *name,
                                                   const pj_str_t *addr, int port, unsigned options,
                                                   pjmedia_transport **p_tp);

PJ_END_DECL

#endif /* __PJMEDIA_TRANSPORT_UDP_H__ */
