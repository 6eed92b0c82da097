#include "iCore/MsgObject.h"

#include <boost/make_shared.hpp>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "iCore/internal/AsyncExecuteDestroyTask.h"
#include "iCore/internal/DelayRunner.h"

namespace iCore {

namespace {

constexpr unsigned kCrossThreadDestroyWaitMs = 10000;

}  // namespace

MsgObject::MsgObject(MsgThread& thread, ThreadOwnershipMode mode)
{
    std::int32_t signature = 0;
    do {
        signature = static_cast<std::int32_t>(thread.Generate());
    } while (signature == 0);
    m_checkSignature.Set(signature);

    thread.MsgObjectCreated();
    m_thread = Utils::SafeRef<MsgThread>(&thread);
    CheckContext();
    ESS_ASSERT(m_thread->IsRunning());
    if (mode == OwnedByThread) {
        m_thread->AddObjectToDestroyList(this);
        m_onDestroyList = true;
    }
}

MsgObject::MsgObject(ThreadOwnershipMode mode) : MsgObject(CurrentMsgThread(), mode)
{
}

MsgObject::~MsgObject()
{
    const bool strict = m_thread->StrictChecks();
    CheckContext();
    if (m_onDestroyList)
        m_thread->RemoveObjectFromDestroyList(this);
    if (m_delayRunner) {
        // The timers go before the runner's own destruction begins.
        m_delayRunner->Stop();
        m_delayRunner.reset();
    }

    if (!strict && !m_thread->IsRunning()) {
        // Nothing is left on the thread to tell.
    } else if (m_thread->InCurrentThreadContext()) {
        m_thread->MsgObjectDestroyed(this);
    } else {
        DestroyFromOtherThread();
    }

    m_thread = Utils::SafeRef<MsgThread>();
    m_checkSignature.Set(0);
}

void MsgObject::DestroyFromOtherThread()
{
    m_destroyRequested.Set(1);
    m_destroyProcessed.Set(0);
    auto syncEvent = boost::make_shared<ThreadSyncEvent>(/*bindToCaller=*/true);
    m_thread->RunAsyncTask(boost::make_shared<AsyncExecuteDestroyTask>(this, syncEvent));
    if (!syncEvent->Wait(kCrossThreadDestroyWaitMs))
        ESS_ASSERT(0 && "Wait fail!");
    ESS_ASSERT(m_destroyProcessed.Get());
}

void MsgObject::OnDestroy(boost::shared_ptr<ThreadSyncEvent> syncEvent)
{
    m_destroyProcessed.Set(1);
    ESS_ASSERT(syncEvent.get() != 0);
    m_thread->MsgObjectDestroyed(this);
    syncEvent->Ready();
}

void MsgObject::CheckContext() const
{
    if (m_thread->StrictChecks())
        ESS_ASSERT(getMsgThread().InCurrentThreadContext());
}

void MsgObject::PutMsgToThread(MsgBase* pMsg, bool throwOnError)
{
    if (m_destroyRequested.Get() != 0) {
        if (!throwOnError)
            ESS_HALT("Destroy requested");
        ESS_THROW_MSG("Destroy requested");
    }
    if (m_destroyProcessed.Get() != 0) {
        if (!throwOnError)
            ESS_HALT("Destroy processed");
        ESS_THROW_MSG("Destroy processed");
    }
    ESS_ASSERT(pMsg);
    m_thread->PutMsg(pMsg);
}

void MsgObject::Post(std::unique_ptr<MsgBase> msg)
{
    PutMsgToThread(msg.get(), /*throwOnError=*/false);
    msg.release();
}

void MsgObject::PostMsg(MsgBase* pMsg)
{
    // The interface takes the message, also when it refuses it.
    std::unique_ptr<MsgBase> msg(pMsg);
    PutMsgToThread(pMsg, /*throwOnError=*/true);
    msg.release();
}

bool MsgObject::BelongsToThread(const MsgThread* pThread) const
{
    return pThread == &*m_thread;
}

ITimerManager& MsgObject::GetTimerManager() const
{
    return m_thread->GetTimerManager();
}

void MsgObject::RunDelayed(const boost::function<void()>& fn, int delayMs, bool periodic)
{
    if (!m_delayRunner)
        m_delayRunner = std::make_unique<DelayRunner>(*this);
    m_delayRunner->Add(fn, delayMs, periodic);
}

}  // namespace iCore
