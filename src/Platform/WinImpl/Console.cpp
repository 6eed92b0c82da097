#include "Platform/WinImpl/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "Platform/WinImpl/Win32/ToolHelp.h"

namespace Platform {

namespace {

constexpr int kStreams[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};

struct ConsoleState {
    ConsoleState()
    {
        for (int fd : kStreams) {
            if (::isatty(fd))
                m_held = true;
        }
    }

    bool m_held = false;
    int m_saved[3] = {-1, -1, -1};  // the streams' targets before Attach took them
};

ConsoleState& State()
{
    static ConsoleState state;
    return state;
}

int OpenTerminal(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!::isatty(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The terminal on one of process pid's standard streams.
int OpenTerminalOf(std::uint32_t pid)
{
    for (int stream : kStreams) {
        const int fd = OpenTerminal("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(stream));
        if (fd >= 0)
            return fd;
    }
    return -1;
}

std::uint32_t ParentOf(std::uint32_t self)
{
    Win32::ToolHelp::Snapshot snapshot(Win32::ToolHelp::kSnapProcess | Win32::ToolHelp::kSnapThread, 0);
    for (const Win32::ProcessEntry& entry : snapshot.Processes()) {
        if (entry.m_processId == self)
            return entry.m_parentProcessId;
    }
    return 0;
}

void Redirect(ConsoleState& state, int terminal)
{
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 3; ++i) {
        if (state.m_saved[i] < 0)
            state.m_saved[i] = ::fcntl(kStreams[i], F_DUPFD_CLOEXEC, 3);
        ::dup2(terminal, kStreams[i]);
    }
    ::close(terminal);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::ios::sync_with_stdio(true);
}

}  // namespace

bool ConsoleHolder::Attach(std::uint32_t pid)
{
    ConsoleState& state = State();
    if (state.m_held)
        Free();
    if (pid == 0)
        pid = ParentOf(static_cast<std::uint32_t>(::getpid()));

    int terminal = pid != 0 ? OpenTerminalOf(pid) : -1;
    if (terminal < 0)
        terminal = OpenTerminal("/dev/tty");  // no console can be made without a terminal
    if (terminal < 0)
        return false;
    Redirect(state, terminal);
    state.m_held = true;
    return true;
}

bool ConsoleHolder::Held()
{
    return State().m_held;
}

void ConsoleHolder::Free()
{
    ConsoleState& state = State();
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 3; ++i) {
        if (state.m_saved[i] >= 0) {
            ::dup2(state.m_saved[i], kStreams[i]);
            ::close(state.m_saved[i]);
            state.m_saved[i] = -1;
        } else if (::isatty(kStreams[i])) {
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null >= 0) {
                ::dup2(null, kStreams[i]);
                ::close(null);
            }
        }
    }
    state.m_held = false;
}

void EnsureConsole()
{
    if (!ConsoleHolder::Held())
        ConsoleHolder::Attach(0);
}

void FreeConsole()
{
    if (ConsoleHolder::Held())
        ConsoleHolder::Free();
}

int GetKey()
{
    // A terminal hands over keys only per line unless canonical input is off for the read.
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    int key = -1;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
        unsigned char c = 0;
        if (::read(STDIN_FILENO, &c, 1) == 1)
            key = c;
    }
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return key;
}

}  // namespace Platform
