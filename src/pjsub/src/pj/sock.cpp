/*
 * Maps the pj socket and address API straight onto BSD sockets. The static_asserts guarantee that
 * pj address structs and constants match the OS ones, so pointers are cast and passed through
 * without conversion. Counted pj_str_t input is first copied into bounded NUL-terminated buffers
 * by ToCString. OS failures become pj statuses through OsError. The sockaddr helpers choose the
 * IPv4 or IPv6 layout from sa_family, and they treat any family other than IPv6 as IPv4 unless
 * they check for it explicitly.
 */
#include <pj/sock.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/string.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

// The layout and constant checks below are what allow the plain casts between pj types and OS
// types later in this file.
static_assert(sizeof(pj_sockaddr_in) == sizeof(struct sockaddr_in), "sockaddr_in layout");
static_assert(sizeof(pj_sockaddr_in6) == sizeof(struct sockaddr_in6), "sockaddr_in6 layout");
static_assert(PJ_AF_INET == AF_INET && PJ_AF_INET6 == AF_INET6 && PJ_SOCK_DGRAM == SOCK_DGRAM, "constants");
static_assert(PJ_SOL_SOCKET == SOL_SOCKET && PJ_SO_RCVBUF == SO_RCVBUF && PJ_SO_REUSEADDR == SO_REUSEADDR, "constants");

namespace {

// Copies a counted string into a NUL-terminated buffer; false when it does not fit.
bool ToCString(const pj_str_t *s, char *buf, size_t size)
{
    // A null string or a non-positive slen is treated as empty, which yields "".
    size_t n = s && s->slen > 0 ? (size_t)s->slen : 0;
    // The terminating NUL needs one byte, so with size 16 a string of 15 characters fits and one
    // of 16 is rejected.
    if (n >= size)
        return false;
    if (n)
        memcpy(buf, s->ptr, n);
    buf[n] = '\0';
    return true;
}

const pj_sockaddr *Addr(const pj_sockaddr_t *a)
{
    return static_cast<const pj_sockaddr*>(a);
}

pj_status_t OsError()
{
    // If errno is 0, EINVAL is reported instead, so a failure is never returned as success.
    return PJ_STATUS_FROM_OS(errno ? errno : EINVAL);
}

} // namespace

