#include "iCore/MsgThread.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include <boost/make_shared.hpp>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "Platform/WinImpl/OsTryCatch.h"
#include "Utils/IExecutor.h"
#include "iCore/AsyncTasker.h"
#include "iCore/CurrentThreadId.h"
#include "iCore/MsgBase.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadContext.h"
#include "iCore/TimerThread.h"
#include "iCore/internal/HeapTrim.h"
#include "iCore/internal/MsgCleanerQueue.h"
#include "iCore/internal/MsgThreadRegistry.h"
#include "iCore/internal/ThreadPool.h"

namespace iCore {

namespace {

// While something has arrived from other threads, at most this many own messages run before the
// incoming ones are moved over.
constexpr int kMaxPassWhileIncoming = 4;
// A loop that has worked off a backlog of this many messages may give the memory they held back to
// the system (HeapTrim.h says when it does).
constexpr std::size_t kBacklogToTrim = 10000;

}  // namespace

MsgThread::VirtualInvokeTask::VirtualInvokeTask(Utils::IVirtualInvoke* pInvoke) : m_invoke(pInvoke)
{
    ESS_ASSERT(pInvoke != 0);
}

MsgThread::VirtualInvokeTask::~VirtualInvokeTask() = default;

void MsgThread::VirtualInvokeTask::Execute()
{
    ESS_ASSERT(m_invoke != 0);
    m_invoke->Invoke();
    m_invoke.reset();
}

MsgThread::MsgThread(const std::string& name, QThread::Priority priority, bool autoRun, bool relax,
                     unsigned stackSizeBytes)
    : Platform::Thread(name),
      m_timerUser(/*watchdogTimeoutMs=*/0),
      m_ownerThreadId(CurrentThreadId()),
      m_priority(priority),
      m_timerManager(&m_timerUser.GetTimerThread()),
      m_pool(std::make_unique<ThreadPool>()),
      m_strictChecks(relax ? 0 : 1)
{
    if (stackSizeBytes != 0)
        SetStackSize(stackSizeBytes);
    if (autoRun)
        Start();
}

MsgThread::~MsgThread()
{
    ESS_ASSERT_TEXT(m_ownerThreadId == CurrentThreadId(), "m_ownerThreadId == Platform::Thread::GetCurrentThreadID()");
    if (IsRunning()) {
        Stop();
        Wait(10000, true);
    }
    // A thread that stopped itself may still be in its tear-down.
    m_runDone.Wait(/*notStarted=*/m_state.load() == StIdle);
    WaitForWakers();
    m_startEvent.reset();
    m_asyncDelList.clear();
    m_destroyList.clear();
    m_asyncTasker.reset();
}

void MsgThread::Start()
{
    ESS_ASSERT(m_state == StIdle);
    m_startEvent = boost::make_shared<Utils::ThreadSyncEvent>(/*bindToCaller=*/true);
    Platform::Thread::Start(m_priority);
    m_startEvent->Wait(0xFFFFFFFF);
    ESS_ASSERT(m_state != StIdle);
}

void MsgThread::Run()
{
    m_loopThreadId = CurrentThreadId();
    m_state = StRunning;
    m_asyncTasker = boost::make_shared<AsyncTasker>(*this);
    boost::shared_ptr<Utils::ThreadSyncEvent> startEvent = m_startEvent;
    startEvent->Ready();

    auto work = [this] {
        MsgThreadRegistry::Instance().Register(this);
        Loop();

        for (auto& guard : m_asyncDelList)
            guard.reset();
        m_asyncDelList.clear();

        m_destroying = true;
        for (auto& object : m_destroyList)
            object.reset();
        m_destroyList.clear();
        m_destroying = false;

        GetTimerThread().RemoveThreadTimers(this);
        m_state = StDone;
        FreeAllMessagesInQueue();
        m_asyncTasker.reset();

        if (m_strictChecks && m_createdObjects.load() != m_destroyedObjects) {
            ESS_HALT("Msg object leak: created " + std::to_string(m_createdObjects.load()) + " != destroyed " +
                     std::to_string(m_destroyedObjects));
        }
        MsgThreadRegistry::Instance().Unregister();
    };
    Utils::ExecuterWrapper<decltype(work)&> executor(work);
    const std::unique_ptr<Utils::ExceptionInfo> info = Platform::OsTryCatch(executor, Platform::enOsTCTDefault);
    if (info)
        ESS::HaltOnUnexpected(*info, L"MsgThread::run");
    m_state = StDone;
    m_runDone.Set();
}

void MsgThread::Loop()
{
    if (m_stopFlag.load() != 0)
        return;
    for (;;) {
        m_backlog = std::max(m_backlog, m_ownQueue.size());
        int pass = 0;
        while (!m_ownQueue.empty()) {
            if (m_stopFlag.load() != 0)
                break;
            MsgBase* const pMsg = m_ownQueue.front();
            m_ownQueue.pop_front();
            m_timerUser.MsgStarted(pMsg);
            m_processor.DoProcessMsg(pMsg);
            m_timerUser.MsgFinished();
            ++pass;
            if (m_incomingFlag.load() != 0 && pass >= kMaxPassWhileIncoming)
                break;
        }
        if (m_ownQueue.empty()) {
            if (m_backlog >= kBacklogToTrim)
                detail::TrimHeapAfterBacklog();
            m_backlog = 0;
        }

        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_stopFlag.load() == 0) {
                if (!m_incomingQueue.empty()) {
                    MoveIncomingToOwn();
                } else if (m_ownQueue.empty()) {
                    m_timerUser.Sleeping();
                    m_sleeping = true;
                    // One wait: whatever woke it, the next pass looks at the queues again.
                    m_cond.wait(lock);
                    m_sleeping = false;
                }
            }
        }
        if (m_stopFlag.load() != 0)
            return;
    }
}

