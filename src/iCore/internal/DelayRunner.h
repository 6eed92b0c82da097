#pragma once

#include <map>
#include <memory>

#include <boost/function.hpp>

#include "iCore/MsgObject.h"
#include "iCore/MsgTimer.h"

namespace iCore {

// The delayed calls of one message object: each item a timer, the function and whether it repeats.
// The runner is a message object of its own on the owner's thread, and the timers post to it, not
// to the owner: the timer thread never reaches the owner, whose derived parts may be going at any
// moment. The runner's handler, on the owner's thread, posts the call to the owner, so a call never
// runs once the owner's destruction has begun and the owner takes queued calls with it.
// Owner's thread only.
class MsgObject::DelayRunner final : public MsgObject {
public:
    explicit DelayRunner(MsgObject& owner);
    ~DelayRunner() override;

    // Throws ESS::Exception for a delay above the timer's range; nothing is added then.
    void Add(const boost::function<void()>& fn, int delayMs, bool periodic);
    // Calls the item of pTimer; a one-shot item is deleted afterwards, also when fn throws.
    void RunItem(IMsgTimer* pTimer);
    // Deletes every item; once it returns the timer thread is done with the runner.
    void Stop();

private:
    struct Item {
        MsgTimerT<int> m_timer;
        boost::function<void()> m_fn;
        bool m_periodic = false;
    };

    void OnDelayTimer(IMsgTimer* pTimer);

    MsgObject& m_owner;
    // By their timers: a call that is due finds its item in O(log n), and a done one frees its
    // node, so a burst of calls leaves nothing behind.
    std::map<const IMsgTimer*, std::unique_ptr<Item>> m_items;
};

}  // namespace iCore
