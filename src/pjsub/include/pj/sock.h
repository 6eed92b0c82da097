/* Socket addresses and the few socket calls the subset needs. Layouts match the OS (Linux). */
#ifndef __PJ_SOCK_H__
#define __PJ_SOCK_H__

#include <pj/types.h>

/* Under C++ this opens an extern "C" block, so the declarations below keep C linkage. */
PJ_BEGIN_DECL

#define PJ_INVALID_SOCKET  (-1)
#define PJ_INET_ADDRSTRLEN  16
#define PJ_INET6_ADDRSTRLEN 46
#define PJ_INADDR_ANY       ((pj_uint32_t)0)
#define PJ_INADDR_NONE      ((pj_uint32_t)0xffffffff)
#define PJ_INADDR_BROADCAST ((pj_uint32_t)0xffffffff)

/* Constants as in the Linux headers. */
#define PJ_AF_UNSPEC   0
#define PJ_AF_UNIX     1
#define PJ_AF_INET     2
#define PJ_AF_INET6    10
#define PJ_SOCK_STREAM 1
#define PJ_SOCK_DGRAM  2
#define PJ_SOCK_RAW    3
#define PJ_SOL_SOCKET  1
#define PJ_SOL_IP      0
#define PJ_SOL_TCP     6
#define PJ_SOL_UDP     17
#define PJ_SOL_IPV6    41
#define PJ_SO_TYPE     3
#define PJ_SO_REUSEADDR 2
#define PJ_SO_RCVBUF   8
#define PJ_SO_SNDBUF   7
#define PJ_IP_TOS      1
#define PJ_MSG_OOB       0x01
#define PJ_MSG_PEEK      0x02
#define PJ_MSG_DONTROUTE 0x04

#define pj_AF_UNSPEC()   PJ_AF_UNSPEC
#define pj_AF_UNIX()     PJ_AF_UNIX
#define pj_AF_INET()     PJ_AF_INET
#define pj_AF_INET6()    PJ_AF_INET6
#define pj_SOCK_STREAM() PJ_SOCK_STREAM
#define pj_SOCK_DGRAM()  PJ_SOCK_DGRAM
#define pj_SOCK_RAW()    PJ_SOCK_RAW
#define pj_SOL_SOCKET()  PJ_SOL_SOCKET
#define pj_SOL_IP()      PJ_SOL_IP
#define pj_SOL_TCP()     PJ_SOL_TCP
#define pj_SOL_UDP()     PJ_SOL_UDP
#define pj_SOL_IPV6()    PJ_SOL_IPV6
#define pj_SO_TYPE()     PJ_SO_TYPE
#define pj_SO_REUSEADDR() PJ_SO_REUSEADDR
#define pj_SO_RCVBUF()   PJ_SO_RCVBUF
#define pj_SO_SNDBUF()   PJ_SO_SNDBUF
#define pj_IP_TOS()      PJ_IP_TOS
#define pj_MSG_OOB()     PJ_MSG_OOB
#define pj_MSG_PEEK()    PJ_MSG_PEEK
#define pj_MSG_DONTROUTE() PJ_MSG_DONTROUTE

/* pj_sockaddr_print flags */
#define PJ_SOCKADDR_PRINT_PORT     1   /* append ":port" */
#define PJ_SOCKADDR_PRINT_BRACKETS 2   /* "[v6]" */

typedef struct pj_in_addr {
    pj_uint32_t s_addr;     /* network byte order */
} pj_in_addr;

/* Both members overlay the same 16 bytes, so an address can be read byte by byte or as four 32-bit
   words, for example to compare it word by word. */
typedef union pj_in6_addr {
    pj_uint8_t  s6_addr[16];
    pj_uint32_t u6_addr32[4];
} pj_in6_addr;

/* Every address layout starts with this 16-bit family at offset 0, so reading it tells which
   member of pj_sockaddr is valid. */
typedef struct pj_addr_hdr {
    pj_uint16_t sa_family;
} pj_addr_hdr;

/* The layout is 2 + 2 + 4 + 8 = 16 bytes, the Linux struct sockaddr_in layout, so it can be passed
   to OS socket calls as it is. */
typedef struct pj_sockaddr_in {
    pj_uint16_t sin_family;
    pj_uint16_t sin_port;   /* network byte order */
    pj_in_addr  sin_addr;
    /* Padding that brings the structure to 16 bytes. */
    char        sin_zero[8];
} pj_sockaddr_in;