// Under the thread mutex.
void MsgThread::MoveIncomingToOwn()
{
    m_ownQueue.insert(m_ownQueue.end(), m_incomingQueue.begin(), m_incomingQueue.end());
    m_incomingQueue.clear();
    m_incomingFlag.store(0, std::memory_order_relaxed);
}

std::string MsgThread::NotRunningText() const
{
    std::ostringstream text;
    text << "Can't execute PutMsg because thread " << Name() << "["
         << reinterpret_cast<const void*>(LoopThreadId()) << "] is not running";
    return text.str();
}

void MsgThread::PutMsg(MsgBase* pMsg)
{
    if (InCurrentThreadContext()) {
        if (m_state.load() != StRunning)
            ESS_THROW_MSG(NotRunningText());
        m_ownQueue.push_back(pMsg);
        return;
    }
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_state.load() != StRunning) {
            lock.unlock();
            ESS_THROW_MSG(NotRunningText());
        }
        m_incomingQueue.push_back(pMsg);
        // The loop reads the flag after every message: written once per batch, not per message.
        if (m_incomingFlag.load(std::memory_order_relaxed) == 0)
            m_incomingFlag.store(1, std::memory_order_relaxed);
        // A loop that is busy finds the message at the end of its pass; a sleeping one needs one
        // wake-up, whoever posts next.
        if (m_sleeping) {
            m_sleeping = false;
            m_wakersInFlight.fetch_add(1, std::memory_order_relaxed);
            wake = true;
        }
    }
    // Woken after the unlock, the loop does not have to wait for the poster's lock right away.
    if (wake) {
        m_cond.notify_one();
        m_wakersInFlight.fetch_sub(1, std::memory_order_release);
    }
}

