#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramSandbox.h"

// The plug-in's test items run by name under the engine program's "/entry" (debug mode), which is
// also the program their children run.
namespace {

using Clock = std::chrono::steady_clock;
using VoxmereTest::ProgramSandbox;

constexpr int kWaitMs = 60000;

class TestItemsTest : public ::testing::Test {
protected:
    TestItemsTest() { m_sandbox.WriteFile("debug.mode", ""); }

    // Runs the item to its end: its exit code and the time it took.
    std::pair<int, long long> Run(const std::vector<std::string>& args)
    {
        const auto start = Clock::now();
        const std::unique_ptr<VoxmereTest::Child> child = m_sandbox.Start(args);
        const std::optional<int> code = child->Wait(kWaitMs);
        EXPECT_TRUE(code.has_value()) << "the item did not end";
        m_out = child->Stdout() + child->Stderr();
        return {code.value_or(-1000),
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()};
    }

    std::size_t Count(const std::string& part) const { return m_sandbox.CountInLogs(part); }

    bool WaitCount(const std::string& part, std::size_t n, int timeoutMs = 10000) const
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Count(part) < n) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    ProgramSandbox m_sandbox;
    std::string m_out;
};

TEST_F(TestItemsTest, ProcExeStartsTheProgramAsItsChildAndBothHoldTwentySeconds)
{
    const auto [code, ms] = Run({"/entry", "VMwareTestProcExe"});
    EXPECT_EQ(0, code);
    std::printf("VMwareTestProcExe held its child for %lld ms (20000 ms)\n", ms);
    EXPECT_GE(ms, 19900);
    EXPECT_EQ(1u, Count("Exit by timeout")) << m_sandbox.Logs();
    EXPECT_EQ(1u, Count("FirstArg: true"));
    // The child set its time after its own start, so it ends a little after its parent.
    EXPECT_TRUE(WaitCount("Exit by stop flag", 1));
}

TEST_F(TestItemsTest, ProcExeWithATextThatIsNoFileStartsNothing)
{
    const auto [code, ms] = Run({"/entry", "VMwareTestProcExe", "false"});
    EXPECT_EQ(0, code);
    // Well below the 20 s a started child is held, with room for a slow start on a loaded machine.
    EXPECT_LT(ms, 15000);
    EXPECT_EQ(1u, Count("FirstArg: false"));
    EXPECT_EQ(1u, Count("Exit because path is incorrect: false")) << m_sandbox.Logs();
}

TEST_F(TestItemsTest, ZombieParentHoldsItsTwoEndedChildrenUntilItsOwnEnd)
{
    const auto [code, ms] = Run({"/entry", "TestProcExeZombie"});
    EXPECT_EQ(0, code);
    std::printf("TestProcExeZombie ended after %lld ms (15100 ms)\n", ms);
    EXPECT_GE(ms, 15000);
    EXPECT_EQ(2u, Count("FirstArg: true")) << m_sandbox.Logs();
}

TEST_F(TestItemsTest, ElfRunsTheLauncherAndLogsItsOutputAndExit)
{
    const auto [code, ms] =
        Run({"/entry", "VMwareTestElf", "false", "/bin/sh", "-c", "echo to-out; echo to-err >&2; exit 3"});
    EXPECT_EQ(0, code);
    EXPECT_EQ(1u, Count("Start, detached 'false', exe '/bin/sh', dir '/bin', args '-c echo to-out; echo to-err >&2; exit 3'"))
        << m_sandbox.Logs();
    EXPECT_EQ(1u, Count("RES: to-out"));
    EXPECT_EQ(1u, Count("ERR: to-err"));
    EXPECT_EQ(1u, Count("StartTestProc, code: 3, NormalExit, UnknownError"));
    EXPECT_EQ(1u, Count("StartTestProc: false, 0"));
    EXPECT_EQ(1u, Count("Finished VMwareTestElf"));
}

TEST_F(TestItemsTest, ElfStartsTheLauncherDetachedInItsFolderAndLogsItsId)
{
    const std::filesystem::path folder = m_sandbox.Dir() / "launch dir";
    std::filesystem::create_directories(folder);
    const std::filesystem::path launcher = folder / "launcher";
    // Its record, beside it and written whole: its id, its folder, its arguments.
    std::ofstream(launcher) << "#!/bin/sh\nr=$(dirname \"$0\")/record\n"
                               "{ echo $$; pwd -P; printf '%s\\n' \"$@\"; } > \"$r.tmp\" && mv \"$r.tmp\" \"$r\"\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);

    const auto [code, ms] = Run({"/entry", "VMwareTestElf", "true", launcher.string(), "a b", "grüße"});
    EXPECT_EQ(0, code);
    const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!std::filesystem::exists(folder / "record") && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(folder / "record");
    std::string pid;
    std::string pwd;
    std::string first;
    std::string second;
    std::getline(in, pid);
    std::getline(in, pwd);
    std::getline(in, first);
    std::getline(in, second);
    ASSERT_FALSE(pid.empty()) << "the launcher did not run";
    EXPECT_EQ(std::filesystem::canonical(folder).string(), pwd);
    EXPECT_EQ("a b", first);
    EXPECT_EQ("grüße", second);
    EXPECT_EQ(1u, Count("StartTestProc: true, " + pid)) << m_sandbox.Logs();

    Run({"/entry", "VMwareTestElf", "true", (folder / "missing").string()});
    EXPECT_EQ(1u, Count("StartTestProc: false, 0")) << m_sandbox.Logs();
}

TEST_F(TestItemsTest, ElfRefusesAFlagThatIsNoBool)
{
    const auto [code, ms] = Run({"/entry", "VMwareTestElf", "yes"});
    // The cast's error leaves the item's thread uncaught: a failed assertion there ends the run.
    static_cast<void>(code);
    EXPECT_NE(std::string::npos, m_out.find("Assertion in thread VMwareTestElfThread")) << m_out;
    EXPECT_EQ(0u, Count("Finished VMwareTestElf"));
}

}  // namespace
