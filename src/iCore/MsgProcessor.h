#pragma once

#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Utils/SafeRef.h"
#include "iCore/IMsgProcessorErrorHook.h"
#include "iCore/IMsgProcessorProfiler.h"

namespace iCore {

class MsgBase;

// Runs one message at a time on its thread; used by that thread only. The message threads of
// this system run theirs without hooks and profiler, so a message's exception ends the process
// through the thread's guard.
class MsgProcessor {
public:
    using ErrorHooks = std::vector<Utils::SafeRef<IMsgProcessorErrorHook>>;

    MsgProcessor() = default;
    MsgProcessor(ErrorHooks hooks, Utils::SafeRef<IMsgProcessorProfiler> profiler);
    MsgProcessor(const MsgProcessor&) = delete;
    MsgProcessor& operator=(const MsgProcessor&) = delete;

    // Takes pT, runs it and deletes it, also when it throws. A std::exception that no hook
    // handles leaves after the message is deleted; other exceptions pass untouched.
    void DoProcessMsg(MsgBase* pT);

    // The message being run, or null.
    const MsgBase* CurrentMsg() const { return m_pCurrent; }

private:
    void Execute(MsgBase& msg);

    ErrorHooks m_errorHooks;
    MsgBase* m_pCurrent = nullptr;
    // Only with a profiler, which is handed the message as a shared pointer.
    boost::shared_ptr<MsgBase> m_shared;
    Utils::SafeRef<IMsgProcessorProfiler> m_profiler;
};

}  // namespace iCore
