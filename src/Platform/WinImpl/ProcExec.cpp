#include "Platform/WinImpl/ProcExec.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/WinImpl/Win32/LastError.h"
#include "Platform/WinImpl/Win32/ProcAppArgs.h"
#include "Utils/TextEncodings.h"

extern char** environ;

namespace Platform {

namespace {

// The Windows error code of an errno from starting a program (D7's table).
std::uint32_t ErrorCode(int err)
{
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM: return 5;
    case ENOMEM: return 8;
    case ENOEXEC: return 193;
    default: return 87;
    }
}

class ProcExec final : public IProcExec {
public:
    ProcExec(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
    ~ProcExec() override { ::close(m_pidfd); }

    bool Wait(const int& timeoutMs) override
    {
        pollfd p{m_pidfd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs) <= 0)
            return false;
        // Our own child: reap it, so no zombie stays behind.
        ::waitpid(m_pid, nullptr, WNOHANG);
        return true;
    }

    std::wstring Terminate() override
    {
        if (::syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0) == 0)
            return {};
        return Win32::GetErrorText(ErrorCode(errno));
    }

private:
    pid_t m_pid;
    int m_pidfd;
};

}  // namespace

ExecProcessResult ExecProcess(const std::wstring& program, const std::vector<std::wstring>& args)
{
    const Win32::ProcAppArgs appArgs(program, args);
    std::vector<std::string> narrow{Utils::UnicodeToUtf8(appArgs.Program())};
    for (const auto& a : args)
        narrow.push_back(Utils::UnicodeToUtf8(a));
    std::vector<char*> argv;
    for (auto& a : narrow)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ExecProcessResult result;
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, narrow[0].c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        result.error = Win32::GetErrorText(ErrorCode(rc));
        return result;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    result.process = std::make_shared<ProcExec>(pid, pidfd);
    result.pid = pid;
    return result;
}

}  // namespace Platform
