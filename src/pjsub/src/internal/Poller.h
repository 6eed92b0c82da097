/* epoll-based readability poller served by the endpoint's worker threads. */
#ifndef PJSUB_INTERNAL_POLLER_H
#define PJSUB_INTERNAL_POLLER_H

#include "internal/endpt_poller.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace pjsub {

class Poller {
public:
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // PJ_SUCCESS or the OS error of epoll/eventfd creation.
    pj_status_t Open();
    pj_status_t Register(pj_sock_t sock, pjsub_poll_cb cb, void *user, pjsub_poll_key **p_key);
    pj_status_t Unregister(pjsub_poll_key *key);
    // Worker body: dispatches until Quit(); waits at most timeoutMs per round.
    void Run(int timeoutMs);
    // Wakes every worker and makes Run return.
    void Quit();
    unsigned ActiveCount();

private:
    struct Slot;
    void Dispatch(pj_uint64_t data);

    int m_epoll = -1;
    int m_wake = -1;
    bool m_quit = false;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<unsigned> m_free;
};

} // namespace pjsub

#endif /* PJSUB_INTERNAL_POLLER_H */
