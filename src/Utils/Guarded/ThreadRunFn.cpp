#include "Utils/Guarded/ThreadRunFn.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/Assert.h"
#include "Platform/WinImpl/Thread.h"
#include "Utils/FuncRAII.h"
#include "Utils/ThreadSyncEvent.h"

namespace Utils {

namespace {

class Runner final : public IVirtualDestroy, public Platform::Thread {
public:
    Runner(const boost::function<void()>& fn, const std::string& name, const boost::function<void()>& exitFn)
        : Platform::Thread(name.empty() ? std::string("ThreadRunFn") : name),
          m_fn(fn),
          m_exitFn(exitFn),
          m_started(boost::make_shared<ThreadSyncEvent>(/*bind=*/true))
    {
        Start(QThread::InheritPriority);
        m_started->Wait(ThreadSyncEvent::kInfinite);
    }

    ~Runner() override { WaitFinished(); }

private:
    void Run() override
    {
        FuncRAII exit([this] {
            if (m_exitFn)
                m_exitFn();
        });
        m_started->Ready();
        m_fn();
    }

    boost::function<void()> m_fn;
    boost::function<void()> m_exitFn;
    boost::shared_ptr<ThreadSyncEvent> m_started;
};

}  // namespace

std::unique_ptr<IVirtualDestroy> ThreadRunFn::Create(const boost::function<void()>& fn, const std::string& name,
                                                     const boost::function<void()>& exitFn)
{
    ESS_ASSERT(fn);
    return std::make_unique<Runner>(fn, name, exitFn);
}

}  // namespace Utils
