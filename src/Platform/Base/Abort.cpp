#include "Platform/Base/Abort.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "Platform/Base/WideToAscii.h"
#include "Platform/Base/internal/Debugger.h"

#include <unistd.h>

namespace Platform {

namespace {

std::atomic<bool> g_recursiveExit{false};
// Set while this thread tells the observers: an observer that fails and comes back here must not
// walk the notification again (it would wait for itself). Another thread's fatal end does walk it,
// so an observer that keeps the process until it has written its report holds that thread back.
thread_local bool t_notifying = false;

std::atomic<ExitObserver> g_observers[kMaxExitObservers];
std::atomic<int> g_observerCount{0};

void NotifyObservers(const ExitInformation& info)
{
    if (t_notifying)
        return;
    t_notifying = true;
    struct Reset {
        ~Reset() { t_notifying = false; }
    } reset;
    const int count = std::min(g_observerCount.load(), kMaxExitObservers);
    for (int i = 0; i < count; ++i) {
        // A slot taken but not yet filled by a concurrent AddExitObserver is still null.
        if (const ExitObserver observer = g_observers[i].load())
            observer(info);
    }
}

}  // namespace

void AddExitObserver(ExitObserver observer)
{
    const int slot = g_observerCount.fetch_add(1);
    if (slot >= kMaxExitObservers)
        Abort(L"Too many exit observers", L"", nullptr);
    else
        g_observers[slot].store(observer);
}

void Abort(const std::wstring& description, const std::wstring& brief, SysExceptionInfoBase* sysException)
{
    // The description is copied once: a stack overflow's trace makes it megabytes.
    ExitInformation info{0, description.empty() ? std::wstring(L"<no description>") : description, brief, sysException};
    const std::wstring& text = info.m_description;
    NotifyObservers(info);

    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    std::cerr << std::endl << std::endl << "Aborted! " << boost::posix_time::to_simple_string(now) << std::endl;
    std::cerr << WideToAscii(text) << std::endl;

    if (g_recursiveExit.exchange(true)) {
        std::cerr << std::endl << "Recursive exit!" << std::endl;
    } else {
        info.m_stage = 1;
        NotifyObservers(info);
    }
    Terminate();
}

void Terminate()
{
    if (detail::IsDebuggerPresent())
        std::raise(SIGTRAP);
    // Like ending the process from outside: no atexit handlers, no static destructors, so
    // threads still running cannot trip over destroyed singletons.
    ::_exit(kFatalEndExitCode);
}

}  // namespace Platform
