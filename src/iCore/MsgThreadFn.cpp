#include "iCore/MsgThreadFn.h"

#include <boost/make_shared.hpp>
#include <boost/scope_exit.hpp>

#include "ESS/Assert.h"
#include "Utils/SafeRef.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/MsgThread.h"
#include "iCore/internal/DelayedRunner.h"

namespace iCore {

namespace {

class FnTask final : public MsgThread::AsyncTask {
public:
    explicit FnTask(const boost::function<void()>& fn) : m_fn(fn) {}
    void Execute() override { m_fn(); }

private:
    boost::function<void()> m_fn;
};

}  // namespace

void MsgThreadFn(MsgThread& thread, const boost::function<void()>& fn)
{
    ESS_ASSERT(fn);
    thread.RunAsyncTask(boost::make_shared<FnTask>(fn));
}

void MsgThreadFnBlocked(MsgThread& thread, const boost::function<void()>& fn)
{
    ESS_ASSERT(fn);
    if (thread.InCurrentThreadContext()) {
        fn();
        return;
    }
    const Utils::SafeRef<MsgThread> keep(&thread);
    auto event = boost::make_shared<Utils::ThreadSyncEvent>(/*bindToCaller=*/true);
    MsgThreadFn(thread, [fn, event] {
        BOOST_SCOPE_EXIT_ALL(&) {
            event->Ready();
        };
        fn();
    });
    event->Wait(0xFFFFFFFF);
}

void MsgThreadFnDelayed(MsgThread& thread, const boost::function<void()>& fn, int delayMs)
{
    ESS_ASSERT(fn && delayMs > 0);
    new detail::DelayedRunner(thread, fn, delayMs);  // on the thread's destroy list
}

}  // namespace iCore