/* The layout is 2 + 2 + 4 + 16 + 4 = 28 bytes, the Linux struct sockaddr_in6 layout; family and
   port sit at the same offsets as in pj_sockaddr_in. */
typedef struct pj_sockaddr_in6 {
    pj_uint16_t sin6_family;
    pj_uint16_t sin6_port;
    pj_uint32_t sin6_flowinfo;
    pj_in6_addr sin6_addr;
    /* Scope identifier; for link-local addresses it selects the interface. */
    pj_uint32_t sin6_scope_id;
} pj_sockaddr_in6;

/* The union is sized for the larger IPv6 form (28 bytes), so one variable can hold either family;
   check addr.sa_family before reading ipv4 or ipv6. */
typedef union pj_sockaddr {
    pj_addr_hdr     addr;
    pj_sockaddr_in  ipv4;
    pj_sockaddr_in6 ipv6;
} pj_sockaddr;

/* These convert between host order and network order, which is big-endian. On these little-endian
   targets port 5060 (0x13C4) is stored in network order as 0xC413. */
PJ_DECL(pj_uint16_t) pj_ntohs(pj_uint16_t netshort);
PJ_DECL(pj_uint16_t) pj_htons(pj_uint16_t hostshort);
PJ_DECL(pj_uint32_t) pj_ntohl(pj_uint32_t netlong);
PJ_DECL(pj_uint32_t) pj_htonl(pj_uint32_t hostlong);

/* Dotted text of an IPv4 address; the buffer is per thread. */
PJ_DECL(char*) pj_inet_ntoa(pj_in_addr inaddr);
/* Non-zero when cp is a valid dotted IPv4 literal. */
PJ_DECL(int) pj_inet_aton(const pj_str_t *cp, pj_in_addr *inp);
PJ_DECL(pj_in_addr) pj_inet_addr(const pj_str_t *cp);
/* This takes a NUL-terminated C string where pj_inet_addr takes a pj_str_t. */
PJ_DECL(pj_in_addr) pj_inet_addr2(const char *cp);
/* dst receives a pj_in_addr (4 bytes) for PJ_AF_INET or a pj_in6_addr (16 bytes) for PJ_AF_INET6. */
PJ_DECL(pj_status_t) pj_inet_pton(int af, const pj_str_t *src, void *dst);
/* A dst of PJ_INET_ADDRSTRLEN (16) or PJ_INET6_ADDRSTRLEN (46) bytes holds the longest IPv4 or
   IPv6 text together with its NUL. */
PJ_DECL(pj_status_t) pj_inet_ntop(int af, const void *src, char *dst, int size);
/* Same conversion, but it returns a char pointer instead of a status code. */
PJ_DECL(char*) pj_inet_ntop2(int af, const void *src, char *dst, int size);

/* host NULL = any address; a name is resolved (first result of the family). PJ_ERESOLVE on failure. */
PJ_DECL(pj_status_t) pj_sockaddr_init(int af, pj_sockaddr *addr, const pj_str_t *host, pj_uint16_t port);
/* IPv4-only forms that work on a pj_sockaddr_in directly. */
PJ_DECL(pj_status_t) pj_sockaddr_in_init(pj_sockaddr_in *addr, const pj_str_t *host, pj_uint16_t port);
PJ_DECL(pj_status_t) pj_sockaddr_set_str_addr(int af, pj_sockaddr *addr, const pj_str_t *host);
PJ_DECL(pj_status_t) pj_sockaddr_in_set_str_addr(pj_sockaddr_in *addr, const pj_str_t *host);
/* Text into buf (cut to size-1, NUL-terminated); flags PJ_SOCKADDR_PRINT_*. Returns buf. */
PJ_DECL(char*) pj_sockaddr_print(const pj_sockaddr_t *addr, char *buf, int size, unsigned flags);
PJ_DECL(pj_bool_t) pj_sockaddr_has_addr(const pj_sockaddr_t *addr);
PJ_DECL(pj_uint16_t) pj_sockaddr_get_port(const pj_sockaddr_t *addr);
PJ_DECL(pj_status_t) pj_sockaddr_set_port(pj_sockaddr *addr, pj_uint16_t hostport);
PJ_DECL(void*) pj_sockaddr_get_addr(const pj_sockaddr_t *addr);
PJ_DECL(unsigned) pj_sockaddr_get_addr_len(const pj_sockaddr_t *addr);
PJ_DECL(unsigned) pj_sockaddr_get_len(const pj_sockaddr_t *addr);
/* Family, then address, then port. */
PJ_DECL(int) pj_sockaddr_cmp(const pj_sockaddr_t *addr1, const pj_sockaddr_t *addr2);
PJ_DECL(void) pj_sockaddr_cp(pj_sockaddr_t *dst, const pj_sockaddr_t *src);
PJ_DECL(void) pj_sockaddr_copy_addr(pj_sockaddr *dst, const pj_sockaddr *src);
PJ_DECL(pj_in_addr) pj_sockaddr_in_get_addr(const pj_sockaddr_in *addr);
PJ_DECL(void) pj_sockaddr_in_set_addr(pj_sockaddr_in *addr, pj_uint32_t hostaddr);
PJ_DECL(pj_uint16_t) pj_sockaddr_in_get_port(const pj_sockaddr_in *addr);
PJ_DECL(void) pj_sockaddr_in_set_port(pj_sockaddr_in *addr, pj_uint16_t hostport);

