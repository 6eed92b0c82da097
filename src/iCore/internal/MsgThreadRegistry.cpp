#include "iCore/internal/MsgThreadRegistry.h"

#include "ESS/Assert.h"
#include "Utils/Guarded/LockGuard.h"
#include "iCore/CurrentThreadId.h"

namespace iCore {

MsgThreadRegistry& MsgThreadRegistry::Instance()
{
    static MsgThreadRegistry* const p = new MsgThreadRegistry;
    return *p;
}

void MsgThreadRegistry::Register(MsgThread* pThread)
{
    Utils::LockGuard lock = Utils::LockMutex(&m_mutex);
    const Platform::ThreadId id = CurrentThreadId();
    ESS_ASSERT(m_map[id] == 0);
    m_map[id] = pThread;
}

void MsgThreadRegistry::Unregister()
{
    Utils::LockGuard lock = Utils::LockMutex(&m_mutex);
    const auto i = m_map.find(CurrentThreadId());
    ESS_ASSERT(i != m_map.end());
    m_map.erase(i);
}

MsgThread* MsgThreadRegistry::Current()
{
    Utils::LockGuard lock = Utils::LockMutex(&m_mutex);
    const auto i = m_map.find(CurrentThreadId());
    return i != m_map.end() ? i->second : nullptr;
}

}  // namespace iCore
