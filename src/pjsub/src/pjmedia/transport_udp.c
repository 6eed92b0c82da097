/* UDP media transport: two sockets watched by the endpoint's poller, the source-address check
 * of RTP and RTCP, and sending to the remote addresses the stream attached with. */
#include <pjmedia/transport_udp.h>
#include <pjmedia/config.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/os.h>
#include <pj/pool.h>
#include <pj/string.h>

#include "internal/endpt_poller.h"

#include <errno.h>
#include <sys/socket.h>

/* Datagrams handled per wake-up before the poller gets the socket back (it wakes again at once
 * when more are queued), so one busy socket cannot hold a worker forever. */
#define MAX_READS_PER_WAKE  64

typedef struct transport_udp
{
    pjmedia_transport   base;
    pj_pool_t          *pool;
    pjmedia_endpt      *endpt;
    unsigned            options;

    pj_sock_t           rtp_sock;
    pj_sock_t           rtcp_sock;
    pj_sockaddr         rtp_addr_name;      /* published addresses */
    pj_sockaddr         rtcp_addr_name;
    pjsub_poll_key     *rtp_key;
    pjsub_poll_key     *rtcp_key;

    /* Held while a receive callback runs and by attach/detach, so that detach waits for a
     * running callback. Recursive: a callback may detach. */
    pj_mutex_t         *cb_mutex;
    pj_bool_t           attached;
    void               *user_data;
    pjmedia_transport_rx_cb rtp_cb;
    pjmedia_transport_rx_cb rtcp_cb;

    /* Remote addresses and what was learned of the sources; short holds only. */
    pj_mutex_t         *addr_mutex;
    pj_sockaddr         rem_rtp_addr;
    pj_sockaddr         rem_rtcp_addr;
    unsigned            addr_len;
    unsigned            rtp_src_cnt;        /* RTP packets from elsewhere since the last good one */
    pj_sockaddr         rtp_src_addr;       /* source of the last RTP packet accepted */
    pj_sockaddr         rtcp_src_addr;      /* source of the last RTCP packet */
    pj_sockaddr         rtcp_cand_addr;     /* foreign RTCP source being counted */
    unsigned            rtcp_src_cnt;
    pj_bool_t           rtcp_heard;

    /* Receive buffers, 8-byte aligned so that headers can be read in place. */
    pj_uint64_t         rtp_buf[(PJMEDIA_MAX_MRU + 7) / 8];
    pj_uint64_t         rtcp_buf[(PJMEDIA_RTCP_RX_BUFFER_SIZE + 7) / 8];
} transport_udp;

static pj_status_t transport_get_info(pjmedia_transport *tp, pjmedia_transport_info *info);
static pj_status_t transport_attach(pjmedia_transport *tp, void *user_data, const pj_sockaddr_t *rem_addr,
                                    const pj_sockaddr_t *rem_rtcp, unsigned addr_len,
                                    pjmedia_transport_rx_cb rtp_cb, pjmedia_transport_rx_cb rtcp_cb);
static void transport_detach(pjmedia_transport *tp, void *user_data);
static pj_status_t transport_send_rtp(pjmedia_transport *tp, const void *pkt, pj_size_t size);
static pj_status_t transport_send_rtcp(pjmedia_transport *tp, const void *pkt, pj_size_t size);
static pj_status_t transport_destroy(pjmedia_transport *tp);

static pjmedia_transport_op transport_udp_op = {
    &transport_get_info,
    &transport_attach,
    &transport_detach,
    &transport_send_rtp,
    &transport_send_rtcp,
    &transport_destroy,
};

static pj_bool_t is_would_block(pj_status_t status)
{
    return status == PJ_STATUS_FROM_OS(EAGAIN) || status == PJ_STATUS_FROM_OS(EWOULDBLOCK) ||
           status == PJ_STATUS_FROM_OS(EINTR);
}

/* ---- creation ------------------------------------------------------------------------ */

static void close_sock(pj_sock_t *sock)
{
    if (*sock != PJ_INVALID_SOCKET) {
        pj_sock_close(*sock);
        *sock = PJ_INVALID_SOCKET;
    }
}

