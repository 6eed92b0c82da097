/* Media transport: the carrier of a stream's RTP and RTCP packets.
 *
 * A transport is an object with an operation table. The stream attaches to it with its two
 * receive callbacks and the remote addresses, sends through it and detaches before it goes.
 * Callbacks run on the endpoint's worker threads.
 */
#ifndef __PJMEDIA_TRANSPORT_H__
#define __PJMEDIA_TRANSPORT_H__

#include <pjmedia/types.h>
#include <pj/sock.h>
#include <pj/string.h>

PJ_BEGIN_DECL

typedef struct pjmedia_transport pjmedia_transport;

typedef enum pjmedia_transport_type {
    PJMEDIA_TRANSPORT_TYPE_UDP,
    PJMEDIA_TRANSPORT_TYPE_ICE,
    PJMEDIA_TRANSPORT_TYPE_SRTP,
    PJMEDIA_TRANSPORT_TYPE_USER
} pjmedia_transport_type;

#define PJMEDIA_TRANSPORT_SPECIFIC_INFO_MAXSIZE 128
#define PJMEDIA_TRANSPORT_SPECIFIC_INFO_MAXCNT  4

/* Information of a transport layered on another (none in this library: the count stays 0). */
typedef struct pjmedia_transport_specific_info {
    pjmedia_transport_type type;
    int                    cbsize;
    char                   buffer[PJMEDIA_TRANSPORT_SPECIFIC_INFO_MAXSIZE];
} pjmedia_transport_specific_info;

typedef struct pjmedia_transport_info {
    pjmedia_sock_info sock_info;    /* sockets and the addresses published for them */
    pj_sockaddr       src_rtp_name; /* source of the RTP packets last accepted (zero until then) */
    pj_sockaddr       src_rtcp_name;/* source of the RTCP packets last received (zero until then) */
    unsigned          specific_info_cnt;
    pjmedia_transport_specific_info spc_info[PJMEDIA_TRANSPORT_SPECIFIC_INFO_MAXCNT];
} pjmedia_transport_info;

/* Receive callback: pkt/size is one datagram; a negative size is the negated status of a
 * receive error. The packet memory belongs to the transport and is valid during the call. */
typedef void (*pjmedia_transport_rx_cb)(void *user_data, void *pkt, pj_ssize_t size);

typedef struct pjmedia_transport_op {
    pj_status_t (*get_info)(pjmedia_transport *tp, pjmedia_transport_info *info);
    /* One user at a time: a second attach without detach gives PJ_EINVALIDOP. addr_len is the
     * length of the addresses (sizeof(pj_sockaddr_in) for IPv4). */
    pj_status_t (*attach)(pjmedia_transport *tp, void *user_data, const pj_sockaddr_t *rem_addr,
                          const pj_sockaddr_t *rem_rtcp, unsigned addr_len,
                          pjmedia_transport_rx_cb rtp_cb, pjmedia_transport_rx_cb rtcp_cb);
    /* When it returns, no callback for user_data runs or will run (it may be called from inside
     * one of the callbacks). */
    void (*detach)(pjmedia_transport *tp, void *user_data);
    /* Send to the current remote RTP / RTCP address; the socket's error is returned. */
    pj_status_t (*send_rtp)(pjmedia_transport *tp, const void *pkt, pj_size_t size);
    pj_status_t (*send_rtcp)(pjmedia_transport *tp, const void *pkt, pj_size_t size);
    pj_status_t (*destroy)(pjmedia_transport *tp);
} pjmedia_transport_op;

struct pjmedia_transport {
    char                   name[PJ_MAX_OBJ_NAME];
    pjmedia_transport_type type;
    pjmedia_transport_op  *op;
    void                  *user_data;
};

/* Zero-filled, both sockets PJ_INVALID_SOCKET. */
PJ_INLINE(void) pjmedia_transport_info_init(pjmedia_transport_info *info)
{
    pj_bzero(info, sizeof(*info));
    info->sock_info.rtp_sock = PJ_INVALID_SOCKET;
    info->sock_info.rtcp_sock = PJ_INVALID_SOCKET;
}

PJ_INLINE(pj_status_t) pjmedia_transport_get_info(pjmedia_transport *tp, pjmedia_transport_info *info)
{
    if (!tp || !info)
        return PJ_EINVAL;
    if (!tp->op->get_info)
        return PJ_ENOTSUP;
    return (*tp->op->get_info)(tp, info);
}

PJ_INLINE(pj_status_t) pjmedia_transport_attach(pjmedia_transport *tp, void *user_data,
                                                const pj_sockaddr_t *rem_addr, const pj_sockaddr_t *rem_rtcp,
                                                unsigned addr_len, pjmedia_transport_rx_cb rtp_cb,
                                                pjmedia_transport_rx_cb rtcp_cb)
{
    return (*tp->op->attach)(tp, user_data, rem_addr, rem_rtcp, addr_len, rtp_cb, rtcp_cb);
}

PJ_INLINE(void) pjmedia_transport_detach(pjmedia_transport *tp, void *user_data)
{
    (*tp->op->detach)(tp, user_data);
}

PJ_INLINE(pj_status_t) pjmedia_transport_send_rtp(pjmedia_transport *tp, const void *pkt, pj_size_t size)
{
    return (*tp->op->send_rtp)(tp, pkt, size);
}

PJ_INLINE(pj_status_t) pjmedia_transport_send_rtcp(pjmedia_transport *tp, const void *pkt, pj_size_t size)
{
    return (*tp->op->send_rtcp)(tp, pkt, size);
}

/* Stops reception (waiting for a running callback), closes the sockets and frees the
 * transport. The ports are free again when it returns. */
PJ_INLINE(pj_status_t) pjmedia_transport_close(pjmedia_transport *tp)
{
    if (!tp)
        return PJ_EINVAL;
    if (tp->op->destroy)
        return (*tp->op->destroy)(tp);
    return PJ_SUCCESS;
}

PJ_END_DECL

#endif /* __PJMEDIA_TRANSPORT_H__ */
