#pragma once

#include <boost/container/small_vector.hpp>

#include "ESS/Assert.h"
#include "iCore/MsgBase.h"
#include "iCore/MsgThread.h"

namespace iCore {

// The messages of a destroyed object, taken out of the queue; deleted unrun, in the order added.
// Up to 16 are held in place.
class MsgThread::MsgCleanerQueue {
public:
    MsgCleanerQueue() = default;
    MsgCleanerQueue(const MsgCleanerQueue&) = delete;
    MsgCleanerQueue& operator=(const MsgCleanerQueue&) = delete;

    ~MsgCleanerQueue()
    {
        for (MsgBase* p : m_msgs)
            delete p;
    }

    void Add(MsgBase* p)
    {
        ESS_ASSERT(p);
        m_msgs.push_back(p);
    }

private:
    boost::container::small_vector<MsgBase*, 16> m_msgs;
};

}  // namespace iCore