static pj_status_t open_bound_sock(int af, const pj_sockaddr *bound, pj_uint16_t port, pj_sock_t *p_sock)
{
    pj_sockaddr addr = *bound;
    pj_sock_t sock = PJ_INVALID_SOCKET;
    pj_status_t status = pj_sock_socket(af, pj_SOCK_DGRAM(), 0, &sock);
    if (status != PJ_SUCCESS)
        return status;
    pj_sockaddr_set_port(&addr, port);
    status = pj_sock_bind(sock, &addr, (int)pj_sockaddr_get_len(&addr));
    if (status != PJ_SUCCESS) {
        pj_sock_close(sock);
        return status;
    }
    *p_sock = sock;
    return PJ_SUCCESS;
}

/* Everything acquired so far is given back; safe on a half-made transport. */
static void release_transport(transport_udp *udp)
{
    if (udp->rtp_key)
        pjsub_endpt_poll_unregister(udp->endpt, udp->rtp_key);
    if (udp->rtcp_key)
        pjsub_endpt_poll_unregister(udp->endpt, udp->rtcp_key);
    udp->rtp_key = udp->rtcp_key = NULL;
    close_sock(&udp->rtp_sock);
    close_sock(&udp->rtcp_sock);
    if (udp->cb_mutex)
        pj_mutex_destroy(udp->cb_mutex);
    if (udp->addr_mutex)
        pj_mutex_destroy(udp->addr_mutex);
    udp->cb_mutex = udp->addr_mutex = NULL;
    pj_pool_release(udp->pool);
}

static void on_rtp_readable(void *arg);
static void on_rtcp_readable(void *arg);

PJ_DEF(pj_status_t) pjmedia_transport_udp_create3(pjmedia_endpt *endpt, int af, const char *name,
                                                  const pj_str_t *addr, int port, unsigned options,
                                                  pjmedia_transport **p_tp)
{
    PJ_ASSERT_RETURN(endpt && p_tp && port > 0 && port < 65535, PJ_EINVAL);
    if (af != pj_AF_INET() && af != pj_AF_INET6())
        return PJ_EAFNOTSUP;

    pj_sockaddr bound;
    pj_status_t status = pj_sockaddr_init(af, &bound, addr, 0);
    if (status != PJ_SUCCESS)
        return status;

    /* Both ports first: a taken port must leave nothing behind. */
    pj_sock_t rtp_sock = PJ_INVALID_SOCKET, rtcp_sock = PJ_INVALID_SOCKET;
    status = open_bound_sock(af, &bound, (pj_uint16_t)port, &rtp_sock);
    if (status != PJ_SUCCESS)
        return status;
    status = open_bound_sock(af, &bound, (pj_uint16_t)(port + 1), &rtcp_sock);
    if (status != PJ_SUCCESS) {
        pj_sock_close(rtp_sock);
        return status;
    }

    pj_pool_t *pool = pjmedia_endpt_create_pool(endpt, name ? name : "udp%p", 512, 512);
    transport_udp *udp = pool ? PJ_POOL_ZALLOC_T(pool, transport_udp) : NULL;
    if (!udp) {
        if (pool)
            pj_pool_release(pool);
        pj_sock_close(rtp_sock);
        pj_sock_close(rtcp_sock);
        return PJ_ENOMEM;
    }
    udp->pool = pool;
    udp->endpt = endpt;
    udp->options = options;
    udp->rtp_sock = rtp_sock;
    udp->rtcp_sock = rtcp_sock;
    pj_ansi_strncpy(udp->base.name, pj_pool_getobjname(pool), sizeof(udp->base.name) - 1);
    udp->base.type = PJMEDIA_TRANSPORT_TYPE_UDP;
    udp->base.op = &transport_udp_op;

    /* What the other side is told: this host's address when bound to any. */
    udp->rtp_addr_name = bound;
    if (!pj_sockaddr_has_addr(&bound)) {
        status = pj_gethostip(af, &udp->rtp_addr_name);
        if (status != PJ_SUCCESS) {
            release_transport(udp);
            return status;
        }
    }
    pj_sockaddr_set_port(&udp->rtp_addr_name, (pj_uint16_t)port);
    udp->rtcp_addr_name = udp->rtp_addr_name;
    pj_sockaddr_set_port(&udp->rtcp_addr_name, (pj_uint16_t)(port + 1));

    status = pj_mutex_create_recursive(pool, "udp_cb", &udp->cb_mutex);
    if (status == PJ_SUCCESS)
        status = pj_mutex_create_simple(pool, "udp_addr", &udp->addr_mutex);
    if (status == PJ_SUCCESS)
        status = pjsub_endpt_poll_register(endpt, rtp_sock, &on_rtp_readable, udp, &udp->rtp_key);
    if (status == PJ_SUCCESS)
        status = pjsub_endpt_poll_register(endpt, rtcp_sock, &on_rtcp_readable, udp, &udp->rtcp_key);
    if (status != PJ_SUCCESS) {
        release_transport(udp);
        return status;
    }

    char rtp_text[PJ_INET6_ADDRSTRLEN + 10], rtcp_text[PJ_INET6_ADDRSTRLEN + 10];
    PJ_LOG(5, (udp->base.name, "UDP media transport created, RTP %s, RTCP %s",
               pj_sockaddr_print(&udp->rtp_addr_name, rtp_text, sizeof(rtp_text), 3),
               pj_sockaddr_print(&udp->rtcp_addr_name, rtcp_text, sizeof(rtcp_text), 3)));
    *p_tp = &udp->base;
    return PJ_SUCCESS;
}

