#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/Assert.h"
#include "Platform/WinImpl/Thread.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/ThreadRunnerFuncProfile.h"
#include "iCore/internal/RunDone.h"

namespace iCore {

class MsgThread;

// The owner of one message thread, and the only way the system makes one. A host thread
// ("Host" + name) makes the message thread (strict checks on), runs the function on it, and keeps
// it until the join, which stops it (unless self-ending), waits for it and destroys it on the
// host. The constructor returns once the function has run on the new thread, so what it set up
// exists. Made, joined and destroyed on one thread (any thread with anyThreadWaits).
class ThreadRunnerFunc final : public Platform::Thread {
public:
    // fn is called with the new MsgThread on that thread. With pCreationTimedOut a creation
    // time-out is reported there (the runner must still be joined); without it it is fatal.
    template <class TFn>
    ThreadRunnerFunc(const ThreadRunnerFuncProfile& profile, TFn fn, bool* pCreationTimedOut = nullptr)
        : ThreadRunnerFunc(profile, boost::function<void(MsgThread&)>(std::move(fn)), pCreationTimedOut)
    {
    }

    ThreadRunnerFunc(const ThreadRunnerFuncProfile& profile, boost::function<void(MsgThread&)> fn,
                     bool* pCreationTimedOut);
    // Joins when not joined yet; a join that times out then is fatal.
    ~ThreadRunnerFunc() override;

    // Stops and joins; true when the host finished within the join time-out. Only once.
    bool JoinThread();

    // value (ms) >= 0; below 1 gives the default.
    static unsigned Timeout(std::int32_t value, unsigned defaultMs);

private:
    void Run() override;
    void RunMsgThread();

    const std::int32_t m_selfEnding;
    const std::string m_name;
    const std::int32_t m_priority;
    const std::int32_t m_creationTimeout;
    const std::int32_t m_joinTimeout;
    const bool m_anyThreadWaits;
    boost::function<void(MsgThread&)> m_runFn;
    boost::shared_ptr<Utils::ThreadSyncEvent> m_startedEvent;
    boost::shared_ptr<Utils::ThreadSyncEvent> m_stopEvent;
    boost::shared_ptr<Utils::ThreadSyncEvent> m_finishedEvent;
    // Signalled by the host once the stop event exists, so a join after a creation time-out finds it.
    boost::shared_ptr<Utils::ThreadSyncEvent> m_hostReadyEvent;
    bool m_threadJoined = false;
    detail::RunDone m_hostDone;
};

}  // namespace iCore
