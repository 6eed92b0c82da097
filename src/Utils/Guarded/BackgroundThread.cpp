#include "Utils/Guarded/BackgroundThread.h"

#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/Assert.h"
#include "Platform/WinImpl/Thread.h"
#include "Utils/FuncRAII.h"
#include "Utils/Guarded/ThreadRunFn.h"
#include "Utils/MutexedQueue.h"
#include "Utils/ThreadSyncEvent.h"

namespace Utils {

namespace {

class Bt final : public IWorkerThread {
public:
    explicit Bt(const std::string& name)
    {
        m_thread = ThreadRunFn::Create([this] { Body(); }, name);
        // Returns once the worker has taken its first task: its id is known from then on.
        ExecSyncImpl([] {}, kInfinite);
        ESS_ASSERT(m_id);
    }

    ~Bt() override
    {
        // Tasks queued before the stop task still run first.
        Exec([this] { m_stop = true; });
        m_thread.reset();
    }

    void Exec(const boost::function<void()>& f) override
    {
        ESS_ASSERT(f);
        m_queue.Put(f);
    }

    bool ExecSync(const boost::function<void()>& f, std::uint32_t timeoutMs) override
    {
        ESS_ASSERT(m_id);
        ESS_ASSERT(f);
        if (Platform::Thread::GetCurrentThreadID() == *m_id) {
            f();
            return true;
        }
        return ExecSyncImpl(f, timeoutMs);
    }

private:
    void Body()
    {
        m_id = Platform::Thread::GetCurrentThreadID();
        while (!m_stop) {
            boost::optional<boost::function<void()>> task = m_queue.Get(MutexedQueue<int>::kInfinite);
            if (task)
                (*task)();
        }
    }

    bool ExecSyncImpl(const boost::function<void()>& fn, std::uint32_t timeoutMs)
    {
        ESS_ASSERT(fn);
        // Made (and its mutex taken) before the task is posted, so a fast worker cannot signal
        // before this thread waits.
        const auto done = boost::make_shared<ThreadSyncEvent>(/*bind=*/true);
        Exec([fn, done] {
            FuncRAII ready([done] { done->Ready(); });
            fn();
        });
        return done->Wait(timeoutMs);
    }

    bool m_stop = false;  // worker thread only
    MutexedQueue<boost::function<void()>> m_queue;
    // Written by the worker before it signals its first task; read after that hand-shake.
    boost::optional<Platform::ThreadId> m_id;
    std::unique_ptr<IVirtualDestroy> m_thread;
};

}  // namespace

std::unique_ptr<IWorkerThread> BackgroundThread::Create(const std::string& name)
{
    return std::make_unique<Bt>(name);
}

}  // namespace Utils