extern "C" {

pj_uint16_t pj_ntohs(pj_uint16_t v) { return ntohs(v); }
pj_uint16_t pj_htons(pj_uint16_t v) { return htons(v); }
pj_uint32_t pj_ntohl(pj_uint32_t v) { return ntohl(v); }
pj_uint32_t pj_htonl(pj_uint32_t v) { return htonl(v); }

char *pj_inet_ntoa(pj_in_addr inaddr)
{
    // The buffer is per thread, so each call overwrites the text returned by the previous call on
    // the same thread.
    static thread_local char buf[PJ_INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &inaddr, buf, sizeof(buf));
    return buf;
}

int pj_inet_aton(const pj_str_t *cp, pj_in_addr *inp)
{
    char buf[PJ_INET_ADDRSTRLEN];
    // The output is set to PJ_INADDR_NONE first, so both failure paths leave that value in it.
    inp->s_addr = PJ_INADDR_NONE;
    if (!ToCString(cp, buf, sizeof(buf)))
        return 0;
    struct in_addr a;
    if (inet_pton(AF_INET, buf, &a) != 1)
        return 0;
    inp->s_addr = a.s_addr;
    return 1;
}

pj_in_addr pj_inet_addr(const pj_str_t *cp)
{
    pj_in_addr a;
    // The status is ignored, so an unparsable string gives PJ_INADDR_NONE.
    pj_inet_aton(cp, &a);
    return a;
}

pj_in_addr pj_inet_addr2(const char *cp)
{
    pj_str_t s = pj_str(const_cast<char*>(cp));
    return pj_inet_addr(&s);
}

pj_status_t pj_inet_pton(int af, const pj_str_t *src, void *dst)
{
    PJ_ASSERT_RETURN(src && dst, PJ_EINVAL);
    if (af != PJ_AF_INET && af != PJ_AF_INET6)
        return PJ_EAFNOTSUP;
    char buf[PJ_INET6_ADDRSTRLEN + 16];
    // Text too long for the buffer is reported as PJ_ENAMETOOLONG rather than PJ_EINVAL.
    if (!ToCString(src, buf, sizeof(buf)))
        return PJ_ENAMETOOLONG;
    return inet_pton(af, buf, dst) == 1 ? PJ_SUCCESS : PJ_EINVAL;
}

pj_status_t pj_inet_ntop(int af, const void *src, char *dst, int size)
{
    PJ_ASSERT_RETURN(src && dst && size > 0, PJ_EINVAL);
    // The output is cleared before any check, so on every failure after the assert the caller sees
    // an empty string.
    dst[0] = '\0';
    if (af != PJ_AF_INET && af != PJ_AF_INET6)
        return PJ_EAFNOTSUP;
    if (!inet_ntop(af, src, dst, (socklen_t)size))
        return OsError();
    return PJ_SUCCESS;
}

char *pj_inet_ntop2(int af, const void *src, char *dst, int size)
{
    return pj_inet_ntop(af, src, dst, size) == PJ_SUCCESS ? dst : nullptr;
}

pj_status_t pj_sockaddr_set_str_addr(int af, pj_sockaddr *addr, const pj_str_t *host)
{
    PJ_ASSERT_RETURN(addr, PJ_EINVAL);
    if (af != PJ_AF_INET && af != PJ_AF_INET6)
        return PJ_EAFNOTSUP;
    addr->addr.sa_family = (pj_uint16_t)af;
    void *dst = af == PJ_AF_INET ? static_cast<void*>(&addr->ipv4.sin_addr) : static_cast<void*>(&addr->ipv6.sin6_addr);
    // A null or empty host sets the wildcard (all-zero) address of the family.
    if (!host || host->slen <= 0) {
        memset(dst, 0, af == PJ_AF_INET ? 4 : 16);
        return PJ_SUCCESS;
    }
    char name[PJ_MAX_HOSTNAME];
    if (!ToCString(host, name, sizeof(name)))
        return PJ_ENAMETOOLONG;
    // A numeric literal is tried first, so a name lookup happens only for text that is not already
    // an address.
    if (inet_pton(af, name, dst) == 1)
        return PJ_SUCCESS;

    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = af;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *res = nullptr;
    // getaddrinfo is limited to the requested family, and only the first result is used; on
    // failure the address is zeroed and PJ_ERESOLVE is returned.
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) {
        memset(dst, 0, af == PJ_AF_INET ? 4 : 16);
        return PJ_ERESOLVE;
    }
    if (af == PJ_AF_INET)
        memcpy(dst, &reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr, 4);
    else
        memcpy(dst, &reinterpret_cast<struct sockaddr_in6*>(res->ai_addr)->sin6_addr, 16);
    // Only the address bytes and sa_family are written; the port keeps whatever value it had.
    freeaddrinfo(res);
    return PJ_SUCCESS;
}

pj_status_t pj_sockaddr_in_set_str_addr(pj_sockaddr_in *addr, const pj_str_t *host)
{
    return pj_sockaddr_set_str_addr(PJ_AF_INET, reinterpret_cast<pj_sockaddr*>(addr), host);
}

pj_status_t pj_sockaddr_init(int af, pj_sockaddr *addr, const pj_str_t *host, pj_uint16_t port)
{
    PJ_ASSERT_RETURN(addr, PJ_EINVAL);
    if (af != PJ_AF_INET && af != PJ_AF_INET6)
        return PJ_EAFNOTSUP;
    // Zeroing the whole struct clears the port and any IPv6 extra fields before the address is
    // filled in.
    memset(addr, 0, sizeof(*addr));
    addr->addr.sa_family = (pj_uint16_t)af;
    pj_status_t status = pj_sockaddr_set_str_addr(af, addr, host);
    // The port is set even when the host failed to resolve, and the status of the address step is
    // returned.
    pj_sockaddr_set_port(addr, port);
    return status;
}

