#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Controller.h"
#include "ParentProcess.h"
#include "ProgramSandbox.h"
#include "ProtoTestSupport.h"
#include "VoxmereControl/DevVolume.h"

// How the engine ends behind a backlog of control requests, on a termination signal and with a
// parent id that names no process.
namespace {

using namespace VoxmereControl;
using VoxmereControlTest::Controller;
using VoxmereTest::Child;
using VoxmereTest::ParentProcess;
using VoxmereTest::ProgramSandbox;
using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 200000;
// The engine's end behind the backlog: under a second in the release build, where handling the
// backlog took more than ten; a loaded machine running a sanitizer build is allowed more.
// ThreadSanitizer slows the engine 5-15x: there the chunk in hand, the dropped backlog's count and
// the teardown take seconds, while handling the backlog would take minutes (about 1 ms a request).
#if defined(__SANITIZE_THREAD__)
constexpr int kEndLimitMs = 15000;
#else
constexpr int kEndLimitMs = 5000;
#endif

long long Ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The bytes of count DevVolume requests, as a controller that does not wait for the engine sends
// them.
std::string VolumeRequests(int count)
{
    std::string one;
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Backlog");
    VoxmereControlTest::Proto proto(
        /*responder=*/false, log,
        [&one](const Utils::ByteArray& b) { one.append(reinterpret_cast<const char*>(b.Data()), b.Size()); },
        [](const VoxmereControlTest::PacketPtr&) { return true; });
    DevVolume volume;
    volume.m_deviceType = 1;
    volume.m_deviceName = L"Virtual Speakers";
    volume.m_deviceVolume = 0.5f;
    proto.Send(VxProtocol::ContextId(0), VxProtocol::ContextId(0), volume);
    std::string all;
    all.reserve(one.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        all += one;
    return all;
}

std::uint32_t PortOf(const std::string& address)
{
    return static_cast<std::uint32_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
}

// The bytes on their way from the controller listening on port to the engine: not yet acknowledged
// on the controller's side, or not yet read by the engine (from /proc/net/tcp).
std::uint64_t BytesInFlight(std::uint16_t port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    std::uint64_t total = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const std::size_t colon = queues.find(':');
        if (state != "01" || colon == std::string::npos)
            continue;
        if (PortOf(local) == port)
            total += std::stoull(queues.substr(0, colon), nullptr, 16);  // the controller's send queue
        else if (PortOf(remote) == port)
            total += std::stoull(queues.substr(colon + 1), nullptr, 16);  // the engine's receive queue
    }
    return total;
}

class EngineEndTest : public ::testing::Test {
protected:
    EngineEndTest()
    {
        ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
        ::unsetenv("VX_VIRTUAL_AUDIO");
        m_sandbox.WriteFile("debug.mode", "");
    }

    std::unique_ptr<Child> StartConnected(int parentPid, const std::string& config)
    {
        m_sandbox.WriteFile("config.ini", config);
        auto engine = m_sandbox.Start({"VMware", std::to_string(parentPid), m_controller.m_peer.Address()});
        EXPECT_TRUE(m_controller.m_peer.Accept(20000));
        EXPECT_TRUE(engine->WaitStdout("OnStateChanged, state: Connected\n"));
        return engine;
    }

    // Sends the backlog without reading a reply and waits until the engine has read it all and
    // handles its requests.
    void QueueBacklog()
    {
        const std::string requests = VolumeRequests(kBacklog);
        std::printf("%d DevVolume requests: %zu bytes\n", kBacklog, requests.size());
        m_controller.m_peer.Send(requests);
        ASSERT_TRUE(ProtoTest::WaitUntil([&] { return BytesInFlight(m_controller.m_peer.Port()) == 0; }, 20000));
        ASSERT_TRUE(WaitLog("OnSetDevVolume Type: 1 Name: Virtual Speakers"));
    }

    bool WaitLog(const std::string& part) const
    {
        return ProtoTest::WaitUntil([&] { return m_sandbox.Logs().find(part) != std::string::npos; }, 20000);
    }

    // The engine's end within limitMs of start; prints how long it took.
    void ExpectEndWithin(Child& engine, Clock::time_point start, int limitMs, const char* what)
    {
        const std::optional<int> code = engine.Wait(limitMs);
        std::printf("%s: the engine ended %lld ms after it\n", what, Ms(Clock::now() - start));
        ASSERT_TRUE(code.has_value()) << what << ": still running after " << limitMs << " ms";
        EXPECT_EQ(*code, 0);
    }

