#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "Platform/WinImpl/Console.h"

extern char** environ;

namespace {

// Each case runs in a forked child: the console state is process-wide and the streams change.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

// Standard streams on pipes or /dev/null and no controlling terminal.
void Detach()
{
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

[[noreturn]] void AttachToProcessWithTerminal()
{
    Detach();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        std::_Exit(10);
    const char* slaveName = ::ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slaveName, O_RDWR | O_NOCTTY, 0);
    const char* argv[] = {"/bin/sleep", "30", nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        std::_Exit(11);
    const bool heldBefore = Platform::ConsoleHolder::Held();
    const bool attached = Platform::ConsoleHolder::Attach(static_cast<std::uint32_t>(pid));
    const bool terminalNow = ::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO);
    Platform::FreeConsole();
    const bool restored = !::isatty(STDOUT_FILENO) && !Platform::ConsoleHolder::Held();
    ::kill(pid, SIGKILL);
    std::_Exit(!heldBefore && attached && terminalNow && restored ? 3 : 4);
}

[[noreturn]] void AttachWithoutAnyTerminal()
{
    Detach();
    ::dup2(STDIN_FILENO, STDERR_FILENO);
    const bool attached = Platform::ConsoleHolder::Attach(999999999u);
    Platform::EnsureConsole();  // the parent (the test runner) may have one
    std::_Exit(!attached ? 3 : 4);
}

[[noreturn]] void KeysFromStandardInput()
{
    int fds[2];
    if (::pipe(fds) != 0)
        std::_Exit(10);
    ::dup2(fds[0], STDIN_FILENO);
    const bool noneYet = Platform::GetKey() == -1;
    if (::write(fds[1], "kq", 2) != 2)
        std::_Exit(11);
    const int first = Platform::GetKey();
    const int second = Platform::GetKey();
    const int third = Platform::GetKey();
    std::_Exit(noneYet && first == 'k' && second == 'q' && third == -1 ? 3 : 4);
}

TEST_F(ConsoleTest, AttachTakesTerminalOfGivenProcessAndFreeRestores)
{
    EXPECT_EXIT(AttachToProcessWithTerminal(), ::testing::ExitedWithCode(3), "");
}

TEST_F(ConsoleTest, NoTerminalAnywhereMeansNoConsole)
{
    EXPECT_EXIT(AttachWithoutAnyTerminal(), ::testing::ExitedWithCode(3), "");
}

TEST_F(ConsoleTest, GetKeyNeverBlocks)
{
    EXPECT_EXIT(KeysFromStandardInput(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