pj_status_t pj_sockaddr_in_init(pj_sockaddr_in *addr, const pj_str_t *host, pj_uint16_t port)
{
    PJ_ASSERT_RETURN(addr, PJ_EINVAL);
    memset(addr, 0, sizeof(*addr));
    addr->sin_family = PJ_AF_INET;
    pj_status_t status = pj_sockaddr_in_set_str_addr(addr, host);
    addr->sin_port = pj_htons(port);
    return status;
}

char *pj_sockaddr_print(const pj_sockaddr_t *addr, char *buf, int size, unsigned flags)
{
    // On every failure path the buffer, when given, holds an empty string.
    if (!buf || size <= 0)
        return buf;
    buf[0] = '\0';
    if (!addr)
        return buf;
    const pj_sockaddr *a = Addr(addr);
    char text[PJ_INET6_ADDRSTRLEN];
    int af = a->addr.sa_family;
    if (pj_inet_ntop(af, pj_sockaddr_get_addr(a), text, sizeof(text)) != PJ_SUCCESS)
        return buf;
    // Brackets apply only to IPv6 and only with the flag, so ::1 printed with port 5060 and both
    // flags gives "[::1]:5060"; snprintf truncates output that does not fit in size.
    bool brackets = af == PJ_AF_INET6 && (flags & PJ_SOCKADDR_PRINT_BRACKETS);
    if (flags & PJ_SOCKADDR_PRINT_PORT)
        snprintf(buf, (size_t)size, "%s%s%s:%u", brackets ? "[" : "", text, brackets ? "]" : "",
                 (unsigned)pj_sockaddr_get_port(a));
    else
        snprintf(buf, (size_t)size, "%s%s%s", brackets ? "[" : "", text, brackets ? "]" : "");
    return buf;
}

pj_bool_t pj_sockaddr_has_addr(const pj_sockaddr_t *addr)
{
    const pj_sockaddr *a = Addr(addr);
    if (!a)
        return PJ_FALSE;
    if (a->addr.sa_family == PJ_AF_INET)
        return a->ipv4.sin_addr.s_addr != 0;
    if (a->addr.sa_family == PJ_AF_INET6) {
        // Any nonzero byte counts as an address; the all-zero address does not.
        static const pj_in6_addr kAny = {};
        return memcmp(&a->ipv6.sin6_addr, &kAny, sizeof(kAny)) != 0;
    }
    // Families other than IPv4 and IPv6 report no address.
    return PJ_FALSE;
}

pj_uint16_t pj_sockaddr_get_port(const pj_sockaddr_t *addr)
{
    const pj_sockaddr *a = Addr(addr);
    // Any family other than IPv6 is read with the IPv4 layout.
    if (a->addr.sa_family == PJ_AF_INET6)
        return pj_ntohs(a->ipv6.sin6_port);
    return pj_ntohs(a->ipv4.sin_port);
}

pj_status_t pj_sockaddr_set_port(pj_sockaddr *addr, pj_uint16_t hostport)
{
    PJ_ASSERT_RETURN(addr, PJ_EINVAL);
    if (addr->addr.sa_family == PJ_AF_INET6)
        addr->ipv6.sin6_port = pj_htons(hostport);
    else if (addr->addr.sa_family == PJ_AF_INET)
        addr->ipv4.sin_port = pj_htons(hostport);
    else
        return PJ_EAFNOTSUP;
    return PJ_SUCCESS;
}

void *pj_sockaddr_get_addr(const pj_sockaddr_t *addr)
{
    pj_sockaddr *a = const_cast<pj_sockaddr*>(Addr(addr));
    // As with the port, any family other than IPv6 is given the IPv4 address field.
    if (a->addr.sa_family == PJ_AF_INET6)
        return &a->ipv6.sin6_addr;
    return &a->ipv4.sin_addr;
}

unsigned pj_sockaddr_get_addr_len(const pj_sockaddr_t *addr)
{
    return Addr(addr)->addr.sa_family == PJ_AF_INET6 ? 16 : 4;
}

unsigned pj_sockaddr_get_len(const pj_sockaddr_t *addr)
{
    // The length is that of the family's struct, so pj_sockaddr_cp copies only that many bytes.
    return Addr(addr)->addr.sa_family == PJ_AF_INET6 ? sizeof(pj_sockaddr_in6) : sizeof(pj_sockaddr_in);
}