    ProtoTest::LogCapture m_capture;
    ProgramSandbox m_sandbox;
    Controller m_controller;
};

TEST_F(EngineEndTest, TheParentsEndIsNotQueuedBehindRequests)
{
    ParentProcess parent;
    auto engine = StartConnected(parent.Pid(), "VX_DelayExit=1000\n");
    QueueBacklog();
    const auto killed = Clock::now();
    parent.Kill();
    ExpectEndWithin(*engine, killed, kEndLimitMs, "the parent's end under the backlog");
    EXPECT_NE(engine->Stdout().find("Break by 'Parent' event\n"), std::string::npos);
    const std::string logs = m_sandbox.Logs();
    EXPECT_NE(logs.find(" queued requests dropped ("), std::string::npos);
    EXPECT_EQ(m_sandbox.CountInLogs(" queued requests dropped ("), 1u);
    EXPECT_NE(logs.find("Exit!"), std::string::npos);
}

enum class Disconnect { Close, Command };

class EngineDisconnectTest : public EngineEndTest, public ::testing::WithParamInterface<Disconnect> {};

TEST_P(EngineDisconnectTest, IsNotQueuedBehindRequests)
{
    auto engine = StartConnected(::getpid(), "VX_DelayExit=300\n");
    QueueBacklog();
    Clock::time_point sent;
    if (GetParam() == Disconnect::Command) {
        // Known only as a chunk of its own: sent when the engine has read the rest.
        sent = Clock::now();
        m_controller.m_peer.Send("TcpTranspCmd Disc");
    } else {
        sent = Clock::now();
        m_controller.m_peer.Close();
    }
    ExpectEndWithin(*engine, sent, kEndLimitMs, "a disconnect under the backlog");
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(300));
    const std::string logs = m_sandbox.Logs();
    EXPECT_NE(logs.find("Exit requested - stop transport"), std::string::npos);
    EXPECT_EQ(m_sandbox.CountInLogs(" queued requests dropped ("), 1u);
    EXPECT_NE(logs.find("Exit!"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, EngineDisconnectTest, ::testing::Values(Disconnect::Close, Disconnect::Command),
                         [](const ::testing::TestParamInfo<Disconnect>& info) {
                             return std::string(info.param == Disconnect::Close ? "Close" : "Command");
                         });

class EngineSignalTest : public EngineEndTest, public ::testing::WithParamInterface<int> {};

// What a session sends at logout, and Ctrl+C: the orderly end, at once.
TEST_P(EngineSignalTest, EndsTheEngineInOrder)
{
    auto engine = StartConnected(::getpid(), "VX_DelayExit=60000\n");
    ASSERT_TRUE(engine->WaitStdout("callback 'empty', Items: Parent,Signal\n"));
    const auto sent = Clock::now();
    ASSERT_EQ(::kill(engine->Pid(), GetParam()), 0);
    ExpectEndWithin(*engine, sent, 10000, "a termination signal");
    EXPECT_NE(engine->Stdout().find("Break by 'Signal' event\n"), std::string::npos) << engine->Stdout();
    const std::string logs = m_sandbox.Logs();
    EXPECT_NE(logs.find("Exit!"), std::string::npos);
    EXPECT_EQ(logs.find("Exit requested - stop transport"), std::string::npos);
    // The controller hears the engine leave before the connection closes.
    bool disconnectCommand = false;
    for (int i = 0; i < 8 && !disconnectCommand; ++i) {
        const Utils::ByteArray header = m_controller.m_peer.Read(26, 5000);
        const std::string text(reinterpret_cast<const char*>(header.Data()), header.Size());
        if (text.rfind("TcpTranspCmd Disc", 0) == 0) {
            disconnectCommand = true;
        } else if (header.Size() == 26) {
            m_controller.m_peer.Read(VxProtocol::ParseHeader(header.Data()).dataSize, 5000);
        } else {
            break;
        }
    }
    EXPECT_TRUE(disconnectCommand);
}

INSTANTIATE_TEST_SUITE_P(Signals, EngineSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Term" : "Int");
                         });

// Started with SIGPIPE at its default action, its log lines to a standard output whose reader has
// gone: the writes fail, the engine goes on and its log file keeps every line.
TEST_F(EngineEndTest, AStandardOutputWithoutReaderDoesNotEndIt)
{
    constexpr int kRequests = 1000;
    const std::string handled = "OnSetDevVolume Type: 1 Name: Virtual Speakers";
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\nLogToCout=true\n");
    auto engine =
        m_sandbox.StartWithoutStdoutReader({"VMware", std::to_string(::getpid()), m_controller.m_peer.Address()});
    // Every wait ends early with the engine's end.
    if (ProtoTest::WaitUntil([&] { return !engine->Running() || m_controller.m_peer.Accept(100); }, 20000) &&
        engine->Running()) {
        m_controller.m_peer.Send(VolumeRequests(kRequests));
        ProtoTest::WaitUntil(
            [&] {
                // The whole log is read each time: now and then.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return !engine->Running() || m_sandbox.CountInLogs(handled) == std::size_t{kRequests};
            },
            60000);
    }
    ASSERT_TRUE(engine->Running()) << "ended with " << engine->Wait(0).value_or(-1) << " (128 + signal)";
    EXPECT_EQ(m_sandbox.CountInLogs(handled), std::size_t{kRequests});
    m_controller.m_peer.Close();
    ASSERT_EQ(engine->Wait(), 0);
    EXPECT_NE(m_sandbox.Logs().find("Exit!"), std::string::npos);
}

TEST_F(EngineEndTest, AParentIdOfNoProcessIsLoggedOnce)
{
    // A child that has ended and been reaped: its id names no process.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    auto engine = StartConnected(gone, "VX_DelayExit=0\n");
    ASSERT_TRUE(engine->WaitStdout("callback 'empty', Items: Signal\n"));
    m_controller.m_peer.Close();
    ASSERT_EQ(engine->Wait(), 0);
    const std::string warning = "[Warning] |Parent process " + std::to_string(gone) + " is not watched: ";
    EXPECT_EQ(m_sandbox.CountInLogs(warning), 1u) << m_sandbox.Logs();
}

}  // namespace
