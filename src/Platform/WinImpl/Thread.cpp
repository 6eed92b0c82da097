#include "Platform/WinImpl/Thread.h"

#include <pthread.h>

#include "ESS/Assert.h"
#include "Platform/WinImpl/OsTryCatch.h"
#include "Platform/WinImpl/WinExcept/FaultGuard.h"
#include "Platform/WinImpl/internal/ThreadImpl.h"
#include "Utils/FuncRAII.h"
#include "Utils/ThreadNames.h"
#include "Utils/ThreadTracking.h"

namespace Platform {

Thread::Thread(const std::string& name)
    : m_name(Utils::ThreadNames::Instance().DecorateWithCurrent(name)),
      m_impl(std::make_unique<detail::ThreadImpl>(*this))
{
}

Thread::~Thread()
{
    m_impl.reset();
}

ThreadId Thread::getID() const
{
    const ThreadId id = m_id.load();
    ESS_ASSERT(m_id != 0);
    return id;
}

ThreadId Thread::GetCurrentThreadID()
{
    return GetCurrentThreadId();
}

void Thread::SetStackSize(unsigned bytes)
{
    m_impl->setStackSize(bytes);
}

void Thread::Start(QThread::Priority priority)
{
    m_impl->start(priority);
}

void Thread::WaitFinished()
{
    m_impl->Join();
}

void Thread::ThreadBody()
{
    const ThreadId id = GetCurrentThreadID();
    m_id = id;
    // A fault of an exhausted stack must still reach the crash handler.
    WinExcept::EnsureAltSignalStack();
    // The system's thread name is a debugging aid only; it holds 15 bytes.
    ::pthread_setname_np(::pthread_self(), m_name.substr(0, 15).c_str());

    Utils::ThreadNames& names = Utils::ThreadNames::Instance();
    names.Register(id, m_name);
    Utils::FuncRAII unregister([&names, id] { names.Unregister(id); });
    Utils::ThreadTracking::OnThreadStart();
    Utils::FuncRAII trackEnd([] { Utils::ThreadTracking::OnThreadEnd(); });

    auto run = [this] { Run(); };
    Utils::ExecuterWrapper<decltype(run)&> executor(run);
    if (std::unique_ptr<Utils::ExceptionInfo> info = OsTryCatch(executor, enOsTCTDefault))
        ESS::HaltOnUnexpected(*info, L"Platform::Thread");
}

}  // namespace Platform
