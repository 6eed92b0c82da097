#pragma once

#include <boost/function.hpp>

#include "iCore/MsgObject.h"
#include "iCore/MsgTimer.h"

namespace iCore::detail {

// One delayed run of MsgThreadFnDelayed: owned by its thread, which deletes it when the loop ends
// before the timer fires; otherwise it deletes itself (later, on the loop) once fn has run.
class DelayedRunner final : public MsgObject {
public:
    DelayedRunner(MsgThread& thread, const boost::function<void()>& fn, int delayMs);

private:
    void OnStart(int delayMs);
    void OnTimer(IMsgTimer* pTimer);

    boost::function<void()> m_fn;
    MsgTimerT<int> m_timer;
};

}  // namespace iCore::detail
