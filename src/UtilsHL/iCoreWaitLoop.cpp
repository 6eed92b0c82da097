#include "UtilsHL/iCoreWaitLoop.h"

#include <fmt/format.h>

#include "ESS/Assert.h"
#include "Utils/Guarded/AsyncPlatformWaitable.h"

namespace UtilsHL {

iCoreWaitLoop::iCoreWaitLoop(const iCoreWaitLoopSetup& setup)
    : MsgObject(OwnedByCreator),
      m_logFn(setup.m_logFn),
      m_breakThread(setup.m_breakThread),
      m_callback(setup.m_callback),
      m_host([this](const Utils::CtRefImpl::Task& task) { PostLambda(task); })
{
}

iCoreWaitLoop::~iCoreWaitLoop()
{
    m_host.DoDestroy(Utils::AnyValueHolder());
    // Each waiter's thread ends before the next one is destroyed.
    while (!m_waiters.empty())
        m_waiters.pop_back();
}

void iCoreWaitLoop::Wait(std::vector<WaitItem>& items)
{
    std::string names;
    for (const WaitItem& item : items) {
        names += ',';
        names += item.m_type.ToString();
    }
    if (!names.empty())
        names.erase(0, 1);
    if (m_logFn) {
        m_logFn(fmt::format("Start waiting iCoreWaitLoop, breakThread '{}' callback '{}', Items: {}",
                            m_breakThread ? "true" : "false", m_callback ? "not empty" : "empty", names));
    }
    for (WaitItem& item : items) {
        ESS_ASSERT(item.m_wait != 0);
        const WaitEventType type = item.m_type;
        Utils::AsyncWaitableSetup setup;
        setup.m_handler = m_host.MakeRef([this, type] { Break(type); });
        m_waiters.push_back(Utils::AsyncPlatformWaitable::Create(std::move(item.m_wait), setup));
    }
}

void iCoreWaitLoop::Break(WaitEventType type)
{
    if (m_logFn)
        m_logFn(fmt::format("Break by '{}' event", type.ToString()));
    if (m_callback)
        m_callback(type);
    if (m_breakThread)
        getMsgThread().Stop();
}

}  // namespace UtilsHL