/* ---- reception ----------------------------------------------------------------------- */

/* Source check of one RTP datagram: PJ_TRUE when it goes to the stream. */
static pj_bool_t accept_rtp_source(transport_udp *udp, const pj_sockaddr *src)
{
    pj_bool_t accept = PJ_TRUE;
    pj_bool_t switched = PJ_FALSE;

    pj_mutex_lock(udp->addr_mutex);
    if ((udp->options & PJMEDIA_UDP_NO_SRC_ADDR_CHECKING) || pj_sockaddr_cmp(src, &udp->rem_rtp_addr) == 0) {
        udp->rtp_src_cnt = 0;
    } else if (++udp->rtp_src_cnt < PJMEDIA_RTP_NAT_PROBATION_CNT) {
        accept = PJ_FALSE;
    } else {
        /* The peer sends from somewhere else than it said (NAT): follow it. */
        udp->rtp_src_cnt = 0;
        udp->rem_rtp_addr = *src;
        if (!udp->rtcp_heard) {
            udp->rem_rtcp_addr = *src;
            pj_sockaddr_set_port(&udp->rem_rtcp_addr, (pj_uint16_t)(pj_sockaddr_get_port(src) + 1));
        }
        switched = PJ_TRUE;
    }
    if (accept)
        udp->rtp_src_addr = *src;
    pj_mutex_unlock(udp->addr_mutex);

    if (switched) {
        char text[PJ_INET6_ADDRSTRLEN + 10];
        PJ_LOG(4, (udp->base.name, "Remote RTP address switched to %s",
                   pj_sockaddr_print(src, text, sizeof(text), 3)));
    }
    return accept;
}

/* RTCP is always delivered; the remote RTCP address follows a new source after a few packets. */
static void note_rtcp_source(transport_udp *udp, const pj_sockaddr *src)
{
    pj_bool_t switched = PJ_FALSE;

    pj_mutex_lock(udp->addr_mutex);
    udp->rtcp_heard = PJ_TRUE;
    udp->rtcp_src_addr = *src;
    if (pj_sockaddr_cmp(src, &udp->rem_rtcp_addr) == 0) {
        udp->rtcp_src_cnt = 0;
    } else {
        if (udp->rtcp_src_cnt == 0 || pj_sockaddr_cmp(src, &udp->rtcp_cand_addr) != 0) {
            udp->rtcp_cand_addr = *src;
            udp->rtcp_src_cnt = 0;
        }
        if (++udp->rtcp_src_cnt >= PJMEDIA_RTCP_NAT_PROBATION_CNT) {
            udp->rem_rtcp_addr = *src;
            udp->rtcp_src_cnt = 0;
            switched = PJ_TRUE;
        }
    }
    pj_mutex_unlock(udp->addr_mutex);

    if (switched) {
        char text[PJ_INET6_ADDRSTRLEN + 10];
        PJ_LOG(4, (udp->base.name, "Remote RTCP address switched to %s",
                   pj_sockaddr_print(src, text, sizeof(text), 3)));
    }
}