int pj_sockaddr_cmp(const pj_sockaddr_t *addr1, const pj_sockaddr_t *addr2)
{
    const pj_sockaddr *a1 = Addr(addr1), *a2 = Addr(addr2);
    // Ordering is by family, then by address, then by port.
    if (a1->addr.sa_family != a2->addr.sa_family)
        return a1->addr.sa_family < a2->addr.sa_family ? -1 : 1;
    // The address bytes are in network order, so memcmp orders them numerically; the length comes
    // from a1, which has the same family as a2 at this point.
    int res = memcmp(pj_sockaddr_get_addr(a1), pj_sockaddr_get_addr(a2), pj_sockaddr_get_addr_len(a1));
    if (res != 0)
        return res < 0 ? -1 : 1;
    pj_uint16_t p1 = pj_sockaddr_get_port(a1), p2 = pj_sockaddr_get_port(a2);
    return p1 < p2 ? -1 : (p1 > p2 ? 1 : 0);
}

void pj_sockaddr_cp(pj_sockaddr_t *dst, const pj_sockaddr_t *src)
{
    memcpy(dst, src, pj_sockaddr_get_len(src));
}

void pj_sockaddr_copy_addr(pj_sockaddr *dst, const pj_sockaddr *src)
{
    // Only the family and the address are copied; the destination port is left unchanged.
    dst->addr.sa_family = src->addr.sa_family;
    memcpy(pj_sockaddr_get_addr(dst), pj_sockaddr_get_addr(src), pj_sockaddr_get_addr_len(src));
}

pj_in_addr pj_sockaddr_in_get_addr(const pj_sockaddr_in *addr)
{
    pj_in_addr a;
    // The returned s_addr is in host byte order, unlike the s_addr of the other pj_in_addr values
    // in this file.
    a.s_addr = pj_ntohl(addr->sin_addr.s_addr);
    return a;
}

void pj_sockaddr_in_set_addr(pj_sockaddr_in *addr, pj_uint32_t hostaddr)
{
    addr->sin_addr.s_addr = pj_htonl(hostaddr);
}

pj_uint16_t pj_sockaddr_in_get_port(const pj_sockaddr_in *addr)
{
    return pj_ntohs(addr->sin_port);
}

void pj_sockaddr_in_set_port(pj_sockaddr_in *addr, pj_uint16_t hostport)
{
    addr->sin_port = pj_htons(hostport);
}

pj_status_t pj_sock_socket(int family, int type, int protocol, pj_sock_t *sock)
{
    PJ_ASSERT_RETURN(sock, PJ_EINVAL);
    // SOCK_CLOEXEC keeps the descriptor from being inherited across exec.
    int fd = socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        *sock = PJ_INVALID_SOCKET;
        return OsError();
    }
    *sock = fd;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_close(pj_sock_t sock)
{
    return close((int)sock) == 0 ? PJ_SUCCESS : OsError();
}

pj_status_t pj_sock_bind(pj_sock_t sock, const pj_sockaddr_t *my_addr, int addrlen)
{
    PJ_ASSERT_RETURN(my_addr && addrlen > 0, PJ_EINVAL);
    // The address is passed to bind unchanged, which relies on the layout checks at the top of the
    // file.
    return bind((int)sock, static_cast<const struct sockaddr*>(my_addr), (socklen_t)addrlen) == 0 ? PJ_SUCCESS
                                                                                                 : OsError();
}

pj_status_t pj_sock_bind_in(pj_sock_t sock, pj_uint32_t addr, pj_uint16_t port)
{
    pj_sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = PJ_AF_INET;
    a.sin_addr.s_addr = pj_htonl(addr);
    a.sin_port = pj_htons(port);
    return pj_sock_bind(sock, &a, sizeof(a));
}

