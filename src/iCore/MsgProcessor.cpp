#include "iCore/MsgProcessor.h"

#include <utility>

#include <boost/scope_exit.hpp>

#include "ESS/Assert.h"
#include "iCore/MsgBase.h"

namespace iCore {

MsgProcessor::MsgProcessor(ErrorHooks hooks, Utils::SafeRef<IMsgProcessorProfiler> profiler)
    : m_errorHooks(std::move(hooks)), m_profiler(std::move(profiler))
{
}

void MsgProcessor::DoProcessMsg(MsgBase* pT)
{
    ESS_ASSERT(pT != 0);
    if (m_current)
        ESS_ASSERT(false);  // messages do not nest
    m_current.reset(pT);
    const bool profiled = !m_profiler.IsEmpty();
    if (profiled)
        m_profiler->MsgStarted(m_current);

    BOOST_SCOPE_EXIT_ALL(&) {
        if (profiled)
            m_profiler->MsgFinished(m_current);
        m_current.reset();
    };

    try {
        m_current->Execute();
    } catch (const std::exception& e) {
        bool handled = false;
        for (auto& hook : m_errorHooks) {
            bool hookHandled = false;
            hook->OnMsgException(e, *m_current, hookHandled);
            handled = handled || hookHandled;
        }
        if (!handled)
            throw;
    }
}

}  // namespace iCore
