#include "Platform/WinImpl/Abort.h"

#include <atomic>
#include <csignal>
#include <iostream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "Platform/WinImpl/internal/Debugger.h"
#include "Utils/WidenString.h"

#include <unistd.h>

namespace Platform {

namespace {

std::atomic<bool> g_recursiveExit{false};
// Set while the observers are told: an observer that fails and comes back here must not walk
// the notification again (the walk refuses nesting with an assertion, which would come back here).
std::atomic<bool> g_notifying{false};

void NotifyObservers(const ExitInformation& info)
{
    if (g_notifying.exchange(true))
        return;
    struct Reset {
        ~Reset() { g_notifying = false; }
    } reset;
    GetExitNotification().Notify(info);
}

}  // namespace

ExitNotification& GetExitNotification()
{
    static ExitNotification* const notification = new ExitNotification;
    return *notification;
}

void Abort(const std::wstring& description, const std::wstring& brief, SysExceptionInfoBase* sysException)
{
    const std::wstring text = description.empty() ? std::wstring(L"<no description>") : description;
    ExitInformation info{0, text, brief, sysException};
    NotifyObservers(info);

    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    std::cerr << std::endl << std::endl << "Aborted! " << boost::posix_time::to_simple_string(now) << std::endl;
    std::cerr << Utils::WideToAscii(text) << std::endl;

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
    ::_exit(0);
}

}  // namespace Platform
