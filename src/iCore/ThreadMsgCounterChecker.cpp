#include "iCore/ThreadMsgCounterChecker.h"

#include "ESS/Assert.h"
#include "Platform/Base/Mutex.h"
#include "Utils/DelayInit.h"
#include "Utils/Locker.h"

namespace iCore {

Platform::Mutex* GPLock = nullptr;
Utils::Atomic<int> GThreadCounter{0};

namespace {

const bool g_gpLockRegistered = [] {
    Utils::DelayInitHost::Instance().Register([] { GPLock = new Platform::Mutex; }, 0);
    return true;
}();

}  // namespace

ThreadMsgCounterChecker::ThreadMsgCounterChecker()
{
    ESS_ASSERT(GPLock != 0);
    Utils::Locker lock(*GPLock);
    GThreadCounter.Inc();
}

ThreadMsgCounterChecker::~ThreadMsgCounterChecker()
{
    ESS_ASSERT(GPLock != 0);
    Utils::Locker lock(*GPLock);
    ESS_ASSERT(GThreadCounter.Get());
    GThreadCounter.Dec();
}

}  // namespace iCore
