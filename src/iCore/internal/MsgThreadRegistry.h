#pragma once

#include <map>

#include <QMutex>

#include "Platform/Base/ThreadId.h"

namespace iCore {

class MsgThread;

// Which message thread runs on which system thread. Process-wide, made on first use, never freed.
class MsgThreadRegistry {
public:
    static MsgThreadRegistry& Instance();

    // The calling thread must not be registered yet.
    void Register(MsgThread* pThread);
    // The calling thread must be registered.
    void Unregister();
    // The calling thread's message thread, or null.
    MsgThread* Current();

private:
    MsgThreadRegistry() = default;

    QMutex m_mutex;
    std::map<Platform::ThreadId, MsgThread*> m_map;
};

}  // namespace iCore
