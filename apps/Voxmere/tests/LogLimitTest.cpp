#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <unistd.h>

#include "Controller.h"
#include "ProgramSandbox.h"
#include "ProtoTestSupport.h"
#include "VoxmereControl/ControlRequests.h"

// The log's limits while the engine runs: a controller that floods it with requests fills the
// log file up to its size limit and no further.
namespace {

using VoxmereControlTest::Controller;
using VoxmereTest::ProgramSandbox;

const std::string kStopLine = "Logging to this file stopped: it passed 1048576 bytes (MaxLogsSizeMb)";

TEST(LogLimitTest, TheFileStopsAtTheSizeLimitAndTheConsoleGoesOn)
{
    ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
    ::unsetenv("VX_VIRTUAL_AUDIO");
    ProtoTest::LogCapture capture;
    ProgramSandbox sandbox;
    Controller controller;
    sandbox.WriteFile("debug.mode", "");
    sandbox.WriteFile("config.ini", "VX_DelayExit=0\nMaxLogsSizeMb=1\nLogToCout=true\n");
    auto engine = sandbox.Start({"VMware", std::to_string(::getpid()), controller.m_peer.Address()});
    ASSERT_TRUE(controller.m_peer.Accept(20000));
    ASSERT_TRUE(engine->WaitStdout("OnStateChanged, state: Connected\n"));
    // About four lines each: 1 MiB of log in a few thousand.
    VoxmereControl::GlobalState state;
    for (int i = 0; i < 4000; ++i) {
        state.m_muted = (i % 2) != 0;
        controller.Send(state);
    }
    ASSERT_TRUE(ProtoTest::WaitUntil([&] { return sandbox.Logs().find(kStopLine) != std::string::npos; }, 60000));
    controller.m_peer.Close();
    ASSERT_EQ(engine->Wait(60000), 0);

    const std::string logs = sandbox.Logs();
    EXPECT_EQ(sandbox.CountInLogs(kStopLine), 1u);
    EXPECT_EQ(logs.substr(logs.size() - kStopLine.size() - 2), kStopLine + "\r\n");
    EXPECT_LT(logs.size(), 1048576u + 4096u);
    // The console direction kept going to the end.
    EXPECT_NE(engine->Stdout().find("Exit!"), std::string::npos);
    EXPECT_EQ(logs.find("Exit!"), std::string::npos);
}

}  // namespace
