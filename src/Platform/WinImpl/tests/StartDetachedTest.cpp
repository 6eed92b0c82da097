#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/WinImpl/StartDetached.h"
#include "Utils/TextEncodings.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::minutes(1);

// Paths are UTF-8 here, whatever the locale.
std::wstring Wide(const std::filesystem::path& path)
{
    return Utils::Utf8ToUnicode(path.string());
}

// The started shells write their record to "<$1>.tmp" and rename it, so it is read whole.
const std::wstring kRecord = LR"(rec=$1; shift; { )";
const std::wstring kRecordEnd = LR"( } > "$rec.tmp" && mv "$rec.tmp" "$rec")";

// Starts /bin/sh with the commands between kRecord and kRecordEnd, the record's path as $1 and
// then args.
Platform::DetachedStartResult StartShell(const std::wstring& commands, const std::filesystem::path& record,
                                         const std::vector<std::wstring>& args, const std::wstring& folder)
{
    std::vector<std::wstring> all{L"-c", kRecord + commands + kRecordEnd, L"sh", Wide(record)};
    all.insert(all.end(), args.begin(), args.end());
    return Platform::StartDetached(L"/bin/sh", all, folder);
}

std::optional<std::string> WaitForFile(const std::filesystem::path& file)
{
    const auto end = Clock::now() + kDeadline;
    while (!std::filesystem::exists(file)) {
        if (Clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return SysTest::ReadFile(file);
}

struct ArgsCase {
    const char* m_name;
    std::string m_folder;  // below the test's folder
    std::vector<std::wstring> m_args;
};

void PrintTo(const ArgsCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class StartDetachedArgsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(StartDetachedArgsTest, ProgramGetsItsIdFolderAndArgumentsAsGiven)
{
    const SysTest::TempDir dir;
    const std::filesystem::path folder = dir.Path() / GetParam().m_folder;
    std::filesystem::create_directories(folder);
    const std::filesystem::path record = dir.Path() / "record";

    const Platform::DetachedStartResult r =
        StartShell(LR"(echo $$; pwd -P; printf '%s\n' "$@";)", record, GetParam().m_args, Wide(folder));
    ASSERT_EQ(L"", r.error);
    std::string expected = std::to_string(r.pid) + "\n" + std::filesystem::canonical(folder).string() + "\n";
    for (const std::wstring& a : GetParam().m_args)
        expected += Utils::UnicodeToUtf8(a) + "\n";
    EXPECT_EQ(expected, WaitForFile(record).value_or("no record"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartDetachedArgsTest,
    ::testing::Values(ArgsCase{"Plain", "work", {L"one", L"two"}},
                      ArgsCase{"Blanks", "my work", {L" a b ", L"c  d", L""}},
                      ArgsCase{"NonAscii", "Ordner ü €", {L"grüße", L"€ \U0001F600", L"日本"}},
                      ArgsCase{"Quotes", "q'\"", {L"'", L"\"", L"$HOME", L"*"}}),
    [](const ::testing::TestParamInfo<ArgsCase>& info) { return std::string(info.param.m_name); });

// Waits until the process, a child or not, has ended.
bool WaitForEnd(std::int64_t pid)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) == 1;
    ::close(fd);
    return ended;
}

// The last value of a "Name:\tvalue[\tvalue]" line of /proc/<pid>/status: the innermost namespace's.
std::string StatusField(const std::string& status, const std::string& name)
{
    const std::size_t at = status.find("\n" + name + ":\t");
    if (at == std::string::npos)
        return "no " + name;
    const std::size_t end = status.find('\n', at + 1);
    const std::string values = status.substr(at + name.size() + 3, end - at - name.size() - 3);
    return values.substr(values.rfind('\t') == std::string::npos ? 0 : values.rfind('\t') + 1);
}

TEST(StartDetached, ProgramIsNoChildOfTheCallerAndGetsItsEnvironmentAndAnEmptySignalMask)
{
    const SysTest::TempDir dir;
    const SysTest::ScopedEnv probe("VX_DETACHED_PROBE", "wert ü");
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t callers;
    ::pthread_sigmask(SIG_BLOCK, &usr1, &callers);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction usr2 {};
    ::sigaction(SIGUSR2, &ignore, &usr2);
    // cp leaves its signal mask as it found it (a shell clears its own) and copies its own records.
    const Platform::DetachedStartResult r = Platform::StartDetached(
        L"/bin/cp", {L"/proc/self/status", L"/proc/self/environ", Wide(dir.Path()) + L"/"}, L"");
    ::sigaction(SIGUSR2, &usr2, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    ASSERT_EQ(L"", r.error);
    ASSERT_GT(r.pid, 0);
    ASSERT_TRUE(WaitForEnd(r.pid));
    // Ended, and not ours to reap.
    const pid_t waited = ::waitpid(static_cast<pid_t>(r.pid), nullptr, WNOHANG);
    const int waitError = errno;
    EXPECT_EQ(-1, waited);
    EXPECT_EQ(ECHILD, waitError);

    const std::string status = SysTest::ReadFile(dir.Path() / "status");
    EXPECT_EQ(std::to_string(r.pid), StatusField(status, "Pid")) << status;
    EXPECT_NE(std::to_string(::getpid()), StatusField(status, "PPid")) << status;
    // In a session of the starter's, which it does not lead: it can take no terminal.
    EXPECT_NE(std::to_string(::getsid(0)), StatusField(status, "NSsid")) << status;
    EXPECT_NE(std::to_string(r.pid), StatusField(status, "NSsid")) << status;
    EXPECT_EQ(StatusField(status, "NSsid"), StatusField(status, "NSpgid")) << status;
    EXPECT_EQ("0000000000000000", StatusField(status, "SigBlk")) << status;
    EXPECT_NE(0u, std::stoull(StatusField(status, "SigIgn"), nullptr, 16) & (1ull << (SIGUSR2 - 1))) << status;
    const std::string environment = SysTest::ReadFile(dir.Path() / "environ");
    EXPECT_NE(std::string::npos, environment.find(std::string("VX_DETACHED_PROBE=wert ü") + '\0')) << environment;
}

struct MarkCase {
    const char* m_name;
    Platform::detail::MarkDescriptors m_from;
};

void PrintTo(const MarkCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class StartDetachedMarkTest : public ::testing::TestWithParam<MarkCase> {
protected:
    void SetUp() override { Platform::detail::SetMarkDescriptorsForTest(GetParam().m_from); }
    void TearDown() override
    {
        Platform::detail::SetMarkDescriptorsForTest(Platform::detail::MarkDescriptors::kCloseRange);
    }
};

TEST_P(StartDetachedMarkTest, ProgramHoldsNoneOfTheCallersDescriptors)
{
    const SysTest::TempDir dir;
    const std::filesystem::path secret = dir.Write("secret", "x");
    // Opened as a careless library would: without close-on-exec; one of them far up.
    const int file = ::open(secret.c_str(), O_RDONLY);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    rlimit limit{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
    const int high = ::fcntl(file, F_DUPFD, static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 4096) - 1));
    ASSERT_GE(file, 0);
    ASSERT_GE(listener, 0);
    ASSERT_GE(high, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(listener, 1));
    struct stat socketStat {};
    ASSERT_EQ(0, ::fstat(listener, &socketStat));

    const std::filesystem::path record = dir.Path() / "record";
    const Platform::DetachedStartResult r = StartShell(L"ls -l /proc/$$/fd;", record, {}, L"");
    ::close(file);
    ::close(listener);
    ::close(high);
    ASSERT_EQ(L"", r.error);
    const std::string list = WaitForFile(record).value_or("no record");
    EXPECT_NE(std::string::npos, list.find(" 2 -> ")) << list;
    EXPECT_EQ(std::string::npos, list.find("secret")) << list;
    EXPECT_EQ(std::string::npos, list.find("socket:[" + std::to_string(socketStat.st_ino) + "]")) << list;
}

// The ways after close_range, as where it fails; ctest runs these tests also where it does fail.
INSTANTIATE_TEST_SUITE_P(Cases, StartDetachedMarkTest,
                         ::testing::Values(MarkCase{"CloseRange", Platform::detail::MarkDescriptors::kCloseRange},
                                           MarkCase{"ProcList", Platform::detail::MarkDescriptors::kProcList},
                                           MarkCase{"EachNumber", Platform::detail::MarkDescriptors::kEachNumber}),
                         [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.m_name); });

TEST(StartDetached, NameWithoutASlashIsSearchedOnPath)
{
    const SysTest::TempDir dir;
    // The first entry holds a file of that name that cannot run; the second, after an empty one,
    // the program.
    std::filesystem::create_directories(dir.Path() / "plain");
    std::filesystem::create_directories(dir.Path() / "bin");
    dir.Write("plain/vx-detached-probe", "#!/bin/sh\n");
    const std::filesystem::path program = dir.Write(
        "bin/vx-detached-probe", "#!/bin/sh\n{ echo \"$0\"; } > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const char* inherited = std::getenv("PATH");
    const SysTest::ScopedEnv path("PATH", (dir.Path() / "plain").string() + "::" + (dir.Path() / "bin").string() +
                                              ":" + (inherited != nullptr ? inherited : ""));
    const std::filesystem::path record = dir.Path() / "record";

    const Platform::DetachedStartResult r = Platform::StartDetached(L"vx-detached-probe", {Wide(record)}, L"");
    ASSERT_EQ(L"", r.error);
    EXPECT_EQ(program.string() + "\n", WaitForFile(record).value_or("no record"));
}

// Makes this process adopt its orphaned descendants for the test's time, so the test sees them.
class AdoptOrphans {
public:
    AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    AdoptOrphans(const AdoptOrphans&) = delete;
    AdoptOrphans& operator=(const AdoptOrphans&) = delete;
};

struct Ended {
    pid_t m_pid;
    int m_status;
};

// Reaps this process's children until it has none.
std::vector<Ended> ReapAll()
{
    std::vector<Ended> ended;
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0)
            ended.push_back({pid, status});
        else if (pid < 0 && errno == ECHILD)
            return ended;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "children still running after a minute";
    return ended;
}

struct EndCase {
    const char* m_name;
    const char* m_program;  // below the test's folder unless absolute
    const char* m_folder;   // below the test's folder
    const wchar_t* m_failed;  // what the error names; nullptr for a start
    const wchar_t* m_text;
    int m_exitCode;  // of the one process left behind
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class StartDetachedEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(StartDetachedEndTest, StartOrFailureLeavesOnlyTheProgramsProcess)
{
    const EndCase& c = GetParam();
    const SysTest::TempDir dir;
    std::filesystem::permissions(dir.Write("plain.txt", "#!/bin/sh\n"), std::filesystem::perms::owner_read);
    const std::filesystem::path program = dir.Path() / c.m_program;
    const std::filesystem::path folder = dir.Path() / c.m_folder;
    const AdoptOrphans adopt;

    const Platform::DetachedStartResult r = Platform::StartDetached(Wide(program), {}, Wide(folder));
    if (c.m_failed == nullptr) {
        EXPECT_EQ(L"", r.error);
        EXPECT_GT(r.pid, 0);
    } else {
        const std::wstring path = std::wstring(c.m_failed) == L"program" ? Wide(program) : Wide(folder);
        EXPECT_EQ(std::wstring(c.m_failed) + L" '" + path + L"': " + c.m_text, r.error);
        EXPECT_EQ(0, r.pid);
    }
    // The starter was reaped by the start: only the program's process came to us, and it ended.
    const std::vector<Ended> ended = ReapAll();
    ASSERT_EQ(1u, ended.size());
    if (r.pid > 0) {
        EXPECT_EQ(r.pid, ended[0].m_pid);
    }
    EXPECT_TRUE(WIFEXITED(ended[0].m_status));
    EXPECT_EQ(c.m_exitCode, WEXITSTATUS(ended[0].m_status));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartDetachedEndTest,
    ::testing::Values(EndCase{"Started", "/bin/true", ".", nullptr, nullptr, 0},
                      EndCase{"MissingProgram", "missing", ".", L"program", L"The file was not found.", 127},
                      EndCase{"ProgramNotExecutable", "plain.txt", ".", L"program", L"Access denied.", 127},
                      EndCase{"MissingFolder", "/bin/true", "missing", L"working folder", L"The file was not found.", 127},
                      EndCase{"FolderIsAFile", "/bin/true", "plain.txt", L"working folder", L"The path was not found.",
                              127}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.m_name); });

// Makes every exec of this process and its descendants raise SIGSYS, at the call, for good.
void TrapExecs()
{
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execve, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execveat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
        std::perror("seccomp");
        ::_exit(2);
    }
}

// Starts /bin/true with a handler for SIGSYS, where each exec raises SIGSYS; prints how the
// program's process ended, and ends this process.
[[noreturn]] void StartWhereEachExecRaisesSigsys()
{
    const AdoptOrphans adopt;
    ::prctl(PR_SET_DUMPABLE, 0);  // no core dump of the program's process
    struct sigaction caught {};
    caught.sa_handler = [](int) { ::_exit(42); };
    ::sigaction(SIGSYS, &caught, nullptr);
    TrapExecs();
    const Platform::DetachedStartResult r = Platform::StartDetached(L"/bin/true", {}, L"");
    const std::vector<Ended> ended = ReapAll();
    if (!r.error.empty() || ended.size() != 1)
        std::fprintf(stderr, "start: '%s', %zu ended\n", Utils::UnicodeToUtf8(r.error).c_str(), ended.size());
    else if (WIFSIGNALED(ended[0].m_status))
        std::fprintf(stderr, "the program's process ended by signal %d\n", WTERMSIG(ended[0].m_status));
    else
        std::fprintf(stderr, "the program's process exited with %d\n", WEXITSTATUS(ended[0].m_status));
    ::_exit(0);
}

// A signal that comes once the program's process has emptied its mask, before its exec, meets the
// signal's default action, not the caller's handler. The exec itself brings one here, in a process
// of the test's own.
TEST(StartDetachedDeathTest, SignalBeforeTheExecMeetsTheDefaultNotTheCallersHandler)
{
    if (::prctl(PR_GET_SECCOMP) < 0)
        GTEST_SKIP() << "this system has no seccomp filters";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWhereEachExecRaisesSigsys(), ::testing::ExitedWithCode(0),
                "ended by signal " + std::to_string(SIGSYS) + "\n");
}

// Calls fn through a chain of depth calls, each one of two functions picked by a bit of path: a call
// stack the sanitizer's allocator has not seen before, for each new path.
template <typename Fn>
__attribute__((noinline)) void CallAlong(std::uint32_t path, int depth, const Fn& fn);

template <typename Fn>
__attribute__((noinline)) void CallLeft(std::uint32_t path, int depth, const Fn& fn)
{
    CallAlong(path >> 1, depth - 1, fn);
    asm volatile("" ::: "memory");  // no tail call: the frame must stay
}

template <typename Fn>
__attribute__((noinline)) void CallRight(std::uint32_t path, int depth, const Fn& fn)
{
    CallAlong(path >> 1, depth - 1, fn);
    asm volatile("" ::: "memory");
}

template <typename Fn>
__attribute__((noinline)) void CallAlong(std::uint32_t path, int depth, const Fn& fn)
{
    if (depth == 0)
        fn();
    else if ((path & 1) != 0)
        CallLeft(path, depth, fn);
    else
        CallRight(path, depth, fn);
    asm volatile("" ::: "memory");
}

std::uint32_t NextRandom(std::uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A fork copies the other threads' locks as they were; a child that allocated could wait forever
// for an allocator lock that one of them held. The address sanitizer's allocator stores the call
// stack of each allocation, and a store of a new stack may refill the store under a spin lock: the
// threads here allocate along ever new stacks, and each start comes along a new one too, so that a
// child that allocated would meet that lock held (a starter that allocated hung within the first
// few starts).
TEST(StartDetachedLoad, StartsEndWhileOtherThreadsAllocate)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&stop, t] {
            std::vector<std::unique_ptr<char[]>> blocks(256);
            std::uint32_t state = 0x9E3779B9u + t;
            for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                auto& slot = blocks[i % blocks.size()];
                CallAlong(NextRandom(state), 16, [&slot, i] { slot = std::make_unique<char[]>(8 + i % 600); });
            }
        });
    }
    int failed = 0;
    std::uint32_t state = 0x2545F491u;
    for (int i = 0; i < 100 && failed == 0; ++i) {
        Platform::DetachedStartResult r;
        CallAlong(NextRandom(state), 16, [&r] { r = Platform::StartDetached(L"/bin/true", {}, L"/"); });
        if (!r.error.empty() || r.pid <= 0) {
            ++failed;
            ADD_FAILURE() << "start " << i << ": " << Utils::UnicodeToUtf8(r.error);
        }
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, failed);
}

}  // namespace