/* Reads what is queued on one socket and hands each datagram to the attached user. */
static void drain_socket(transport_udp *udp, pj_bool_t is_rtp)
{
    pj_sock_t sock = is_rtp ? udp->rtp_sock : udp->rtcp_sock;
    void *buf = is_rtp ? (void *)udp->rtp_buf : (void *)udp->rtcp_buf;
    pj_ssize_t room = is_rtp ? PJMEDIA_MAX_MRU : PJMEDIA_RTCP_RX_BUFFER_SIZE;

    for (unsigned i = 0; i < MAX_READS_PER_WAKE; ++i) {
        pj_sockaddr src;
        int src_len = (int)sizeof(src);
        pj_ssize_t size = room;
        pj_bzero(&src, sizeof(src));
        /* MSG_TRUNC reports a datagram's full length, so one larger than the buffer is seen
         * and dropped instead of being handed on cut. */
        pj_status_t status = pj_sock_recvfrom(sock, buf, &size, MSG_TRUNC, &src, &src_len);
        if (status != PJ_SUCCESS && is_would_block(status))
            return;
        if (status == PJ_SUCCESS && size > room) {
            PJ_LOG(5, (udp->base.name, "%s datagram of %ld bytes dropped (larger than %ld)", is_rtp ? "RTP" : "RTCP",
                       (long)size, (long)room));
            continue;
        }

        pj_mutex_lock(udp->cb_mutex);
        if (udp->attached) {
            pjmedia_transport_rx_cb cb = is_rtp ? udp->rtp_cb : udp->rtcp_cb;
            if (status != PJ_SUCCESS) {
                if (cb)
                    (*cb)(udp->user_data, buf, -(pj_ssize_t)status);
            } else if (is_rtp) {
                if (accept_rtp_source(udp, &src) && cb)
                    (*cb)(udp->user_data, buf, size);
            } else {
                note_rtcp_source(udp, &src);
                if (cb)
                    (*cb)(udp->user_data, buf, size);
            }
        }
        pj_mutex_unlock(udp->cb_mutex);

        if (status != PJ_SUCCESS)
            return;
    }
}

static void on_rtp_readable(void *arg)
{
    drain_socket((transport_udp *)arg, PJ_TRUE);
}

static void on_rtcp_readable(void *arg)
{
    drain_socket((transport_udp *)arg, PJ_FALSE);
}

/* ---- operations ---------------------------------------------------------------------- */

static pj_status_t transport_get_info(pjmedia_transport *tp, pjmedia_transport_info *info)
{
    transport_udp *udp = (transport_udp *)tp;
    PJ_ASSERT_RETURN(tp && info, PJ_EINVAL);
    info->sock_info.rtp_sock = udp->rtp_sock;
    info->sock_info.rtp_addr_name = udp->rtp_addr_name;
    info->sock_info.rtcp_sock = udp->rtcp_sock;
    info->sock_info.rtcp_addr_name = udp->rtcp_addr_name;
    pj_mutex_lock(udp->addr_mutex);
    info->src_rtp_name = udp->rtp_src_addr;
    info->src_rtcp_name = udp->rtcp_src_addr;
    pj_mutex_unlock(udp->addr_mutex);
    info->specific_info_cnt = 0;
    return PJ_SUCCESS;
}

