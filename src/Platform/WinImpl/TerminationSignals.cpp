#include "Platform/WinImpl/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "ESS/Throw.h"
#include "Platform/WinImpl/Win32/Handle.h"
#include "Platform/WinImpl/Win32/HandleHolder.h"
#include "Platform/WinImpl/Win32/Waitable.h"

namespace Platform {

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "read and written inside a signal handler");

// Set once, before any handler is installed, and never closed: a handler may run at any time.
std::atomic<int> g_eventFd{-1};
std::atomic<int> g_signal{0};
std::once_flag g_once;

void OnSignal(int signal)
{
    const int savedErrno = errno;
    int expected = 0;
    g_signal.compare_exchange_strong(expected, signal);
    const std::uint64_t one = 1;
    // A full counter cannot happen at one write per signal; nothing else could be done here.
    [[maybe_unused]] const ssize_t written = ::write(g_eventFd.load(), &one, sizeof one);
    errno = savedErrno;
}

void Install()
{
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        ESS_THROW_MSG("Can't create the termination signal event");
    g_eventFd.store(fd);
    struct sigaction action = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGTERM, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchTerminationSignals()
{
    std::call_once(g_once, &Install);
}

std::unique_ptr<IBreakingWaitable> OpenTerminationSignalWaitable()
{
    const int eventFd = g_eventFd.load();
    if (eventFd < 0)
        return nullptr;
    // The waitable closes its own descriptor; the event stays readable once written, as nobody
    // reads it, so every waiter sees it.
    const int fd = ::fcntl(eventFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        ESS_THROW_MSG("Can't duplicate the termination signal event");
    return std::make_unique<Win32::Waitable>(std::make_unique<Win32::HandleHolder>(Win32::AdoptFd(fd)));
}

int TerminationSignalReceived()
{
    return g_signal.load();
}

}  // namespace Platform
