#include "iCore/internal/ThreadPool.h"

#include <cstddef>

#include "ESS/Assert.h"
#include "Utils/Locker.h"
#include "iCore/MsgBase.h"
#include "iCore/MsgObject.h"

namespace iCore {

ThreadPool::~ThreadPool()
{
    for (MsgBase* p : m_tasks)
        delete p;
}

void ThreadPool::RemoveTasksFor(const MsgObject* pObject)
{
    Utils::Locker lock(m_mutex);
    const std::size_t count = m_tasks.size();
    for (std::size_t k = 0; k < count; ++k) {
        MsgBase* const p = m_tasks.front();
        m_tasks.pop_front();
        ESS_ASSERT(p);
        if (p->IsDestinationTo(pObject))
            delete p;
        else
            m_tasks.push_back(p);
    }
}

}  // namespace iCore
