#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "Platform/WinImpl/TerminationSignals.h"

namespace {

// The catching is process-wide and lasts: each case runs in a child process of its own, which
// answers with its exit code (0: as expected, else the number of the failed step).
int CatchAndRaise(int signal)
{
    Platform::CatchTerminationSignals();
    Platform::CatchTerminationSignals();  // a second call changes nothing
    const std::unique_ptr<Platform::IBreakingWaitable> wait = Platform::OpenTerminationSignalWaitable();
    if (!wait || wait->Wait(0) || Platform::TerminationSignalReceived() != 0)
        return 1;
    ::raise(signal);
    if (!wait->Wait(5000) || Platform::TerminationSignalReceived() != signal)
        return 2;
    // Opened after the signal came: ended at once.
    const std::unique_ptr<Platform::IBreakingWaitable> late = Platform::OpenTerminationSignalWaitable();
    if (!late || !late->Wait(0))
        return 3;
    // The second one of the kind has its default action again.
    ::raise(signal);
    return 4;
}

class TerminationSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignalsTest, TheFirstEndsTheWaitAndTheSecondEndsTheProcess)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(CatchAndRaise(GetParam()));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Term" : "Int");
                         });

TEST(TerminationSignalsUncaughtTest, NothingToWaitFor)
{
    EXPECT_EQ(Platform::OpenTerminationSignalWaitable(), nullptr);
    EXPECT_EQ(Platform::TerminationSignalReceived(), 0);
}

}  // namespace