void MsgThread::WaitForWakers()
{
    // Every poster that counted itself did so under the mutex.
    { const std::lock_guard<std::mutex> lock(m_mutex); }
    while (m_wakersInFlight.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void MsgThread::Stop()
{
    if (m_state.load() != StRunning)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopFlag = 1;
    if (!InCurrentThreadContext())
        m_cond.notify_one();
}

void MsgThread::Wait(int /*timeoutMs*/, bool stopFirst)
{
    ESS_ASSERT(!InCurrentThreadContext());
    if (stopFirst)
        Stop();
    m_runDone.Wait(/*notStarted=*/m_state.load() == StIdle);
}

bool MsgThread::InCurrentThreadContext() const
{
    return CurrentThreadId() == LoopThreadId();
}

void MsgThread::AssertContext() const
{
    if (!InCurrentThreadContext())
        ESS_ASSERT(false && "Not in thread context");
}

void MsgThread::AddObjectToDestroyList(Utils::IVirtualDestroy* p)
{
    ESS_ASSERT(InCurrentThreadContext());
    ESS_ASSERT(IsRunning());
    ESS_ASSERT(p != 0);
    m_destroyList.emplace_back(p);
}

void MsgThread::RemoveObjectFromDestroyList(Utils::IVirtualDestroy* p)
{
    ESS_ASSERT(InCurrentThreadContext());
    ESS_ASSERT(IsRunning());
    ESS_ASSERT(p != 0);
    if (m_destroying)
        return;  // the end of the loop is deleting it
    const auto i = std::find_if(m_destroyList.begin(), m_destroyList.end(),
                                [&](const std::unique_ptr<Utils::IVirtualDestroy>& e) { return e.get() == p; });
    ESS_ASSERT(i != m_destroyList.end());
    i->release();
    m_destroyList.erase(i);
}

void MsgThread::AddToAsyncDelList(const boost::function<void()>& f)
{
    ESS_ASSERT(f);
    m_asyncDelList.push_back(std::make_unique<Utils::FuncRAII>(f));
    AsyncVirtualInvoke(new Utils::VIFunctor([this] {
        for (auto& guard : m_asyncDelList)
            guard.reset();
        m_asyncDelList.clear();
    }));
}

void MsgThread::RunAsyncTask(const boost::shared_ptr<AsyncTask>& task)
{
    ESS_ASSERT(task.get() != 0);
    ESS_ASSERT(m_asyncTasker.get() != 0);
    m_asyncTasker->PostTask(task);
}

void MsgThread::AsyncVirtualInvoke(Utils::IVirtualInvoke* pInvoke)
{
    ESS_ASSERT(pInvoke != 0);
    RunAsyncTask(boost::make_shared<VirtualInvokeTask>(pInvoke));
}

Utils::ThreadContext MsgThread::CreateContext()
{
    MsgThread* const self = this;
    auto runInThread = [self](const boost::function<void()>& fn, int delayMs) {
        ESS_ASSERT(fn);
        if (delayMs < 1)
            MsgThreadFn(*self, fn);
        else
            MsgThreadFn(*self, [self, fn, delayMs] { MsgThreadFnDelayed(*self, fn, delayMs); });
    };
    return Utils::ThreadContext(runInThread, InCurrentThreadContext(), getID());
}

void MsgThread::MsgObjectDestroyed(MsgObject* pObject)
{
    AssertContext();
    const MsgBase* const p = m_processor.CurrentMsg();
    if (p != nullptr && p->IsDestinationTo(pObject))
        ESS_ASSERT(!p->IsDestinationTo(pObject) && "Delete self!");
    ++m_destroyedObjects;

    if (m_state.load() != StDone) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        MoveIncomingToOwn();
    }
    {
        MsgCleanerQueue cleaner;
        MoveToCleaner(pObject, m_ownQueue, cleaner);
    }
    GetTimerThread().NotifyMsgObjectDestroyed(pObject);
    m_pool->RemoveTasksFor(pObject);
}

void MsgThread::MoveToCleaner(MsgObject* pObject, std::deque<MsgBase*>& queue, MsgCleanerQueue& cleaner)
{
    const std::size_t count = queue.size();
    for (std::size_t k = 0; k < count; ++k) {
        MsgBase* const pMsg = queue.front();
        queue.pop_front();
        ESS_ASSERT(pMsg);
        if (pMsg->IsDestinationTo(pObject))
            cleaner.Add(pMsg);
        else
            queue.push_back(pMsg);
    }
}

void MsgThread::FreeAllMessagesInQueue()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        MoveIncomingToOwn();
    }
    while (!m_ownQueue.empty()) {
        MsgBase* const p = m_ownQueue.front();
        m_ownQueue.pop_front();
        ESS_ASSERT(p);
        delete p;
    }
}

std::uint32_t MsgThread::Generate()
{
    return m_random.Next(0xFFFFFFFF);
}

MsgThread& CurrentMsgThread()
{
    MsgThread* const p = MsgThreadRegistry::Instance().Current();
    ESS_ASSERT(p);
    return *p;
}

}  // namespace iCore
