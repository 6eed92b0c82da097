#include "PjOpus/RtcpEventsQueue.h"

#include "ESS/Assert.h"

#include <fmt/format.h>

namespace PjOpus {

void RtcpEventsQueue::Put(const Codec* pCodec, int loss)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ESS_ASSERT(pCodec != 0);
    if (static_cast<unsigned>(loss) > 100) {
        ++m_badValue;
        return;
    }
    if (m_queue.size() > kMaxQueued) {
        ++m_overflow;
        m_queue.pop_front();
    }
    m_queue.push_back({pCodec, loss});
}

boost::optional<int> RtcpEventsQueue::Take(const Codec* pCodec)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto i = m_queue.begin(); i != m_queue.end(); ++i) {
        if (i->m_codec == pCodec) {
            const int loss = i->m_loss;
            m_queue.erase(i);
            return loss;
        }
    }
    return boost::none;
}

void RtcpEventsQueue::Remove(const Codec* pCodec)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_queue, [pCodec](const Entry& e) { return e.m_codec == pCodec; });
}

std::string RtcpEventsQueue::Report() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_queue.empty() && m_overflow == 0 && m_badValue == 0)
        return "OK";
    return fmt::format("warning!! queue size {}; overflow {}; bad perc value {}", m_queue.size(), m_overflow,
                       m_badValue);
}

}  // namespace PjOpus
