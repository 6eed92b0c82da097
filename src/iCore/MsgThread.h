#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QThread>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/Assert.h"
#include "Platform/Base/ThreadId.h"
#include "Platform/WinImpl/Thread.h"
#include "Utils/FuncRAII.h"
#include "Utils/IVirtualDestroy.h"
#include "Utils/Random.h"
#include "Utils/SafeRef.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/ICheckGenerator.h"
#include "iCore/MsgProcessor.h"
#include "iCore/ThreadMsgCounterChecker.h"
#include "iCore/TimerThreadUser.h"
#include "iCore/internal/RunDone.h"
#include "iCore/internal/VirtualInvoke.h"

namespace Utils {
class ThreadContext;
}

namespace iCore {

class AsyncTasker;
class ITimerManager;
class MsgBase;
class MsgObject;
class MsgObjectBase;
class ThreadPool;
class TimerThread;

// The event loop on which message objects live. Messages posted from the loop thread itself go to
// the own queue without a lock; messages from other threads go to the incoming queue under the
// thread mutex and join the own queue once per pass (after at most four more messages while
// something has arrived). Stopping ends the loop; the thread then deletes what was handed to it,
// frees what is still queued and, with strict checks, asserts that every message object made on it
// was destroyed. Made only by thread runners; made, waited for and destroyed on one other thread.
class MsgThread final : public Platform::Thread, public ICheckGenerator, public Utils::SafeRefServer {
public:
    // A unit of work run once on the loop, in the thread's message order.
    class AsyncTask {
    public:
        virtual void Execute() = 0;
        virtual ~AsyncTask() = default;
    };

    // Runs and deletes one IVirtualInvoke; a second Execute is fatal.
    class VirtualInvokeTask final : public AsyncTask {
    public:
        explicit VirtualInvokeTask(Utils::IVirtualInvoke* pInvoke);
        ~VirtualInvokeTask() override;
        void Execute() override;

    private:
        std::unique_ptr<Utils::IVirtualInvoke> m_invoke;
    };

    class MsgCleanerQueue;

    // With autoRun the thread runs when the constructor returns. relax switches the strict checks
    // off: message objects may then be used and destroyed from other threads and the leak check at
    // the end is skipped. A stackSizeBytes of 0 keeps the system's default.
    MsgThread(const std::string& name, QThread::Priority priority, bool autoRun, bool relax,
              unsigned stackSizeBytes);
    ~MsgThread() override;

    // Starts the thread; returns once the loop runs. Only once, on the constructing thread.
    // (Run is the body, as for every Platform::Thread.)
    void Start();
    // Takes the message; from any thread. Throws ESS::Exception (message not taken) when the thread
    // is not running.
    void PutMsg(MsgBase* pMsg);
    // Ends the loop after the current message; queued messages are freed unrun. Any thread.
    void Stop();
    // From another thread: waits without a time limit until the thread has ended (the time-out is
    // accepted and not used); stopFirst calls Stop first.
    void Wait(int timeoutMs, bool stopFirst);

    bool IsRunning() const { return m_state.load() == StRunning; }
    // Stop was asked: no further message starts.
    bool StopRequested() const { return m_stopFlag.load() != 0; }
    bool InCurrentThreadContext() const;
    void AssertContext() const;
    bool StrictChecks() const { return m_strictChecks != 0; }

    // The thread deletes p when its loop ends, unless p is taken back first. Loop thread only.
    void AddObjectToDestroyList(Utils::IVirtualDestroy* p);
    void RemoveObjectFromDestroyList(Utils::IVirtualDestroy* p);

    // Runs f later on the loop (at the latest when the loop ends).
    void AddToAsyncDelList(const boost::function<void()>& f);
    template <class T>
    void AsyncDelete(T* p)
    {
        ESS_ASSERT(p != 0);
        Utils::IVirtualDestroy* pDestroy = p;
        AddToAsyncDelList([pDestroy] { delete pDestroy; });
    }

    // Any thread; the work runs on the loop in posting order.
    void RunAsyncTask(const boost::shared_ptr<AsyncTask>& task);
    void AsyncVirtualInvoke(Utils::IVirtualInvoke* pInvoke);
    // A context that runs functions on this thread; the thread must have started.
    Utils::ThreadContext CreateContext();

    // Loop thread, from a message object's destruction: removes its queued messages.
    void MsgObjectDestroyed(MsgObject* pObject);
    // Any thread, from a message object's construction.
    void MsgObjectCreated() { ++m_createdObjects; }

    ITimerManager& GetTimerManager() const { return *m_timerManager; }
    TimerThread& GetTimerThread() const { return m_timerUser.GetTimerThread(); }

    // ICheckGenerator
    std::uint32_t Generate() override;

private:
    enum State { StIdle = 0, StRunning = 1, StDone = 2 };

    void Run() override;
    void Loop();
    void MoveIncomingToOwn();
    void MoveToCleaner(MsgObject* pObject, std::deque<MsgBase*>& queue, MsgCleanerQueue& cleaner);
    void FreeAllMessagesInQueue();
    void WaitForWakers();
    Platform::ThreadId LoopThreadId() const { return m_loopThreadId.load(); }
    std::string NotRunningText() const;

    TimerThreadUser m_timerUser;
    ThreadMsgCounterChecker m_counter;
    std::deque<MsgBase*> m_ownQueue;
    std::deque<MsgBase*> m_incomingQueue;
    // Loop thread: the most messages the own queue held since it was last empty.
    std::size_t m_backlog = 0;
    std::atomic<Platform::ThreadId> m_loopThreadId{0};
    const Platform::ThreadId m_ownerThreadId;
    std::atomic<int> m_stopFlag{0};
    std::atomic<int> m_incomingFlag{0};
    std::atomic<int> m_state{StIdle};
    std::mutex m_mutex;
    std::condition_variable m_cond;
    // Under m_mutex: the loop waits on m_cond and nobody has woken it yet.
    bool m_sleeping = false;
    // Posters that have decided to wake the loop and not yet done so; they wake it after releasing
    // the mutex, and the thread is not torn down while one is on its way.
    std::atomic<int> m_wakersInFlight{0};
    const QThread::Priority m_priority;
    std::uint32_t m_destroyedObjects = 0;
    std::atomic<std::uint32_t> m_createdObjects{0};
    Utils::Random m_random;
    ITimerManager* const m_timerManager;
    MsgProcessor m_processor;
    std::unique_ptr<ThreadPool> m_pool;
    boost::shared_ptr<AsyncTasker> m_asyncTasker;
    std::vector<std::unique_ptr<Utils::IVirtualDestroy>> m_destroyList;
    bool m_destroying = false;
    std::vector<std::unique_ptr<Utils::FuncRAII>> m_asyncDelList;
    const std::uint8_t m_strictChecks;
    boost::shared_ptr<Utils::ThreadSyncEvent> m_startEvent;
    detail::RunDone m_runDone;
};

// The message thread of the calling thread; fatal "p" on any other thread.
MsgThread& CurrentMsgThread();

}  // namespace iCore
