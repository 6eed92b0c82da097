#pragma once

#include <optional>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "Platform/Base/ThreadId.h"

namespace Utils {

// A handle that runs functions in one chosen thread, through a run-in-thread function supplied by
// that thread's owner (iCore::MsgThread::CreateContext makes every context of the system).
// Not copyable: destroying the handle cancels what it posted and has not run yet, which a copy
// would do behind the back of the other copies.
class ThreadContext {
public:
    // Runs fn in the context's thread after delayMs (below 1: as soon as its turn comes).
    using RunInThreadFn = boost::function<void(const boost::function<void()>& fn, int delayMs)>;

    // inThread tells that the caller is the context's thread. Without an id the id is taken from
    // the caller (inThread) or read in the context's thread by a synchronous run.
    ThreadContext(const RunInThreadFn& runInThreadFn, bool inThread,
                  std::optional<Platform::ThreadId> id = std::nullopt);
    ~ThreadContext();
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    bool IsCurrent() const;

    // Posts fn (also from the context's thread: it then runs after the current work); returns at
    // once. fn is skipped when the context is destroyed before its turn.
    void RunAsync(const boost::function<void()>& fn, int delayMs = 0);

    // Runs fn in the context's thread and returns when it has run: at once on the context's thread,
    // else posted, with the wait recorded by the deadlock detector. A wait longer than timeoutMs
    // (0xFFFFFFFF: no limit) ends the process.
    void RunSync(const boost::function<void()>& fn, unsigned timeoutMs);

private:
    void RunSyncImpl(const boost::function<void()>& fn, unsigned timeoutMs);

    boost::shared_ptr<bool> m_alive;
    RunInThreadFn m_runInThreadFn;
    std::optional<Platform::ThreadId> m_id;
};

}  // namespace Utils
