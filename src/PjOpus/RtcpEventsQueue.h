#pragma once

#include <boost/optional.hpp>

#include <deque>
#include <mutex>
#include <string>

namespace PjOpus {

class Codec;

// Reported losses waiting for their codec's next encode, oldest first, at most 129.
class RtcpEventsQueue {
public:
    static constexpr std::size_t kMaxQueued = 128;

    // Asserts "pCodec != 0"; a loss outside 0..100 is counted and dropped; a full queue drops
    // its oldest entry and counts it.
    void Put(const Codec* pCodec, int loss);
    // Takes the codec's oldest loss.
    boost::optional<int> Take(const Codec* pCodec);
    // Drops every entry of the codec.
    void Remove(const Codec* pCodec);
    // "OK" or "warning!! queue size %s; overflow %s; bad perc value %s".
    std::string Report() const;

private:
    struct Entry {
        const Codec* m_codec;
        int m_loss;
    };

    mutable std::mutex m_lock;
    std::deque<Entry> m_queue;
    int m_overflow = 0;
    int m_badValue = 0;
};

}  // namespace PjOpus