static pj_status_t transport_attach(pjmedia_transport *tp, void *user_data, const pj_sockaddr_t *rem_addr,
                                    const pj_sockaddr_t *rem_rtcp, unsigned addr_len,
                                    pjmedia_transport_rx_cb rtp_cb, pjmedia_transport_rx_cb rtcp_cb)
{
    transport_udp *udp = (transport_udp *)tp;
    PJ_ASSERT_RETURN(tp && rem_addr && addr_len > 0 && addr_len <= sizeof(pj_sockaddr), PJ_EINVAL);

    pj_mutex_lock(udp->cb_mutex);
    if (udp->attached) {
        pj_mutex_unlock(udp->cb_mutex);
        return PJ_EINVALIDOP;
    }

    pj_mutex_lock(udp->addr_mutex);
    pj_bzero(&udp->rem_rtp_addr, sizeof(udp->rem_rtp_addr));
    pj_memcpy(&udp->rem_rtp_addr, rem_addr, addr_len);
    pj_bzero(&udp->rem_rtcp_addr, sizeof(udp->rem_rtcp_addr));
    if (rem_rtcp && pj_sockaddr_has_addr(rem_rtcp)) {
        pj_memcpy(&udp->rem_rtcp_addr, rem_rtcp, addr_len);
    } else {
        udp->rem_rtcp_addr = udp->rem_rtp_addr;
        pj_sockaddr_set_port(&udp->rem_rtcp_addr, (pj_uint16_t)(pj_sockaddr_get_port(rem_addr) + 1));
    }
    udp->addr_len = addr_len;
    udp->rtp_src_cnt = 0;
    udp->rtcp_src_cnt = 0;
    udp->rtcp_heard = PJ_FALSE;
    pj_mutex_unlock(udp->addr_mutex);

    udp->user_data = user_data;
    udp->rtp_cb = rtp_cb;
    udp->rtcp_cb = rtcp_cb;
    udp->attached = PJ_TRUE;
    pj_mutex_unlock(udp->cb_mutex);
    return PJ_SUCCESS;
}

static void transport_detach(pjmedia_transport *tp, void *user_data)
{
    transport_udp *udp = (transport_udp *)tp;
    PJ_ASSERT_ON_FAIL(tp, return);
    /* Taking the callback mutex waits for a callback running on a worker. */
    pj_mutex_lock(udp->cb_mutex);
    if (udp->attached && udp->user_data == user_data) {
        udp->attached = PJ_FALSE;
        udp->user_data = NULL;
        udp->rtp_cb = NULL;
        udp->rtcp_cb = NULL;
    }
    pj_mutex_unlock(udp->cb_mutex);
}

static pj_status_t send_to_remote(transport_udp *udp, pj_bool_t is_rtp, const void *pkt, pj_size_t size)
{
    pj_sockaddr to;
    unsigned to_len;
    PJ_ASSERT_RETURN(pkt || size == 0, PJ_EINVAL);

    pj_mutex_lock(udp->addr_mutex);
    to = is_rtp ? udp->rem_rtp_addr : udp->rem_rtcp_addr;
    to_len = udp->addr_len;
    pj_mutex_unlock(udp->addr_mutex);
    if (to_len == 0)
        return PJ_EINVALIDOP;   /* never attached: nowhere to send */

    pj_ssize_t sent = (pj_ssize_t)size;
    return pj_sock_sendto(is_rtp ? udp->rtp_sock : udp->rtcp_sock, pkt, &sent, 0, &to, (int)to_len);
}

static pj_status_t transport_send_rtp(pjmedia_transport *tp, const void *pkt, pj_size_t size)
{
    PJ_ASSERT_RETURN(tp, PJ_EINVAL);
    return send_to_remote((transport_udp *)tp, PJ_TRUE, pkt, size);
}

static pj_status_t transport_send_rtcp(pjmedia_transport *tp, const void *pkt, pj_size_t size)
{
    PJ_ASSERT_RETURN(tp, PJ_EINVAL);
    return send_to_remote((transport_udp *)tp, PJ_FALSE, pkt, size);
}

static pj_status_t transport_destroy(pjmedia_transport *tp)
{
    PJ_ASSERT_RETURN(tp, PJ_EINVAL);
    transport_udp *udp = (transport_udp *)tp;
    PJ_LOG(5, (udp->base.name, "UDP media transport destroyed"));
    release_transport(udp);
    return PJ_SUCCESS;
}