pj_status_t pj_sock_getsockname(pj_sock_t sock, pj_sockaddr_t *addr, int *namelen)
{
    PJ_ASSERT_RETURN(addr && namelen, PJ_EINVAL);
    // namelen is in/out: the buffer size on entry and the length the OS filled in on success.
    socklen_t len = (socklen_t)*namelen;
    if (getsockname((int)sock, static_cast<struct sockaddr*>(addr), &len) != 0)
        return OsError();
    *namelen = (int)len;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_getpeername(pj_sock_t sock, pj_sockaddr_t *addr, int *namelen)
{
    PJ_ASSERT_RETURN(addr && namelen, PJ_EINVAL);
    socklen_t len = (socklen_t)*namelen;
    if (getpeername((int)sock, static_cast<struct sockaddr*>(addr), &len) != 0)
        return OsError();
    *namelen = (int)len;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_connect(pj_sock_t sock, const pj_sockaddr_t *serv_addr, int addrlen)
{
    PJ_ASSERT_RETURN(serv_addr, PJ_EINVAL);
    return connect((int)sock, static_cast<const struct sockaddr*>(serv_addr), (socklen_t)addrlen) == 0 ? PJ_SUCCESS
                                                                                                      : OsError();
}

pj_status_t pj_sock_send(pj_sock_t sock, const void *buf, pj_ssize_t *len, unsigned flags)
{
    PJ_ASSERT_RETURN(len, PJ_EINVAL);
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE; len carries the requested size in and the sent count out, or -1 on error.
    ssize_t n = send((int)sock, buf, (size_t)*len, (int)flags | MSG_NOSIGNAL);
    if (n < 0) {
        *len = -1;
        return OsError();
    }
    *len = n;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_sendto(pj_sock_t sock, const void *buf, pj_ssize_t *len, unsigned flags,
                           const pj_sockaddr_t *to, int tolen)
{
    PJ_ASSERT_RETURN(len && to, PJ_EINVAL);
    // MSG_NOSIGNAL is added here for the same reason as in pj_sock_send.
    ssize_t n = sendto((int)sock, buf, (size_t)*len, (int)flags | MSG_NOSIGNAL,
                       static_cast<const struct sockaddr*>(to), (socklen_t)tolen);
    if (n < 0) {
        *len = -1;
        return OsError();
    }
    *len = n;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_recv(pj_sock_t sock, void *buf, pj_ssize_t *len, unsigned flags)
{
    PJ_ASSERT_RETURN(buf && len, PJ_EINVAL);
    ssize_t n = recv((int)sock, buf, (size_t)*len, (int)flags);
    if (n < 0) {
        *len = -1;
        return OsError();
    }
    *len = n;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_recvfrom(pj_sock_t sock, void *buf, pj_ssize_t *len, unsigned flags, pj_sockaddr_t *from,
                             int *fromlen)
{
    PJ_ASSERT_RETURN(buf && len, PJ_EINVAL);
    // The sender buffer is optional; the length pointer is passed to the OS only when from is
    // given.
    socklen_t flen = fromlen ? (socklen_t)*fromlen : 0;
    ssize_t n = recvfrom((int)sock, buf, (size_t)*len, (int)flags, static_cast<struct sockaddr*>(from),
                         from ? &flen : nullptr);
    if (n < 0) {
        *len = -1;
        return OsError();
    }
    *len = n;
    // fromlen is updated only on success.
    if (fromlen)
        *fromlen = (int)flen;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_setsockopt(pj_sock_t sock, pj_uint16_t level, pj_uint16_t optname, const void *optval,
                               int optlen)
{
    // level and optname are passed through as plain integers, which the constant checks at the top
    // of the file make valid for SOL_SOCKET and the options checked there.
    return setsockopt((int)sock, level, optname, optval, (socklen_t)optlen) == 0 ? PJ_SUCCESS : OsError();
}

pj_status_t pj_sock_getsockopt(pj_sock_t sock, pj_uint16_t level, pj_uint16_t optname, void *optval, int *optlen)
{
    PJ_ASSERT_RETURN(optlen, PJ_EINVAL);
    // optlen carries the buffer size in and the option length out, as with getsockname.
    socklen_t len = (socklen_t)*optlen;
    if (getsockopt((int)sock, level, optname, optval, &len) != 0)
        return OsError();
    *optlen = (int)len;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_shutdown(pj_sock_t sock, int how)
{
    return shutdown((int)sock, how) == 0 ? PJ_SUCCESS : OsError();
}

} // extern "C"
