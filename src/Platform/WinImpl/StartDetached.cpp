#include "Platform/WinImpl/StartDetached.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>

#include <QStandardPaths>

#include "Platform/WinImpl/Win32/LastError.h"
#include "Utils/TextEncodings.h"

extern char** environ;

namespace Platform {

namespace {

// Where a child failed; kStarted carries the program's id instead of an errno.
enum class Step : std::int32_t { kStarted, kSession, kFork, kFolder, kSignalMask, kProgram };

// Written by one write, far below PIPE_BUF: the reader never sees a part of one.
struct Report {
    Step step;
    std::int32_t value;
};

// All the children use, made before the fork.
struct ChildPlan {
    const char* program;
    char* const* argv;
    const char* folder;  // nullptr: the caller's
    sigset_t noSignals;
    int reportFd;
    detail::MarkDescriptors marking;
    int descriptorEnd;  // above the highest descriptor, for the marking of each number
};

std::atomic<detail::MarkDescriptors> g_marking{detail::MarkDescriptors::kCloseRange};

// The numbers marked one by one, where /proc cannot list them, end here when the limit is higher
// (or none): a call takes up to a microsecond, and a start must not take seconds. Only a caller with
// a descriptor above it, where neither close_range nor /proc serves, passes one on.
constexpr rlim_t kMostDescriptors = 1 << 16;

// The kernel's sigaction; glibc's differs from it.
#if !defined(__x86_64__) && !defined(__aarch64__)
#error "KernelSigaction has the layout of x86-64 and arm64"
#endif
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};
constexpr int kSignalCount = 64;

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

// The steps below make raw system calls where the sanitizers would intercept the library's
// function: their interceptors keep tables of their own.

// Marks the descriptors that /proc/self/fd lists; false when it cannot be read.
bool MarkListedDescriptors()
{
    const int dir = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir < 0)
        return false;
    alignas(dirent64) char entries[4096];
    long n = 0;
    while ((n = ::syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0) {
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            int fd = 0;
            const char* c = entry->d_name;
            for (; *c >= '0' && *c <= '9'; ++c)
                fd = fd * 10 + (*c - '0');
            // "." and ".." are no numbers.
            if (*c == '\0' && c != entry->d_name && fd >= 3)
                ::syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::syscall(SYS_close, dir);
    return n == 0;
}

// Marks every descriptor from 3 on close-on-exec. Marked, not closed, so that the report pipe
// stays until the exec closes them all. Where close_range cannot mark (ENOSYS before Linux 5.9,
// EINVAL for the flag on 5.9 and 5.10, EPERM in sandboxes of their time), they are marked one by
// one: those that /proc/self/fd lists, or without /proc each number up to the limit.
void MarkDescriptors(const ChildPlan& plan)
{
    if (plan.marking == detail::MarkDescriptors::kCloseRange && ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    if (plan.marking != detail::MarkDescriptors::kEachNumber && MarkListedDescriptors())
        return;
    for (int fd = 3; fd < plan.descriptorEnd; ++fd)
        ::syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
}

// Sets the signals that the caller catches back to their defaults: once the mask is empty, a
// signal must not run the caller's handler in this process. Ignored ones stay ignored.
void DefaultCaughtSignals()
{
    const KernelSigaction byDefault{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig <= kSignalCount; ++sig) {
        KernelSigaction current{};
        if (::syscall(SYS_rt_sigaction, sig, nullptr, &current, sizeof current.mask) == 0 &&
            current.handler != SIG_DFL && current.handler != SIG_IGN)
            ::syscall(SYS_rt_sigaction, sig, &byDefault, nullptr, sizeof byDefault.mask);
    }
}

// The program's process: from here to the exec only system calls, in a copy of a process whose
// other threads may have held any lock.
[[noreturn]] void RunProgram(const ChildPlan& plan)
{
    if (plan.folder != nullptr && ::chdir(plan.folder) != 0)
        Fail(plan, Step::kFolder);
    MarkDescriptors(plan);
    DefaultCaughtSignals();
    if (::sigprocmask(SIG_SETMASK, &plan.noSignals, nullptr) != 0)
        Fail(plan, Step::kSignalMask);
    // The environment read here, as it was at the fork: before it, another thread's setenv may
    // have freed the array.
    ::execve(plan.program, plan.argv, environ);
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
    case Step::kSignalMask: return L"sigprocmask: " + ErrnoText(err);
    case Step::kStarted: break;
    }
    return L"the starter ended without a report";
}

// A name without a slash is searched on PATH, as a shell does; one that no entry holds as an
// executable file, and any other relative path, is the caller's folder's. The folder change comes
// first in the child, so the path is made whole here.
std::string ProgramPath(const std::string& program)
{
    if (program.empty() || program.front() == '/')
        return program;
    if (program.find('/') == std::string::npos) {
        const QString found = QStandardPaths::findExecutable(QString::fromStdString(program));
        if (!found.isEmpty())
            return found.toStdString();
    }
    std::error_code noFolder;
    return (std::filesystem::current_path(noFolder) / program).string();
}

// Above the highest descriptor number that the caller can hold, as far as the start marks them.
int DescriptorEnd()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur > kMostDescriptors)
        return static_cast<int>(kMostDescriptors);
    return static_cast<int>(limit.rlim_cur);
}

}  // namespace

namespace detail {

void SetMarkDescriptorsForTest(MarkDescriptors from)
{
    g_marking = from;
}

}  // namespace detail

DetachedStartResult StartDetached(const std::wstring& program, const std::vector<std::wstring>& args,
                                  const std::wstring& folder)
{
    std::vector<std::string> texts{Utils::UnicodeToUtf8(program)};
    for (const std::wstring& a : args)
        texts.push_back(Utils::UnicodeToUtf8(a));
    const std::string pathText = ProgramPath(texts.front());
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
    ChildPlan plan{pathText.c_str(), argv.data(), folderText.empty() ? nullptr : folderText.c_str(), {},
                   reports[1], g_marking.load(), DescriptorEnd()};
    sigemptyset(&plan.noSignals);
    // The children run none of the caller's signal handlers; the program unblocks all once it has
    // set the caught ones back to their defaults.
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
