#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "RoadRunner.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kStartMs = 20000;
// A session restart waits for the peer's answer or the 8000 ms response time-out.
constexpr int kSessionMs = 30000;

std::string TestName()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

bool IsState(const json& j, const std::string& state)
{
    return j.value("event", "") == "session" && j.value("state", "") == state;
}

// A StreamStartData from the softphone comes back from the echoing engine byte for byte.
void ExpectControlFlows(RoadRunner& road, const std::string& name)
{
    std::size_t from = road.LineCount();
    road.Cmd("stream-start " + name);
    const auto sent = road.WaitEvent("sent", kStartMs, &from);
    ASSERT_TRUE(sent);
    const auto reply = road.WaitEvent("reply", kStartMs, &from);
    ASSERT_TRUE(reply) << "no reply for " << name;
    EXPECT_EQ((*sent)["hex"], (*reply)["hex"]);
}

// The engine that the plug-in starts next, after from.
std::optional<json> NextEngine(RoadRunner& road, std::size_t& from, int timeoutMs = kSessionMs)
{
    return road.WaitEvent("engine", timeoutMs, &from);
}

TEST(Road, StreamStartReachesTheEngineAndTheReplyComesBackByteForByte)
{
    RoadRunner road(TestName(), {});
    ASSERT_TRUE(road.WaitEvent("entry", kStartMs));
    road.Cmd("connect");
    std::size_t from = 0;
    const auto engine = NextEngine(road, from);
    ASSERT_TRUE(engine);
    const json args = (*engine)["args"];
    EXPECT_EQ("VMware", args[0]);
    EXPECT_EQ(std::to_string(road.HostPid()), args[1]);
    EXPECT_EQ(0u, args[2].get<std::string>().rfind("127.0.0.1:", 0));
    ASSERT_TRUE(road.WaitEvent([](const json& j) { return IsState(j, "Connected"); }, kStartMs));
    ASSERT_TRUE(road.WaitText("incoming connected!", kStartMs));
    std::size_t sentAt = road.LineCount();
    road.Cmd("stream-start call1");
    const auto sent = road.WaitEvent("sent", kStartMs, &sentAt);
    const auto reply = road.WaitEvent("reply", kStartMs, &sentAt);
    ASSERT_TRUE(sent && reply);
    EXPECT_EQ((*sent)["hex"], (*reply)["hex"]);
    // The engine received exactly the softphone's packet: the same name and SDP texts.
    std::ifstream file(road.Folder() + "/engine-" + std::to_string((*engine)["pid"].get<int>()) + ".bin",
                       std::ios::binary);
    const std::string received((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string hex;
    char digits[3];
    for (unsigned char c : received) {
        std::snprintf(digits, sizeof(digits), "%02x", c);
        hex += digits;
    }
    EXPECT_EQ((*sent)["hex"].get<std::string>(), hex);
    EXPECT_NE(std::string::npos, received.find("call1"));
    EXPECT_NE(std::string::npos, received.find("m=audio 4002 RTP/AVP 0"));
}

// Processes other than the started engine try its port first: another user's and one of the
// plug-in's own user. Both are refused; the engine connects after them and control flows.
TEST(Road, OnlyTheStartedEngineTakesTheEnginesPlace)
{
    RoadRunner::Setup setup;
    setup.m_env = {"VX_STANDIN_INTRUDERS=1"};
    RoadRunner road(TestName(), setup);
    road.Cmd("connect");
    std::size_t from = 0;
    const auto engine = NextEngine(road, from);
    ASSERT_TRUE(engine);
    auto intruder = [](unsigned uid) {
        return [uid](const json& j) { return j.value("event", "") == "intruder" && j.value("uid", -1) == static_cast<int>(uid); };
    };
    const auto other = road.WaitEvent(intruder(65534), kStartMs);
    const auto same = road.WaitEvent(intruder(::geteuid()), kStartMs);
    ASSERT_TRUE(other && same);
    EXPECT_TRUE((*other)["closed"].get<bool>());
    EXPECT_TRUE((*same)["closed"].get<bool>());
    EXPECT_TRUE(road.WaitText("Connection of user id 65534 refused", kStartMs));
    EXPECT_TRUE(road.WaitText("Connection of user id " + std::to_string(::geteuid()) +
                                  " refused: not made by the engine's process " +
                                  std::to_string((*engine)["pid"].get<int>()),
                              kStartMs));
    ASSERT_TRUE(road.WaitText("incoming connected!", kStartMs));
    ExpectControlFlows(road, "afterIntruders");
    EXPECT_EQ(1u, road.Count("incoming connected!"));
}

TEST(Road, ThreeEngineLossesRestartTheEngineTheFourthWaitsForTheChannel)
{
    RoadRunner road(TestName(), {});
    road.Cmd("connect");
    std::size_t from = 0;
    auto engine = NextEngine(road, from);
    ASSERT_TRUE(engine);
    std::vector<std::string> ports{(*engine)["args"][2]};
    for (int kill = 1; kill <= 3; ++kill) {
        ASSERT_TRUE(road.WaitCount("incoming connected!", kill, kStartMs));
        ::kill((*engine)["pid"].get<int>(), SIGKILL);
        engine = NextEngine(road, from);
        ASSERT_TRUE(engine) << "no restart after kill " << kill;
        ports.push_back((*engine)["args"][2]);
        EXPECT_NE(ports[ports.size() - 2], ports.back());
    }
    EXPECT_EQ(3u, road.Count("On Disc from client (Voxmre) side. Restart: true"));
    ASSERT_TRUE(road.WaitCount("incoming connected!", 4, kStartMs));
    ExpectControlFlows(road, "afterRestarts");
    ::kill((*engine)["pid"].get<int>(), SIGKILL);
    ASSERT_TRUE(road.WaitText("On Disc from client (Voxmre) side. Restart: false", kStartMs));
    EXPECT_FALSE(NextEngine(road, from, 5000)) << "a fourth restart";
    // The channel's return starts the engine again.
    road.Cmd("cut");
    road.Cmd("connect");
    EXPECT_TRUE(NextEngine(road, from));
}

long long Ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// What one run of the restart limit's return saw.
struct RestoreRun {
    std::size_t m_lossesBefore = 0;  // losses in the log before the return
    long long m_restartMs = 0;       // the longest time from a loss until the next engine was connected
};

// The restart limit's return with its period shortened from five minutes by the debug-mode knob:
// three losses, the third half a period after the first, so that a return timed from the last loss
// would come half a period late. When the restarts take longer than the period, the limit returns
// before the third loss and the run shows only that it did not return early.
void RunRestoreLimit(int periodMs, RestoreRun& run)
{
    const std::string restored = "Restore restart limit by timeout";
    const std::string restart = "On Disc from client (Voxmre) side. Restart: true";
    RoadRunner::Setup setup;
    setup.m_files = {{"debug.mode", ""}};
    setup.m_env = {"VX_RESTORE_LIMIT_MS=" + std::to_string(periodMs)};
    RoadRunner road(TestName(), setup);
    // Loading the plug-in takes many seconds under the sanitizers on a busy machine, and times nothing here.
    ASSERT_TRUE(road.WaitEvent("entry", 3 * kStartMs));
    road.Cmd("connect");
    std::size_t from = 0;
    auto engine = NextEngine(road, from);
    ASSERT_TRUE(engine);
    ASSERT_TRUE(road.WaitCount("incoming connected!", 1, kStartMs));
    const auto firstLoss = Clock::now();
    auto lastLoss = firstLoss;
    for (int kill = 1; kill <= 3; ++kill) {
        if (kill == 3)
            std::this_thread::sleep_until(firstLoss + std::chrono::milliseconds(periodMs / 2));
        if (road.Count(restored) > 0)
            break;
        lastLoss = Clock::now();
        ::kill((*engine)["pid"].get<int>(), SIGKILL);
        engine = NextEngine(road, from);
        ASSERT_TRUE(engine) << "no restart after loss " << kill;
        ASSERT_TRUE(road.WaitCount("incoming connected!", kill + 1, kStartMs));
        run.m_restartMs = std::max(run.m_restartMs, Ms(Clock::now() - lastLoss));
    }
    const std::optional<std::size_t> line = road.WaitLine(restored, periodMs + kSessionMs);
    ASSERT_TRUE(line) << "the limit never returned";
    const long long afterFirst = Ms(road.ReadAt(*line) - firstLoss);
    const long long afterLast = Ms(road.ReadAt(*line) - lastLoss);
    std::printf("restart limit returned %lld ms after the first loss and %lld ms after the last (period %d ms, "
                "restart %lld ms)\n",
                afterFirst, afterLast, periodMs, run.m_restartMs);
    EXPECT_GE(afterFirst, periodMs);
    run.m_lossesBefore = road.Count(restart, *line);
    if (run.m_lossesBefore < 3)
        return;
    EXPECT_EQ(1u, road.Count(restored + ": 0->3"));
    EXPECT_LT(afterLast, periodMs) << "the limit returned a period after the last loss, not the first";
    // The limit is back: a fourth loss restarts the engine.
    ::kill((*engine)["pid"].get<int>(), SIGKILL);
    EXPECT_TRUE(NextEngine(road, from)) << "the fourth loss after the return restarts the engine";
    EXPECT_EQ(4u, road.Count(restart));
    EXPECT_EQ(1u, road.Count(restored));
}

TEST(Road, RestartLimitReturnsItsPeriodAfterTheFirstLoss)
{
    // A period that holds two restarts in its first half on an idle machine; where they did not fit,
    // one whose first half holds two of the slowest restart seen.
    int periodMs = 4000;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        RestoreRun run;
        RunRestoreLimit(periodMs, run);
        if (HasFailure() || run.m_lossesBefore == 3)
            return;
        periodMs = static_cast<int>(std::max<long long>(2 * periodMs, 4 * run.m_restartMs));
    }
    FAIL() << "three losses never fitted into the period";
}

TEST(Road, ChannelCutStopsTheEngineAndItsReturnStartsANewOne)
{
    RoadRunner road(TestName(), {});
    road.Cmd("connect");
    std::size_t from = 0;
    const auto first = NextEngine(road, from);
    ASSERT_TRUE(first);
    ASSERT_TRUE(road.WaitText("incoming connected!", kStartMs));
    road.Cmd("cut");
    std::size_t exitFrom = 0;
    EXPECT_TRUE(road.WaitEvent("engine-exit", kStartMs, &exitFrom));
    std::size_t stateFrom = road.LineCount();
    road.Cmd("connect");
    const auto second = NextEngine(road, from);
    ASSERT_TRUE(second);
    EXPECT_NE((*first)["pid"], (*second)["pid"]);
    ASSERT_TRUE(road.WaitEvent([](const json& j) { return IsState(j, "Connected"); }, kSessionMs, &stateFrom));
    ASSERT_TRUE(road.WaitCount("incoming connected!", 2, kStartMs));
    ExpectControlFlows(road, "afterCut");
}

TEST(Road, LossAndCorruptionRestartTheSessionAndControlFlowsAgain)
{
    RoadRunner road(TestName(), {});
    road.Cmd("connect");
    std::size_t from = 0;
    ASSERT_TRUE(NextEngine(road, from));
    ASSERT_TRUE(road.WaitText("incoming connected!", kStartMs));
    road.Cmd("loss 0.1");
    road.Cmd("corrupt 0.1");
    for (int i = 0; i < 30; ++i)
        road.Cmd("stream-start lossy" + std::to_string(i));
    // A damaged or lost packet ends the session; the engine goes with it and comes back with the next one.
    EXPECT_TRUE(road.WaitText("ShutdownRemoteModule", kSessionMs));
    road.Cmd("loss 0");
    road.Cmd("corrupt 0");
    ASSERT_TRUE(NextEngine(road, from, 2 * kSessionMs));
    ASSERT_TRUE(road.WaitCount("incoming connected!", 2, kStartMs));
    ExpectControlFlows(road, "afterLoss");
}

TEST(Road, LostConnectAnswerDelaysTheSessionByTheResponseTimeout)
{
    RoadRunner road(TestName(), {});
    road.Cmd("drop-down 1");
    const auto start = Clock::now();
    road.Cmd("connect");
    // The plug-in's session is up when it starts the engine.
    ASSERT_TRUE(road.WaitEvent("engine", 2 * kSessionMs));
    const long long ms = Ms(Clock::now() - start);
    std::printf("session with one lost answer to the connect: %lld ms (response time-out 8000 ms)\n", ms);
    EXPECT_GE(ms, 7500);
    // The server still holds the first session until its watchdog gives up on it.
    EXPECT_LT(ms, 2 * kSessionMs);
}

TEST(Road, BadChannelInputIsDroppedAndTheRoadGoesOn)
{
    RoadRunner road(TestName(), {});
    road.Cmd("connect");
    ASSERT_TRUE(road.WaitText("incoming connected!", kSessionMs));
    road.Cmd("garbage 700");
    road.Cmd("raw 1700 3 00ff");         // total above 1600
    road.Cmd("raw 4 2 01020304");        // a last chunk without a first one
    road.Cmd("raw 4 1 0102");            // a first chunk ...
    road.Cmd("raw 4 2 010203");          // ... overrun by the next
    road.Cmd("raw 4 3 -");               // a chunk without data
    road.Cmd("raw 4 3 01020304 7");      // a stale handle
    EXPECT_TRUE(road.WaitText("Host broke the channel contract", kStartMs));
    ExpectControlFlows(road, "afterGarbage");
}

TEST(Road, MissingEngineEndsTheBridgeAndTheHostLivesOn)
{
    RoadRunner::Setup setup;
    setup.m_withEngine = false;
    RoadRunner road(TestName(), setup);
    road.Cmd("connect");
    EXPECT_TRUE(road.WaitText("LaunchMediaExe: cannot find MediaExe file by path '" + road.Folder() + "/Voxmere'",
                              kSessionMs));
    road.Cmd("terminate");
    EXPECT_TRUE(road.WaitEvent("terminated", kStartMs));
}

TEST(Road, EngineThatCannotRunEndsTheBridgeWithTheCause)
{
    RoadRunner::Setup setup;
    setup.m_withEngine = false;
    setup.m_files = {{"Voxmere", "not a program"}};  // no execute permission
    RoadRunner road(TestName(), setup);
    road.Cmd("connect");
    EXPECT_TRUE(road.WaitText("LaunchMediaExe: cannot launch MediaExe", kSessionMs));
    EXPECT_TRUE(road.WaitText("LaunchMediaExe: program '" + road.Folder() + "/Voxmere': Access denied.", kStartMs));
    road.Cmd("terminate");
    EXPECT_TRUE(road.WaitEvent("terminated", kStartMs));
}

TEST(Road, UndefinedEntryPointStartsNothing)
{
    RoadRunner::Setup setup;
    setup.m_config = "VMwareClientEntryPoint=Undefined\n";
    RoadRunner road(TestName(), setup);
    EXPECT_TRUE(road.WaitText("Unimplemented!", kStartMs));
    road.Cmd("connect");
    EXPECT_FALSE(road.WaitEvent("engine", 3000));
    EXPECT_EQ(0u, road.Count("StartClient"));
}

TEST(Road, CrashTestTimerArmsWithTheBridgeFromTheConfiguration)
{
    RoadRunner::Setup setup;
    setup.m_config = "DoCrashJSON={\"time_ms\": 600000, \"crash_type\": \"Assert\"}\n";
    RoadRunner road(TestName(), setup);
    EXPECT_TRUE(road.WaitText("DoCrashJSON setup. Going to crash in time", kStartMs));
    road.Cmd("terminate");
    EXPECT_TRUE(road.WaitEvent("terminated", kStartMs));
}

// The plug-in's own crash handler: a fault in the host process leaves its report and minidump.
TEST(Road, CrashInsideTheHostLeavesThePlugInsReportAndDump)
{
    RoadRunner::Setup setup;
    setup.m_config = "VdiCrashHookEnabled=true\nDoCrashJSON={\"time_ms\": 300, \"crash_type\": \"AV\"}\n";
    RoadRunner road(TestName(), setup);
    const std::optional<int> ended = road.WaitHostExit(60000);
    ASSERT_TRUE(ended.has_value());
    const int status = *ended;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    std::vector<std::filesystem::path> reports;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(road.Folder()))
        if (entry.path().extension() == ".crash")
            reports.push_back(entry.path());
    ASSERT_EQ(1u, reports.size());
    std::ifstream file(reports[0], std::ios::binary);
    const std::string report((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, report.find("[cr-section-text-brief]\r\nUnhandled system exception\r\n")) << report;
    EXPECT_NE(std::string::npos, report.find("[cr-section-attach-log]\r\n")) << report;
    EXPECT_NE(std::string::npos, report.find("[cr-section-attach-dump]\r\n")) << report;
    std::filesystem::path dump = reports[0];
    dump.replace_extension(".dmp");
    std::ifstream dumpFile(dump, std::ios::binary);
    char magic[4] = {};
    dumpFile.read(magic, sizeof(magic));
    EXPECT_EQ("MDMP", std::string(magic, sizeof(magic)));
    // Without debug mode the plug-in keeps no record of the end.
    EXPECT_FALSE(std::filesystem::exists(road.Folder() + "/module_last_abnormal_exit.txt"));
}

// In debug mode a fatal end leaves its description, after the time, in place of the
// record's old content.
TEST(Road, FatalEndInDebugModeRewritesTheAbnormalExitRecord)
{
    RoadRunner::Setup setup;
    setup.m_config = "DoCrashJSON={\"time_ms\": 300, \"crash_type\": \"Assert\"}\n";
    setup.m_files = {{"debug.mode", ""}, {"module_last_abnormal_exit.txt", "an end of an earlier run\r\n"}};
    RoadRunner road(TestName(), setup);
    const std::optional<int> ended = road.WaitHostExit(60000);
    ASSERT_TRUE(ended.has_value());
    const int status = *ended;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(70, WEXITSTATUS(status));
    std::ifstream file(road.Folder() + "/module_last_abnormal_exit.txt", std::ios::binary);
    const std::string record((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_search(record, std::regex("^[0-9]{1,2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: ")))
        << record;
    // The assertion's text, in UTF-8.
    EXPECT_NE(std::string::npos,
              record.find("\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9 Winter is coming..."))
        << record;
    EXPECT_EQ(std::string::npos, record.find("earlier run")) << record;
    ASSERT_GE(record.size(), 2u);
    EXPECT_EQ("\r\n", record.substr(record.size() - 2));
}

TEST(Road, NullEntryPointsReturnFalse)
{
    RoadRunner::Setup setup;
    setup.m_nullEntryPoints = true;
    RoadRunner road(TestName(), setup);
    const auto entry = road.WaitEvent("entry", kStartMs);
    ASSERT_TRUE(entry);
    EXPECT_EQ(0, (*entry)["result"]);
    // Nothing is configured, so the line goes to the start-up log file only.
    EXPECT_TRUE(road.WaitFileText("AppInitializing failed with pEntryPoints == 0", kStartMs));
}

TEST(Road, EchoTestSendsCountersBackIntact)
{
    RoadRunner::Setup setup;
    setup.m_mode = "echo";
    setup.m_config = "VMwareClientEntryPoint=VMwareEchoTest\n";
    RoadRunner road(TestName(), setup);
    EXPECT_TRUE(road.WaitText("Entry: VMwareEchoTest", kStartMs));
    road.Cmd("connect");
    ASSERT_TRUE(road.WaitEvent("channel", kStartMs));
    for (int i = 0; i < 25; ++i)
        road.Cmd("echo " + std::to_string(i * 400) + " 400");
    std::size_t from = 0;
    for (int i = 0; i < 25; ++i) {
        const auto raw = road.WaitEvent("raw", kStartMs, &from);
        ASSERT_TRUE(raw) << i;
        EXPECT_EQ(1600, (*raw)["size"]);
    }
    EXPECT_TRUE(road.WaitText("Packet received, percent: 100", kStartMs));
    EXPECT_EQ(0u, road.Count("Test failed"));
}

TEST(Road, TerminationEndsTheBridgeWithoutACrash)
{
    RoadRunner road(TestName(), {});
    road.Cmd("connect");
    ASSERT_TRUE(road.WaitText("incoming connected!", kSessionMs));
    road.Cmd("terminate");
    EXPECT_TRUE(road.WaitEvent("terminated", kStartMs));
    EXPECT_TRUE(road.WaitEvent("engine-exit", kStartMs));
}

// The plug-in starts the engine where close_range fails too: ctest runs this test again under a
// filter that refuses the call with ENOSYS, EINVAL and EPERM, each in a folder named after it.
TEST(Road, EngineStartsWithOrWithoutCloseRange)
{
    const bool refused = ::syscall(SYS_close_range, ~0U, ~0U, 0) != 0;
    RoadRunner road(TestName() + (refused ? std::string("-") + strerrorname_np(errno) : ""), {});
    road.Cmd("connect");
    const bool connected = road.WaitText("incoming connected!", kSessionMs);
    std::string launch;
    for (const std::string& line : road.Matching("LaunchMediaExe"))
        launch += line + "\n";
    ASSERT_TRUE(connected) << launch;
    road.Cmd("terminate");
    EXPECT_TRUE(road.WaitEvent("terminated", kStartMs));
    EXPECT_TRUE(road.WaitEvent("engine-exit", kStartMs));
}

}  // namespace

// The host finds the entry by name; the runtime shims are found by name as in the program; nothing
// else of the plug-in's own copies of its libraries is visible to the host.
TEST(PluginExports, OnlyTheEntryAndTheRuntimeShims)
{
    const std::string command = std::string("nm -D --defined-only '") + VX_BIN_DIR + "/libCorvane.so'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> functions;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe)) {
        char type = 0;
        char name[1000];
        if (std::sscanf(line, "%*s %c %999s", &type, name) == 2 && type == 'T')
            functions.emplace_back(name);
    }
    ASSERT_EQ(::pclose(pipe), 0);
    std::sort(functions.begin(), functions.end());
    EXPECT_EQ(functions, (std::vector<std::string>{"VirtualChannelEntry", "_RoInitialize_4",
                                                    "_RoRegisterActivationFactories_16",
                                                    "_RoRevokeActivationFactories_4", "_RoUninitialize_0"}));
}
