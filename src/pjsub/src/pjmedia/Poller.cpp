/*
 * Runs callbacks for readable sockets over one epoll instance that any number of worker threads
 * can share through Run. Each registered socket owns a Slot, reused through a free list, whose
 * index and generation are packed into the epoll event data. EPOLLONESHOT and the busy flag keep
 * each socket's callback on one thread at a time, and Dispatch re-arms the socket once the
 * callback returns. Unregister bumps the generation so stale events are dropped, then waits for a
 * running callback unless it is called from inside that callback. Open must succeed before
 * Register or Run, and Quit makes the Run loops return.
 */
#include "internal/Poller.h"

#include <pj/errno.h>
#include <pj/os.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

struct pjsub_poll_key {};

namespace pjsub {

namespace {
// Event data of the wake eventfd; Run skips it rather than dispatching it.
constexpr pj_uint64_t kWakeData = ~0ULL;
} // namespace

// Callers hold a Slot as the opaque key. Each Slot is allocated on its own, so the key stays valid
// while m_slots grows.
struct Poller::Slot : pjsub_poll_key {
    unsigned index = 0;
    // Bumped each time the slot is retired. Dispatch ignores events that carry an older value.
    unsigned generation = 0;
    int fd = -1;
    pjsub_poll_cb cb = nullptr;
    void *user = nullptr;
    bool active = false;
    bool busy = false;
    // Set when Unregister runs inside this slot's own callback; Dispatch frees the slot once the
    // callback returns.
    bool freeAfterCallback = false;
    pj_thread_t *busyThread = nullptr;

    // Index 3 with generation 2 packs to 0x0000000200000003.
    pj_uint64_t Data() const { return (pj_uint64_t)generation << 32 | index; }
};

Poller::Poller() = default;

Poller::~Poller()
{
    if (m_wake >= 0)
        close(m_wake);
    if (m_epoll >= 0)
        close(m_epoll);
}

pj_status_t Poller::Open()
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        return PJ_STATUS_FROM_OS(errno);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return PJ_STATUS_FROM_OS(errno);
    // Level-triggered and never reset: once Quit() wrote it, every worker wakes.
    struct epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeData;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev) != 0)
        return PJ_STATUS_FROM_OS(errno);
    return PJ_SUCCESS;
}

pj_status_t Poller::Register(pj_sock_t sock, pjsub_poll_cb cb, void *user, pjsub_poll_key **p_key)
{
    if (sock < 0 || !cb || !p_key)
        return PJ_EINVAL;
    int flags = fcntl((int)sock, F_GETFL, 0);
    if (flags < 0 || fcntl((int)sock, F_SETFL, flags | O_NONBLOCK) != 0)
        return PJ_STATUS_FROM_OS(errno);

    std::lock_guard<std::mutex> lock(m_mutex);
    Slot *slot;
    // A reused slot keeps its index and its already bumped generation, so events left from its
    // earlier use don't match.
    if (!m_free.empty()) {
        slot = m_slots[m_free.back()].get();
        m_free.pop_back();
    } else {
        m_slots.push_back(std::make_unique<Slot>());
        slot = m_slots.back().get();
        slot->index = (unsigned)(m_slots.size() - 1);
    }
    slot->fd = (int)sock;
    slot->cb = cb;
    slot->user = user;
    slot->active = true;
    slot->busy = false;
    slot->freeAfterCallback = false;

    struct epoll_event ev = {};
    // One-shot: the fd stays disabled after one event until Dispatch re-arms it.
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = slot->Data();
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, slot->fd, &ev) != 0) {
        pj_status_t status = PJ_STATUS_FROM_OS(errno);
        // Retire the slot again with a new generation before returning it to the free list.
        slot->active = false;
        ++slot->generation;
        m_free.push_back(slot->index);
        return status;
    }
    *p_key = slot;
    return PJ_SUCCESS;
}

pj_status_t Poller::Unregister(pjsub_poll_key *key)
{
    if (!key)
        return PJ_EINVAL;
    Slot *slot = static_cast<Slot*>(key);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!slot->active)
        return PJ_EINVALIDOP;
    slot->active = false;
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, slot->fd, nullptr);
    ++slot->generation;     // events already fetched by a worker are ignored
    // Inside its own callback, waiting would deadlock, because busy clears only after the callback
    // returns.
    if (slot->busy && slot->busyThread == pj_thread_this()) {
        slot->freeAfterCallback = true;
        return PJ_SUCCESS;
    }
    // Block until another thread's callback on this slot ends, so the slot is not reused under it.
    m_idle.wait(lock, [slot] { return !slot->busy; });
    m_free.push_back(slot->index);
    return PJ_SUCCESS;
}

void Poller::Dispatch(pj_uint64_t data)
{
    unsigned index = (unsigned)(data & 0xFFFFFFFFu);
    unsigned generation = (unsigned)(data >> 32);
    Slot *slot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index >= m_slots.size())
            return;
        slot = m_slots[index].get();
        // Busy also drops an event for a slot whose callback is still running.
        if (!slot->active || slot->generation != generation || slot->busy)
            return;
        slot->busy = true;
        slot->busyThread = pj_thread_this();
    }

    // Runs without the mutex, so the callback may call Register or Unregister.
    slot->cb(slot->user);

    std::lock_guard<std::mutex> lock(m_mutex);
    slot->busy = false;
    slot->busyThread = nullptr;
    if (slot->active) {
        struct epoll_event ev = {};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.u64 = slot->Data();
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, slot->fd, &ev);
    } else if (slot->freeAfterCallback) {
        slot->freeAfterCallback = false;
        m_free.push_back(slot->index);
    }
    m_idle.notify_all();
}

void Poller::Run(int timeoutMs)
{
    struct epoll_event events[16];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_quit)
                return;
        }
        // On an error such as EINTR, n is negative and the loop simply checks m_quit again.
        int n = epoll_wait(m_epoll, events, 16, timeoutMs);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == kWakeData)
                continue;
            Dispatch(events[i].data.u64);
        }
    }
}

void Poller::Quit()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    pj_uint64_t one = 1;
    ssize_t written = write(m_wake, &one, sizeof(one));
    (void)written;
}

unsigned Poller::ActiveCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned count = 0;
    for (const auto& slot : m_slots)
        count += slot->active ? 1 : 0;
    return count;
}

} // namespace pjsub
