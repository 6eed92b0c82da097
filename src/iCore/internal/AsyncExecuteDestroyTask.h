#pragma once

#include <boost/shared_ptr.hpp>

#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadSyncEvent.h"

namespace iCore {

// Runs the thread's half of a message object's destruction asked on another thread.
class AsyncExecuteDestroyTask final : public MsgThread::AsyncTask {
public:
    AsyncExecuteDestroyTask(MsgObject* pObject, boost::shared_ptr<ThreadSyncEvent> syncEvent)
        : m_pObject(pObject), m_syncEvent(std::move(syncEvent))
    {
    }

    void Execute() override { m_pObject->OnDestroy(m_syncEvent); }

private:
    MsgObject* m_pObject;
    boost::shared_ptr<ThreadSyncEvent> m_syncEvent;
};

}  // namespace iCore
