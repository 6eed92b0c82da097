#pragma once

#include "Utils/IBasicInterface.h"

namespace iCore {

class MsgBase;
class MsgThread;

// What other code and the timers post through.
class IMsgObject : public Utils::IBasicInterface {
public:
    // Takes the message. Throws ESS::Exception when the object is being destroyed or its thread
    // no longer runs; the message is deleted then.
    virtual void PostMsg(MsgBase* pMsg) = 0;
    // Whether thread is the one this object is bound to (identity only).
    virtual bool BelongsToThread(const MsgThread* pThread) const = 0;
};

}  // namespace iCore
