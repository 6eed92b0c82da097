#pragma once

#include <memory>
#include <vector>

#include <boost/function.hpp>

#include "iCore/MsgObject.h"
#include "iCore/MsgTimer.h"

namespace iCore {

// The delayed calls of one message object: each item a timer owned by the object, the function
// and whether it repeats. Object's thread only.
class MsgObject::DelayRunner {
public:
    explicit DelayRunner(MsgObject& owner) : m_owner(owner) {}

    // Throws ESS::Exception for a delay above the timer's range; nothing is added then.
    void Add(const boost::function<void()>& fn, int delayMs, bool periodic);
    // Calls the item of pTimer; a one-shot item is deleted afterwards, also when fn throws.
    void RunItem(IMsgTimer* pTimer);

private:
    struct Item {
        MsgTimerT<int> m_timer;
        boost::function<void()> m_fn;
        bool m_periodic = false;
    };

    MsgObject& m_owner;
    std::vector<std::unique_ptr<Item>> m_list;
};

}  // namespace iCore
