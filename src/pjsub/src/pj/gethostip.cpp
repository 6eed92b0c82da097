/*
 * Picks the host's preferred local IPv4 or IPv6 address by scoring candidates: the resolved
 * hostname, the address the kernel would route through towards a public destination, and every up
 * interface of that family. Equal addresses add their weights together, and loopback and
 * link-local addresses are penalised. When the winner is still loopback, or nothing qualifies, the
 * canonical loopback address is returned instead. The hostname is read once per process and
 * cached.
 */
#include <pj/sock.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/string.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace {

struct Candidate {
    pj_sockaddr addr;
    int weight;
};

bool SameAddr(const pj_sockaddr& a, const pj_sockaddr& b)
{
    return a.addr.sa_family == b.addr.sa_family &&
           memcmp(pj_sockaddr_get_addr(&a), pj_sockaddr_get_addr(&b), pj_sockaddr_get_addr_len(&a)) == 0;
}

// Candidates are matched by family and address bytes only, with ports ignored, so one address
// found by several sources accumulates weight.
void AddCandidate(std::vector<Candidate>& list, const pj_sockaddr& addr, int weight)
{
    for (Candidate& c : list) {
        if (SameAddr(c.addr, addr)) {
            c.weight += weight;
            return;
        }
    }
    list.push_back(Candidate{addr, weight});
}

bool IsLoopback(const pj_sockaddr& a)
{
    if (a.addr.sa_family == PJ_AF_INET)
        return (pj_ntohl(a.ipv4.sin_addr.s_addr) >> 24) == 127;
    return IN6_IS_ADDR_LOOPBACK(reinterpret_cast<const struct in6_addr*>(&a.ipv6.sin6_addr));
}

bool IsLinkLocal(const pj_sockaddr& a)
{
    if (a.addr.sa_family == PJ_AF_INET)
        return (pj_ntohl(a.ipv4.sin_addr.s_addr) & 0xFFFF0000u) == 0xA9FE0000u;
    return IN6_IS_ADDR_LINKLOCAL(reinterpret_cast<const struct in6_addr*>(&a.ipv6.sin6_addr));
}

// The local address the kernel would use towards a public destination (no packet is sent).
bool DefaultRouteAddress(int af, pj_sockaddr *out)
{
    // Connecting a UDP socket only selects a route and local address, and getsockname then reads
    // that address; port 53 just completes the destination.
    int fd = socket(af, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    pj_sockaddr dst;
    pj_str_t target = pj_str(const_cast<char*>(af == PJ_AF_INET ? "1.1.1.1" : "2606:4700:4700::1111"));
    bool ok = pj_sockaddr_init(af, &dst, &target, 53) == PJ_SUCCESS &&
              connect(fd, reinterpret_cast<struct sockaddr*>(&dst), pj_sockaddr_get_len(&dst)) == 0;
    if (ok) {
        socklen_t len = sizeof(*out);
        memset(out, 0, sizeof(*out));
        ok = getsockname(fd, reinterpret_cast<struct sockaddr*>(out), &len) == 0;
    }
    close(fd);
    return ok;
}

} // namespace

extern "C" const pj_str_t *pj_gethostname(void)
{
    static std::once_flag s_once;
    static char s_name[PJ_MAX_HOSTNAME];
    static pj_str_t s_str;
    // The name is cached for the process lifetime. A failing gethostname leaves it empty, and the
    // last byte is forced to NUL because truncation may leave none.
    std::call_once(s_once, [] {
        if (gethostname(s_name, sizeof(s_name)) != 0)
            s_name[0] = '\0';
        s_name[sizeof(s_name) - 1] = '\0';
        s_str = pj_str(s_name);
    });
    return &s_str;
}

extern "C" pj_status_t pj_gethostip(int af, pj_sockaddr *addr)
{
    PJ_ASSERT_RETURN(addr, PJ_EINVAL);
    // Only the two IP families are scored; any other af returns PJ_EAFNOTSUP without touching
    // addr.
    if (af != PJ_AF_INET && af != PJ_AF_INET6)
        return PJ_EAFNOTSUP;

    std::vector<Candidate> candidates;
    pj_sockaddr a;

    const pj_str_t *host = pj_gethostname();
    if (host->slen > 0 && pj_sockaddr_init(af, &a, host, 0) == PJ_SUCCESS)
        AddCandidate(candidates, a, 1);
    if (DefaultRouteAddress(af, &a))
        AddCandidate(candidates, a, 2);

    struct ifaddrs *ifs = nullptr;
    if (getifaddrs(&ifs) == 0) {
        for (struct ifaddrs *it = ifs; it; it = it->ifa_next) {
            if (!it->ifa_addr || it->ifa_addr->sa_family != af || !(it->ifa_flags & IFF_UP))
                continue;
            memset(&a, 0, sizeof(a));
            // Only the family's own sockaddr size is copied, over a zeroed pj_sockaddr.
            memcpy(&a, it->ifa_addr, af == PJ_AF_INET ? sizeof(pj_sockaddr_in) : sizeof(pj_sockaddr_in6));
            AddCandidate(candidates, a, 1);
        }
        freeifaddrs(ifs);
    }

    const Candidate *best = nullptr;
    int bestWeight = 0;
    for (Candidate& c : candidates) {
        if (!pj_sockaddr_has_addr(&c.addr))
            continue;
        int w = c.weight;
        if (IsLoopback(c.addr))
            w -= 5;
        if (IsLinkLocal(c.addr))
            w -= 4;
        if (!best || w > bestWeight) {
            best = &c;
            bestWeight = w;
        }
    }

    pj_sockaddr result;
    // Only loopback addresses (e.g. a hostname mapped to 127.0.1.1): the canonical loopback.
    if (best && IsLoopback(best->addr))
        best = nullptr;
    if (best) {
        // Only the address is copied, so the port stays 0.
        pj_sockaddr_init(af, &result, nullptr, 0);
        pj_sockaddr_copy_addr(&result, &best->addr);
    } else {
        pj_str_t loop = pj_str(const_cast<char*>(af == PJ_AF_INET ? "127.0.0.1" : "::1"));
        pj_sockaddr_init(af, &result, &loop, 0);
    }
    *addr = result;
    // For either IP family the call always succeeds, falling back to loopback when no usable
    // address is found.
    return PJ_SUCCESS;
}

extern "C" pj_in_addr pj_gethostaddr(void)
{
    pj_sockaddr a;
    // Returns the IPv4 address only; for AF_INET pj_gethostip always fills a, so its status is not
    // checked.
    pj_gethostip(PJ_AF_INET, &a);
    return a.ipv4.sin_addr;
}
