#include "Utils/Guarded/LockGuard.h"

#include <QMutex>

#include "ESS/Assert.h"
#include "Platform/WinImpl/OsTryCatch.h"

namespace Utils {

LockGuard::~LockGuard()
{
    if (!m_release)
        return;
    ExecuterWrapper<boost::function<void()>&> executor(m_release);
    if (std::unique_ptr<ExceptionInfo> info = Platform::OsTryCatch(executor, Platform::enOsTCTRegular))
        ESS::HaltOnUnexpected(*info, L"Utils::LockGuard");
    m_release.clear();
}

LockGuard::LockGuard(LockGuard&& other) noexcept
{
    m_release.swap(other.m_release);
}

LockGuard LockMutex(QMutex* mutex)
{
    ESS_ASSERT(mutex);
    mutex->lock();
    return LockGuard([mutex] { mutex->unlock(); });
}

}  // namespace Utils
