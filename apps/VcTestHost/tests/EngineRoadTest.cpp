#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "RoadRunner.h"
#include "RtpPeers.h"

// The whole road with the built engine: the softphone's StreamStartData goes through the session
// and the plug-in to the engine, which sends the microphone (a 1000 Hz sine at -10 dBFS peak on the
// media library's virtual devices) as RTP to ffmpeg listening on UDP.
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kWaitMs = 30000;

std::string TestName()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(EngineRoad, StreamStartMakesTheEngineSendTheMicrophoneToAnFfmpegReceiver)
{
    RoadRunner::Setup setup;
    setup.m_realEngine = true;
    // The microphone's steady tone is what the test measures: the noise suppressor of the stream's
    // voice stages would take 15 dB of it, so it is off here.
    setup.m_config = "VX_DelayExit=0\nNoiseCancellation=0\n";
    setup.m_env = {"VX_AUDIO_BACKEND=virtual", "PJSUB_VIRT_CAPTURE=sine:1000:-10", "VX_VIRTUAL_AUDIO",
                   "PJSUB_VIRT_PLAYBACK"};
    RoadRunner road(TestName(), setup);

    const int port = 46000 + ::getpid() % 1000 * 2;
    const fs::path sdp = fs::path(road.Folder()) / "rx.sdp";
    const fs::path wav = fs::path(road.Folder()) / "rx.wav";
    std::ofstream(sdp) << VoxmereTest::AudioSdp(port, "0", {"rtpmap:0 PCMU/8000"});
    int received = -1;
    std::thread receiver([&] {
        received = VoxmereTest::RunCommand("timeout 40 ffmpeg -nostdin -loglevel error -protocol_whitelist file,udp,rtp -i " +
                                           sdp.string() + " -t 3 -y " + wav.string());
    });

    road.Cmd("connect");
    ASSERT_TRUE(road.WaitText("LaunchMediaExe: success", kWaitMs));
    ASSERT_TRUE(road.WaitText("incoming connected!", kWaitMs));
    // The engine introduces itself: its client information reaches the softphone first.
    std::size_t from = 0;
    const auto info = road.WaitEvent("reply", kWaitMs, &from);
    ASSERT_TRUE(info);
    EXPECT_NE(std::string::npos, FromHex((*info)["hex"]).find("osType"));

    road.Cmd("stream-start call1 " + std::to_string(port));
    receiver.join();
    ASSERT_EQ(0, received);
    const VoxmereTest::WavData rx = VoxmereTest::ReadWav(wav);
    ASSERT_EQ(8000, rx.m_rate);
    EXPECT_GE(rx.m_samples.size(), 8000u * 29 / 10);
    const double tone = VoxmereTest::ToneDbfs(rx.m_samples, rx.m_rate, 1000);
    std::printf("microphone tone at the ffmpeg receiver: %.1f dBFS peak (sent -10)\n", tone);
    EXPECT_NEAR(-10, tone, 1.5);
    EXPECT_TRUE(road.WaitText("AddStream 'call1'", kWaitMs));
}

// Listening TCP ports on 127.0.0.1, as any local process reads them from the kernel's table.
std::set<int> LoopbackListeners()
{
    std::set<int> ports;
    std::ifstream file("/proc/net/tcp");
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (fields >> slot >> local >> remote >> state && state == "0A" && local.rfind("0100007F:", 0) == 0)
            ports.insert(std::stoi(local.substr(9), nullptr, 16));
    }
    return ports;
}

// The engine process started from the road's folder, found by its program's path.
int EnginePid(const RoadRunner& road)
{
    const fs::path program = fs::path(road.Folder()) / "Voxmere";
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) == program)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// Connects to 127.0.0.1:port and resets the connection at once; whether it connected.
bool ConnectAndReset(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    ::close(fd);
    return connected;
}

// The time of day in milliseconds of the first log record, from line index from on, whose path and
// text match record (a regular expression), wherever it stands in its line: the engine writes to
// the same output as the plug-in, and a line may hold a piece of another.
std::optional<long long> RecordMs(const std::vector<std::string>& lines, std::size_t from, const std::string& record)
{
    const std::regex pattern(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d) \d\d/\d\d \[)" + record);
    for (std::size_t i = from; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_search(lines[i], m, pattern))
            return std::stoll(m[1]) * 3600000 + std::stoll(m[2]) * 60000 + std::stoll(m[3]) * 1000 + std::stoll(m[4]);
    }
    return std::nullopt;
}

