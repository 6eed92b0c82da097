#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "Utils/Atomic.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgObjectBase.h"
#include "iCore/MsgParam.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadSyncEvent.h"

namespace iCore {

class IMsgTimer;

// Base of every object that receives messages. Bound for its whole life to one running message
// thread: messages posted to it run there, its timers post there, and it is destroyed there (with
// strict checks; without them another thread may destroy it through a hand-shake with its thread).
// Posting works from any thread until its destruction begins. Handlers assert their context with
// CheckContext().
class MsgObject : public MsgObjectBase {
public:
    enum ThreadOwnershipMode {
        OwnedByCreator = 0,  // the creator deletes the object
        OwnedByThread = 1,   // the thread deletes it when its loop ends, unless deleted earlier
    };

    // On thread's loop; the thread must be running.
    MsgObject(MsgThread& thread, ThreadOwnershipMode mode);
    // Bound to the calling thread's message thread.
    explicit MsgObject(ThreadOwnershipMode mode);
    ~MsgObject() override;
    MsgObject(const MsgObject&) = delete;
    MsgObject& operator=(const MsgObject&) = delete;

    MsgThread& getMsgThread() const { return *m_thread; }
    // With strict checks on the thread: fatal unless the caller runs on the thread's loop.
    void CheckContext() const;

    // Queues pMsg for this object; any thread. Refused with "Destroy requested" or
    // "Destroy processed" once destruction has begun or ended: a fatal assertion, or with
    // throwOnError an ESS::Exception. On failure the message is not taken.
    void PutMsgToThread(MsgBase* pMsg, bool throwOnError);

    // Runs fn on this object's thread, behind what is queued; any thread. Refused like
    // PutMsgToThread without throwOnError.
    template <class TFn>
    void PostLambda(TFn fn)
    {
        Post(MakeMsg(this, &MsgObject::InvokeParam<TFn>, std::move(fn), /*keepParam=*/false));
    }

    // Calls fn on this object's thread after delayMs (> 0), once or every delayMs until the object
    // is destroyed. The call comes one message after the timer's event; none runs once destruction
    // has begun, and the timer thread never touches this object itself. Loop thread only.
    void RunDelayed(const boost::function<void()>& fn, int delayMs, bool periodic);

    // The thread's half of a destruction asked on another thread; called by the destroy task.
    void OnDestroy(boost::shared_ptr<ThreadSyncEvent> syncEvent);

    // MsgObjectBase
    ITimerManager& GetTimerManager() const override;
    bool getDestroyRequested() const override { return m_destroyRequested.Get() != 0; }
    // IMsgObject
    void PostMsg(MsgBase* pMsg) override;
    bool BelongsToThread(const MsgThread* pThread) const override;

    class DelayRunner;

protected:
    // Posts a message made for this object; refused like PutMsgToThread without throwOnError.
    void Post(std::unique_ptr<MsgBase> msg);

private:
    template <class TFn>
    void InvokeParam(TFn fn)
    {
        fn();
    }
    void DestroyFromOtherThread();

    Utils::SafeRef<MsgThread> m_thread;
    Utils::Atomic<std::int32_t> m_destroyRequested{0};
    Utils::Atomic<std::int32_t> m_destroyProcessed{0};
    std::unique_ptr<DelayRunner> m_delayRunner;
    bool m_onDestroyList = false;
};

}  // namespace iCore