PJ_DECL(const pj_str_t*) pj_gethostname(void);
/* The address this host is best reached at; 127.0.0.1 when only loopback exists. */
PJ_DECL(pj_status_t) pj_gethostip(int af, pj_sockaddr *addr);
PJ_DECL(pj_in_addr) pj_gethostaddr(void);

/* Socket calls; errors come back as PJ_STATUS_FROM_OS(errno). */
PJ_DECL(pj_status_t) pj_sock_socket(int family, int type, int protocol, pj_sock_t *sock);
PJ_DECL(pj_status_t) pj_sock_close(pj_sock_t sock);
PJ_DECL(pj_status_t) pj_sock_bind(pj_sock_t sock, const pj_sockaddr_t *my_addr, int addrlen);
PJ_DECL(pj_status_t) pj_sock_bind_in(pj_sock_t sock, pj_uint32_t addr, pj_uint16_t port);
PJ_DECL(pj_status_t) pj_sock_getsockname(pj_sock_t sock, pj_sockaddr_t *addr, int *namelen);
PJ_DECL(pj_status_t) pj_sock_getpeername(pj_sock_t sock, pj_sockaddr_t *addr, int *namelen);
PJ_DECL(pj_status_t) pj_sock_connect(pj_sock_t sock, const pj_sockaddr_t *serv_addr, int addrlen);
/* len is passed by pointer, so it carries the byte count in and can carry back the number of bytes
   actually sent. */
PJ_DECL(pj_status_t) pj_sock_send(pj_sock_t sock, const void *buf, pj_ssize_t *len, unsigned flags);
PJ_DECL(pj_status_t) pj_sock_sendto(pj_sock_t sock, const void *buf, pj_ssize_t *len, unsigned flags,
                                    const pj_sockaddr_t *to, int tolen);
/* len works the same way here: the buffer size goes in, and the received count can come back
   through it. */
PJ_DECL(pj_status_t) pj_sock_recv(pj_sock_t sock, void *buf, pj_ssize_t *len, unsigned flags);
/* fromlen points at the size of from, so the call can report the length of the address it fills
   in. */
PJ_DECL(pj_status_t) pj_sock_recvfrom(pj_sock_t sock, void *buf, pj_ssize_t *len, unsigned flags,
                                      pj_sockaddr_t *from, int *fromlen);
/* level and optname travel as 16-bit values, and every PJ_SOL_* and PJ_SO_* constant above fits,
   for example PJ_SOL_IPV6 (41); optval points at optlen bytes. */
PJ_DECL(pj_status_t) pj_sock_setsockopt(pj_sock_t sock, pj_uint16_t level, pj_uint16_t optname,
                                        const void *optval, int optlen);
PJ_DECL(pj_status_t) pj_sock_getsockopt(pj_sock_t sock, pj_uint16_t level, pj_uint16_t optname,
                                        void *optval, int *optlen);
PJ_DECL(pj_status_t) pj_sock_shutdown(pj_sock_t sock, int how);

/* Closes the extern "C" block opened by PJ_BEGIN_DECL. */
PJ_END_DECL

#endif /* __PJ_SOCK_H__ */
