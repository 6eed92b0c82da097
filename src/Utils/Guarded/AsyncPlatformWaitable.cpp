#include "Utils/Guarded/AsyncPlatformWaitable.h"

#include <atomic>

#include "ESS/Assert.h"
#include "Utils/Guarded/ThreadRunFn.h"

namespace Utils {

namespace {

class Impl final : public IBasicInterface {
public:
    Impl(std::unique_ptr<Platform::IBreakingWaitable> waitable, const AsyncWaitableSetup& setup)
        : m_waitable(std::move(waitable)), m_setup(setup)
    {
        ESS_ASSERT(m_waitable);
        m_thread = ThreadRunFn::Create([this] { Body(); },
                                       m_setup.m_threadName.empty() ? std::string("AsyncWaitable") : m_setup.m_threadName);
        ESS_ASSERT(m_thread);
    }

    ~Impl() override
    {
        m_destroying.exchange(true);
        if (!m_setup.m_keepWaitingOnDestroy) {
            if (m_waitable->CanBreak())
                m_waitable->Break();
            else
                m_stop = true;
        }
        m_thread.reset();
    }

private:
    void Body()
    {
        if (m_waitable->CanBreak()) {
            m_waitable->Wait(-1);
        } else {
            while (!m_stop) {
                if (m_waitable->Wait(m_setup.m_pollPeriodMs))
                    break;
            }
        }
        if (!m_destroying)
            m_setup.m_handler.Post();
    }

    std::unique_ptr<Platform::IBreakingWaitable> m_waitable;
    AsyncWaitableSetup m_setup;
    std::unique_ptr<IVirtualDestroy> m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_destroying{false};
};

}  // namespace

std::unique_ptr<IBasicInterface> AsyncPlatformWaitable::Create(std::unique_ptr<Platform::IBreakingWaitable> waitable,
                                                               const AsyncWaitableSetup& setup)
{
    return std::make_unique<Impl>(std::move(waitable), setup);
}

}  // namespace Utils
