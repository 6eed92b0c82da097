#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>

#include "Platform/WinImpl/IWaitable.h"
#include "Utils/CrossThreadRef.h"
#include "UtilsHL/WaitEventType.h"
#include "iCore/MsgObject.h"

namespace UtilsHL {

// One thing to wait for and the event its end stands for.
struct WaitItem {
    WaitEventType m_type;
    std::unique_ptr<Platform::IBreakingWaitable> m_wait;
};

struct iCoreWaitLoopSetup {
    boost::function<void(const std::string&)> m_logFn;  // the loop's lines; may be empty
    bool m_breakThread = false;                         // a break stops the loop's message thread
    boost::function<void(WaitEventType)> m_callback;    // called at each break; may be empty
};

// Lets a message thread wait for operating-system objects without blocking it: each object is
// waited on by a background waiter, whose end breaks the loop on the loop's own thread. Made,
// used and destroyed on one message thread; its owner deletes it.
class iCoreWaitLoop : public iCore::MsgObject {
public:
    explicit iCoreWaitLoop(const iCoreWaitLoopSetup& setup);
    ~iCoreWaitLoop() override;

    // Logs "Start waiting iCoreWaitLoop, breakThread '{}' callback '{}', Items: {}" and starts
    // one waiter per item; returns at once. An item without a waitable is a failed assertion
    // "item.m_wait != 0".
    void Wait(std::vector<WaitItem>& items);

    // Logs "Break by '{}' event", calls the callback and, with breakThread, stops the thread.
    // Keeps no state: every call does all three.
    void Break(WaitEventType type);

private:
    std::vector<std::unique_ptr<Utils::IBasicInterface>> m_waiters;  // ended last added first
    boost::function<void(const std::string&)> m_logFn;
    bool m_breakThread;
    boost::function<void(WaitEventType)> m_callback;
    // Made last, so it goes first: a late signal finds the host gone and is dropped.
    Utils::CtRefImpl::CrossThreadRefHostEx<1> m_host;
};

}  // namespace UtilsHL
