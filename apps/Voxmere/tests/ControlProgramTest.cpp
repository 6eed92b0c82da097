#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Controller.h"
#include "ProgramSandbox.h"
#include "Platform/Base/Abort.h"
#include "ProtoTestSupport.h"
#include "VoxmereControl/ControlRequests.h"

// The engine program started the way the plug-in starts it, against a controller in the test.
namespace {

using namespace VoxmereControl;
using VoxmereTest::Child;
using VoxmereTest::ProgramSandbox;
using VoxmereControlTest::Controller;

class VoxmereProgramTest : public ::testing::Test {
protected:
    VoxmereProgramTest()
    {
        // Plain log files, so that the test can read them.
        m_sandbox.WriteFile("debug.mode", "");
    }

    std::unique_ptr<Child> StartEngine(const std::string& address)
    {
        return m_sandbox.Start({"VMware", std::to_string(::getpid()), address});
    }

    // Starts the engine against the controller and waits until both see the connection.
    std::unique_ptr<Child> StartConnected()
    {
        auto engine = StartEngine(m_controller.m_peer.Address());
        EXPECT_TRUE(m_controller.m_peer.Accept(20000));
        EXPECT_TRUE(engine->WaitStdout("OnStateChanged, state: Connected\n"));
        return engine;
    }

    bool WaitLog(const std::string& part) const
    {
        return ProtoTest::WaitUntil([&] { return m_sandbox.Logs().find(part) != std::string::npos; }, 20000);
    }

    ProtoTest::LogCapture m_capture;
    ProgramSandbox m_sandbox;
    Controller m_controller;
};

TEST_F(VoxmereProgramTest, TakesCommandsAndExitsAfterTheDisconnectCommand)
{
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=300\n");
    auto engine = StartConnected();

    StreamStartData start;
    start.m_name = "call-1";
    m_controller.Send(start);
    SetMicDigitalLevel level;
    level.m_level = 50;
    m_controller.Send(level);
    // The failed start made the bridge, on which the level is set (its OK line is not kept).
    ASSERT_TRUE(WaitLog("[SetMicDigitalLevel]"));
    ASSERT_TRUE(WaitLog("Stream 'call-1' create error: "));
    EXPECT_EQ(m_sandbox.Logs().find("PJ call 'pjsua_conf_adjust_rx_level Level:50' failed"), std::string::npos);

    // A chunk of its own: the commands before it were read already. The delay starts after it
    // arrives, so the engine cannot end sooner than 300 ms from here.
    const auto sent = std::chrono::steady_clock::now();
    m_controller.m_peer.Send("TcpTranspCmd Disc");
    EXPECT_TRUE(m_controller.m_peer.WaitClosed());
    ASSERT_EQ(engine->Wait(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    const std::string out = engine->Stdout();
    EXPECT_NE(out.find("OnStateChanged, state: Disconnected Disconnected by TcpTranspCmd from remote side\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Break by 'RequestExit' event\n"), std::string::npos) << out;
    const std::string logs = m_sandbox.Logs();
    const auto request = logs.find("RequestExit selfDestroy=false");
    const auto stop = logs.find("Exit requested - stop transport");
    const auto exit = logs.find("Delayed exit");
    ASSERT_NE(request, std::string::npos);
    ASSERT_NE(stop, std::string::npos);
    ASSERT_NE(exit, std::string::npos);
    EXPECT_LT(request, stop);
    EXPECT_LT(stop, exit);
    EXPECT_NE(logs.find("Exit!"), std::string::npos);
}

TEST_F(VoxmereProgramTest, ConfiguredServerWinsOverTheStartAddress)
{
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\nVxcRemoteServer=" + m_controller.m_peer.Address() + "\n");
    ProtoTest::TcpPeer unused;
    const std::uint16_t unusedPort = unused.Port();
    unused.StopListening();
    auto engine = StartEngine("127.0.0.1:" + std::to_string(unusedPort));
    ASSERT_TRUE(m_controller.m_peer.Accept(20000));
    ASSERT_TRUE(engine->WaitStdout("OnStateChanged, state: Connected\n"));
    m_controller.m_peer.Close();
    EXPECT_EQ(engine->Wait(), 0);
}

// Without a VDI host there is no configuration: the engine skips the set-up that reads it (the
// crash hook among it) instead of failing, and ends after the default delay when its controller
// cannot be reached.
TEST_F(VoxmereProgramTest, NonActiveModeSkipsTheSetUp)
{
    ProtoTest::TcpPeer unused;
    const std::uint16_t unusedPort = unused.Port();
    unused.StopListening();
    auto engine = m_sandbox.Start({"NonActive", std::to_string(::getpid()), "127.0.0.1:" + std::to_string(unusedPort)});
    ASSERT_EQ(engine->Wait(), 0) << engine->Stderr();
    EXPECT_NE(engine->Stdout().find("OnStateChanged, state: FatalError"), std::string::npos) << engine->Stdout();
    // Records stay in the temporary log file, as nothing set logging up.
    EXPECT_NE(m_sandbox.Logs().find("InstallCrashHook: skipped, no configuration in mode NonActive"), std::string::npos);
}

// Ways the controller or the start parameters go wrong, and how the engine ends.
struct BadInput {
    const char* name;
    // The third start parameter; "{peer}" is the controller's address, "{closed}" a port where
    // nothing listens.
    std::string address;
    // What the controller does after accepting; empty: it accepts nothing.
    std::string send;
    // Texts the engine's standard output or standard error must hold.
    std::vector<std::string> expected;
    std::string second = {};
    // The engine's exit code: a halt is a fatal end.
    int exitCode = 0;
};

void PrintTo(const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

class VoxmereBadInputTest : public VoxmereProgramTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(VoxmereBadInputTest, EndsTheEngine)
{
    const BadInput& c = GetParam();
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\n");
    ProtoTest::TcpPeer closed;
    const std::uint16_t closedPort = closed.Port();
    closed.StopListening();
    std::string address = c.address;
    if (address == "{peer}")
        address = m_controller.m_peer.Address();
    else if (address == "{closed}")
        address = "127.0.0.1:" + std::to_string(closedPort);
    auto engine = StartEngine(address);

    if (c.address == "{peer}") {
        ASSERT_TRUE(m_controller.m_peer.Accept(20000));
        ASSERT_TRUE(engine->WaitStdout("OnStateChanged, state: Connected\n"));
        // What the engine sends at every connection: client information, device lists, volume.
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(m_controller.ReadPacket(), nullptr);
        m_controller.m_peer.Send(c.send);
        if (!c.second.empty()) {
            // The engine asks for the disconnection before the controller closes.
            const Utils::ByteArray command = m_controller.m_peer.Read(17, 20000);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.Data()), command.Size()), c.second);
            // ... and then closes the connection itself.
            EXPECT_TRUE(m_controller.m_peer.WaitClosed(20000));
        }
        m_controller.m_peer.Close();
    }
    const std::optional<int> code = engine->Wait();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, c.exitCode) << engine->Stderr();
    const std::string out = engine->Stdout() + engine->Stderr() + m_sandbox.Logs();
    for (const std::string& part : c.expected)
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << engine->Stdout() << engine->Stderr();
}

