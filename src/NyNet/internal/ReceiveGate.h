#pragma once

#include <atomic>
#include <cstdint>

namespace NyNet::detail {

// Counts the received bytes that wait for the user's thread and tells the network half when to
// stop reading (more than the bound waits) and when to go on (it drained to the bound): the peer
// is then held by TCP's own flow control instead of growing the queue. A bound of 0 means none.
// Take on the network thread; the rest on any thread.
class ReceiveGate {
public:
    explicit ReceiveGate(std::uint32_t bound) : m_bound(bound) {}

    void SetBound(std::uint32_t bound) { m_bound.store(bound); }

    // count more bytes handed to the user; false when reading must pause. Whoever later sees
    // the queue drained while paused (Release, Resumable) is told to resume, exactly once.
    bool Take(std::uint32_t count)
    {
        const std::uint64_t pending = m_pending.fetch_add(count) + count;
        std::uint64_t peak = m_peak.load();
        while (pending > peak && !m_peak.compare_exchange_weak(peak, pending)) {
        }
        if (Below(pending))
            return true;
        m_paused.store(true);
        // A Release between the add and the flag saw no pause: look again.
        return Resumable();
    }

    // count bytes were handled; true when the caller must resume reading.
    bool Release(std::uint32_t count)
    {
        m_pending.fetch_sub(count);
        return Resumable();
    }

    // Paused and drained to the bound: true for one caller only, who resumes reading.
    bool Resumable()
    {
        return m_paused.load() && Below(m_pending.load()) && m_paused.exchange(false);
    }

    std::uint64_t Pending() const { return m_pending.load(); }
    std::uint64_t Peak() const { return m_peak.load(); }

private:
    bool Below(std::uint64_t pending) const
    {
        const std::uint32_t bound = m_bound.load();
        return bound == 0 || pending <= bound;
    }

    std::atomic<std::uint32_t> m_bound;
    std::atomic<std::uint64_t> m_pending{0};
    std::atomic<std::uint64_t> m_peak{0};
    std::atomic<bool> m_paused{false};
};

}  // namespace NyNet::detail
