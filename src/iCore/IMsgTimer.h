#pragma once

#include <cstdint>
#include <string>

#include "Utils/IBasicInterface.h"

namespace iCore {

class MsgObjectBase;
class MsgThread;

// A timer as the timer thread handles it. Every operation but the destructor runs on the timer
// thread's side under the process-wide timer mutex.
class IMsgTimer : public Utils::IBasicInterface {
public:
    virtual void Deactivate() = 0;
    virtual void Activate(std::uint32_t startTick, std::uint32_t intervalMs, bool periodic) = 0;
    // Milliseconds until due at tick now; 0 when due.
    virtual std::uint32_t GetWaitTime(std::uint32_t now) const = 0;
    // Posts the event when due (or when forced) and deactivates; false when not due.
    virtual bool FireIfDue(std::uint32_t now, bool force) = 0;
    // A periodic timer starts its next period at now and stays; a one-shot one answers false.
    virtual bool Rearm(std::uint32_t now) = 0;
    // Fatal when this timer still posts to pObject.
    virtual void NotifyMsgObjectDestroyed(const MsgObjectBase* pObject) = 0;
    // Deactivates and answers true when the owner is bound to pThread.
    virtual bool OnThreadEnd(const MsgThread* pThread) = 0;
    virtual std::string GetOwnerInfo() const = 0;
};

}  // namespace iCore