const std::string kOversizedHeader("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01"
                                   "\xff\xff\xff\xff\xff\x4e\x49\x3a",
                                   26);

INSTANTIATE_TEST_SUITE_P(
    Input, VoxmereBadInputTest,
    ::testing::Values(
        BadInput{"ConnectionClosed", "{peer}", "", {"OnStateChanged, state: FatalError sock error: "}},
        BadInput{"PacketCutByClose",
                 "{peer}",
                 kOversizedHeader.substr(0, 18),
                 {"OnStateChanged, state: FatalError sock error: "}},
        BadInput{"Garbage",
                 "{peer}",
                 std::string(64, '\x5a'),
                 {"Refused data from the controller, disconnecting: CRC code mismatch: actual(",
                  "OnStateChanged, state: Disconnected Disconnected after refused data"},
                 "TcpTranspCmd Disc"},
        BadInput{"OversizedPayloadSize",
                 "{peer}",
                 kOversizedHeader,
                 {"Payload size 4294967295 above the limit 16777216",
                  "OnStateChanged, state: Disconnected Disconnected after refused data"},
                 "TcpTranspCmd Disc"},
        BadInput{"UnreachableController", "{closed}", "", {"OnStateChanged, state: FatalError sock error: "}},
        BadInput{"AddressWithoutPort", "localhost", "", {"OnStateChanged, state: FatalError Transport is null"}},
        BadInput{"NonNumericPort", "127.0.0.1:port", "", {"Halt on unexpected exception", "Can't cast"}, "",
                 Platform::kFatalEndExitCode}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST_F(VoxmereProgramTest, NonNumericParentIdHaltsTheItem)
{
    auto engine = m_sandbox.Start({"VMware", "parent", m_controller.m_peer.Address()});
    ASSERT_EQ(engine->Wait(), Platform::kFatalEndExitCode);
    EXPECT_NE(engine->Stderr().find("Halt on unexpected exception"), std::string::npos) << engine->Stderr();
    EXPECT_NE(engine->Stderr().find("stoll"), std::string::npos) << engine->Stderr();
    EXPECT_FALSE(m_controller.m_peer.Accept(200));
}

}  // namespace
