#pragma once

#include "Utils/IVirtualDestroy.h"
#include "Utils/SafeRef.h"
#include "iCore/ICheckObject.h"
#include "iCore/IMsgObject.h"

namespace iCore {

class ITimerManager;

// What messages and timers need of their destination. Every object has exactly one of each
// virtual base, whatever its subclass adds.
class MsgObjectBase : public ICheckObject,
                      public virtual Utils::IVirtualDestroy,
                      public virtual IMsgObject,
                      public virtual Utils::SafeRefServer {
public:
    // The manager this object's timers register with.
    virtual ITimerManager& GetTimerManager() const = 0;
    // Destruction from another thread has begun.
    virtual bool getDestroyRequested() const = 0;
};

}  // namespace iCore
