#include "Platform/WinImpl/StartDetached.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "Platform/WinImpl/Win32/LastError.h"
#include "Utils/TextEncodings.h"

extern char** environ;

namespace Platform {

namespace {

// Where a child failed; kStarted carries the program's id instead of an errno.
enum class Step : std::int32_t { kStarted, kSession, kFork, kFolder, kDescriptors, kSignalMask, kProgram };

// Written by one write, far below PIPE_BUF: the reader never sees a part of one.
struct Report {
    Step step;
    std::int32_t value;
};

// All the children use, made before the fork.
struct ChildPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* folder;  // nullptr: the caller's
    sigset_t noSignals;
    int reportFd;
};

pid_t ForkChild()
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's fork hook quiets its runtime in the child; without it the child's
    // _exit would run the runtime's end of process.
    return ::fork();
#else
    // No fork handlers run: in the child nothing of another library runs, only the calls below.
    return ::_Fork();
#endif
}

void Tell(int fd, Step step, int value)
{
    const Report report{step, value};
    // A caller that has gone needs no report.
    if (::write(fd, &report, sizeof report) < 0)
        return;
}

[[noreturn]] void Fail(const ChildPlan& plan, Step step)
{
    Tell(plan.reportFd, step, errno);
    ::_exit(127);
}

// The program's process: from here to the exec only system calls, in a copy of a process whose
// other threads may have held any lock.
[[noreturn]] void RunProgram(const ChildPlan& plan)
{
    if (plan.folder != nullptr && ::chdir(plan.folder) != 0)
        Fail(plan, Step::kFolder);
    // Marked, not closed, so the report pipe stays until the exec closes them all.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        Fail(plan, Step::kDescriptors);
    if (::sigprocmask(SIG_SETMASK, &plan.noSignals, nullptr) != 0)
        Fail(plan, Step::kSignalMask);
    ::execve(plan.program, plan.argv, plan.envp);
    Fail(plan, Step::kProgram);
}

// The starter: a new session, the program forked off, and gone, so the program is adopted.
[[noreturn]] void RunStarter(const ChildPlan& plan)
{
    if (::setsid() < 0)
        Fail(plan, Step::kSession);
    const pid_t pid = ForkChild();
    if (pid == 0)
        RunProgram(plan);
    if (pid < 0)
        Fail(plan, Step::kFork);
    Tell(plan.reportFd, Step::kStarted, pid);
    ::_exit(0);
}

std::wstring ErrnoText(int err)
{
    std::wstring text = Win32::GetErrorText(Win32::ErrnoToError(err));
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return text;
}

std::wstring FailureText(Step step, int err, const std::wstring& program, const std::wstring& folder)
{
    switch (step) {
    case Step::kFolder: return L"working folder '" + folder + L"': " + ErrnoText(err);
    case Step::kProgram: return L"program '" + program + L"': " + ErrnoText(err);
    case Step::kSession: return L"setsid: " + ErrnoText(err);
    case Step::kFork: return L"fork: " + ErrnoText(err);
    case Step::kDescriptors: return L"close_range: " + ErrnoText(err);
    case Step::kSignalMask: return L"sigprocmask: " + ErrnoText(err);
    case Step::kStarted: break;
    }
    return L"the starter ended without a report";
}

}  // namespace

DetachedStartResult StartDetached(const std::wstring& program, const std::vector<std::wstring>& args,
                                  const std::wstring& folder)
{
    std::vector<std::string> texts{Utils::UnicodeToUtf8(program)};
    for (const std::wstring& a : args)
        texts.push_back(Utils::UnicodeToUtf8(a));
    // The folder change comes first in the child: a relative program path is the caller's.
    std::string pathText = texts.front();
    std::error_code noFolder;
    if (!pathText.empty() && pathText.front() != '/')
        pathText = (std::filesystem::current_path(noFolder) / pathText).string();
    std::vector<char*> argv;
    for (std::string& t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    const std::string folderText = Utils::UnicodeToUtf8(folder);

    DetachedStartResult result;
    int reports[2] = {-1, -1};
    if (::pipe2(reports, O_CLOEXEC) != 0) {
        result.error = L"pipe: " + ErrnoText(errno);
        return result;
    }
    ChildPlan plan{pathText.c_str(), argv.data(), environ, folderText.empty() ? nullptr : folderText.c_str(), {},
                   reports[1]};
    sigemptyset(&plan.noSignals);
    // The children run none of the caller's signal handlers; the program unblocks all at its exec.
    sigset_t all;
    sigset_t callers;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &callers);
    const pid_t starter = ForkChild();
    if (starter == 0)
        RunStarter(plan);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    ::close(reports[1]);
    if (starter < 0) {
        ::close(reports[0]);
        result.error = FailureText(Step::kFork, forkError, program, folder);
        return result;
    }

    // Reports come until every writer is gone: the starter at its end, the program at its exec.
    std::optional<Report> failure;
    bool started = false;
    for (;;) {
        Report report{};
        const ssize_t n = ::read(reports[0], &report, sizeof report);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof report))
            break;
        if (report.step == Step::kStarted) {
            started = true;
            result.pid = report.value;
        } else {
            failure = report;
        }
    }
    ::close(reports[0]);
    // The starter has ended or is ending: reaped here, it leaves no zombie.
    while (::waitpid(starter, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (failure || !started) {
        result.pid = 0;
        result.error = failure ? FailureText(failure->step, failure->value, program, folder)
                               : FailureText(Step::kStarted, 0, program, folder);
    }
    return result;
}

}  // namespace Platform
