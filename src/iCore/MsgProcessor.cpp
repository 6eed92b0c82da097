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
    if (m_pCurrent != nullptr)
        ESS_ASSERT(false);  // messages do not nest
    m_pCurrent = pT;

    if (m_profiler.IsEmpty()) {
        // Deleted when the run ends, also by an exception; a plain guard, as this runs for every
        // message.
        struct Done {
            MsgBase*& m_pCurrent;
            ~Done()
            {
                MsgBase* const p = m_pCurrent;
                m_pCurrent = nullptr;
                delete p;
            }
        } done{m_pCurrent};
        Execute(*pT);
        return;
    }

    m_shared.reset(pT);
    m_profiler->MsgStarted(m_shared);
    BOOST_SCOPE_EXIT_ALL(&) {
        m_profiler->MsgFinished(m_shared);
        m_pCurrent = nullptr;
        m_shared.reset();
    };
    Execute(*pT);
}

void MsgProcessor::Execute(MsgBase& msg)
{
    try {
        msg.Execute();
    } catch (const std::exception& e) {
        bool handled = false;
        for (auto& hook : m_errorHooks) {
            bool hookHandled = false;
            hook->OnMsgException(e, msg, hookHandled);
            handled = handled || hookHandled;
        }
        if (!handled)
            throw;
    }
}

}  // namespace iCore