// Milliseconds from a to b (negative when b comes first: the two processes log on their own),
// across midnight too; none when either is missing.
std::optional<long long> Span(std::optional<long long> a, std::optional<long long> b)
{
    constexpr long long kDay = 86400000;
    if (!a || !b)
        return std::nullopt;
    const long long span = (*b - *a + kDay) % kDay;
    return span > kDay / 2 ? span - kDay : span;
}

// A local process watches the kernel's table for the plug-in's new port while the engine restarts
// and floods it with connections that reset at once; the restarted engine is still taken, as soon
// as it has connected. The time from the engine's launch to its being taken is printed beside the
// same time without a flood (the goal, 2 s, is a figure of the build without sanitizers; the engine
// of the sanitizers' build needs about that to start on its own).
TEST(EngineRoad, RestartedEngineIsTakenThroughAConnectAndResetFlood)
{
    constexpr int kFlood = 2000;
    constexpr int kFlooders = 4;
    RoadRunner::Setup setup;
    setup.m_realEngine = true;
    setup.m_config = "VX_DelayExit=0\n";
    setup.m_env = {"VX_AUDIO_BACKEND=virtual", "VX_VIRTUAL_AUDIO", "PJSUB_VIRT_PLAYBACK"};
    RoadRunner road(TestName(), setup);
    road.Cmd("connect");
    ASSERT_TRUE(road.WaitText("incoming connected!", kWaitMs));
    const int first = EnginePid(road);
    ASSERT_GT(first, 0);
    const std::set<int> before = LoopbackListeners();
    const std::size_t killedAt = road.LineCount();
    ::kill(first, SIGKILL);

    // The plug-in listens anew just before it starts the engine again.
    int port = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (port < 0 && std::chrono::steady_clock::now() < end) {
        for (const int listener : LoopbackListeners())
            port = before.count(listener) == 0 ? listener : port;
    }
    ASSERT_GT(port, 0);
    std::atomic<int> resets{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < kFlooders; ++t) {
        flooders.emplace_back([&] {
            for (int i = 0; i < kFlood / kFlooders; ++i)
                resets += ConnectAndReset(port) ? 1 : 0;
        });
    }
    const bool taken = road.WaitCount("incoming connected!", 2, kWaitMs);
    const int resetsBefore = resets;
    for (std::thread& flooder : flooders)
        flooder.join();
    ASSERT_TRUE(taken) << "the restarted engine was never taken";
    EXPECT_EQ(kFlood, resets.load());

    const std::vector<std::string> lines = road.Matching("");
    const std::string launched = R"(R\.Bridge_to_prc\.Exec_prcLouncher-\d+ *\] \[Info +\] LaunchMediaExe: launching)";
    const std::string takenRecord = R"(R\.Bridge_to_prc\.VxcSrvTcpTransp *\] \[Info +\] incoming connected!)";
    // The engine's socket has connected; the next record, should a piece of output have hidden it.
    std::optional<long long> connected =
        RecordMs(lines, killedAt, R"(R\.Voxmere\.Client\.VxcTcpTransp *\] \[Info +\] connected)");
    if (!connected)
        connected = RecordMs(lines, killedAt, R"(R\.Voxmere\.Client *\] \[Info +\] transp state changed: Connected)");
    const std::optional<long long> alone = Span(RecordMs(lines, 0, launched), RecordMs(lines, 0, takenRecord));
    const std::optional<long long> flooded =
        Span(RecordMs(lines, killedAt, launched), RecordMs(lines, killedAt, takenRecord));
    const std::optional<long long> wait = Span(connected, RecordMs(lines, killedAt, takenRecord));
    ASSERT_TRUE(alone && flooded && wait);
    std::printf("engine taken %lld ms after its launch without a flood; the restarted one %lld ms after its launch "
                "(goal <= 2000) and %lld ms after it connected, through %d connect-and-resets (%d of them before)\n",
                *alone, *flooded, *wait, resets.load(), resetsBefore);
    EXPECT_LE(*wait, 1000);
}

}  // namespace
