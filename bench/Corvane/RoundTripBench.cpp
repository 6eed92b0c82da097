// Control round trips from the desktop's softphone through the plug-in (channel, session, bridge,
// TCP) to an echoing engine stand-in, beside a direct TCP round trip to the same stand-in, in blocks
// that take turns so both see the same machine. Goal: the plug-in adds under 0.2 ms at p99. Needs the
// built libCorvane.so and VoxmereStandIn in VX_BIN_DIR.
// Both are timed where the sender sends and reads: the softphone's round trip on its own thread,
// from its send to its reply, as the direct one from its write to its read. The plug-in's own share
// is timed by the host: from handing the message to the plug-in to the plug-in's write of the reply.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "HostChannel.h"
#include "NyLogV2/LogRoot.h"
#include "Peer.h"
#include "Utils/DelayInit.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 64;

constexpr int kBlockTurns = 100;

double Quantile(std::vector<double> us, double q)
{
    if (us.empty())
        return 0;
    std::sort(us.begin(), us.end());
    return us[std::min(us.size() - 1, static_cast<std::size_t>(static_cast<double>(us.size()) * q))];
}

void Percentiles(benchmark::State& state, const std::string& name, const std::vector<double>& us)
{
    state.counters[name + "_p50_us"] = Quantile(us, 0.5);
    state.counters[name + "_p99_us"] = Quantile(us, 0.99);
    state.counters[name + "_p999_us"] = Quantile(us, 0.999);
}

std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Turn {
    Clock::duration m_peer;    // softphone's send to its reply
    Clock::duration m_plugIn;  // host's hand-over to the plug-in to the plug-in's write of the reply
};

// The plug-in in this process with the host and the softphone, once for the program.
class Road {
public:
    Road() : m_host(1)
    {
        m_folder = fs::temp_directory_path() / ("corvane-bench-" + std::to_string(::getpid()));
        // A run that ended earlier under the same process id left its folder (runs end without
        // clean-up, as a host does).
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // VX_BENCH_PLUGIN names another build of the plug-in, to set two builds side by side.
        const char* plugIn = std::getenv("VX_BENCH_PLUGIN");
        fs::copy_file(plugIn != nullptr ? fs::path(plugIn) : fs::path(VX_BIN_DIR) / "libCorvane.so",
                      m_folder / "libCorvane.so");
        fs::copy_file(fs::path(VX_BIN_DIR) / "VoxmereStandIn", m_folder / "Voxmere");
        std::ofstream(m_folder / "config.ini") << "VdiCrashHookEnabled=false\n";
        ::setenv("TMPDIR", m_folder.c_str(), 1);
        Utils::DelayInitHost::Instance().DoInit();
        NyLogV2::LogRoot::Instance().ChangeDirections([](NyLogV2::LogDirections& dirs) { dirs.Items().clear(); });
        void* module = ::dlopen((m_folder / "libCorvane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry = reinterpret_cast<VxChEntryFn>(::dlsym(module, VX_CHANNEL_ENTRY_SYMBOL));
        iCore::ThreadRunnerFuncProfile profile;
        profile.name = "DesktopPeer";
        m_runner = std::make_unique<iCore::ThreadRunnerFunc>(profile, [this](iCore::MsgThread& thread) {
            m_context.reset(new Utils::ThreadContext(thread.CreateContext()));
            m_log = std::make_unique<NyLogV2::Log>(NyLogV2::LogRoot::RootLog(), "Desktop");
            m_phone = std::make_unique<VcTestHost::Softphone>(m_host, *m_log);
            m_phone->m_onReply = [this](const Utils::ByteArray& data) {
                const auto now = Clock::now();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received += data.Size();
                if (m_received >= kBlock)
                    m_replied = now;
                m_cv.notify_all();
            };
        });
        // The first message handed over after the send, the last write before the reply.
        m_host.SetTaps(
            [this] {
                std::int64_t none = 0;
                m_deliveredAt.compare_exchange_strong(none, Now());
            },
            [this] { m_writtenAt.store(Now()); });
        m_host.Start(entry, false);
        m_host.Connect();
        // The engine is up once a block comes back.
        for (int i = 0; i < 300 && !RoundTrip(std::chrono::milliseconds(100)); ++i) {
        }
    }

    // The round trip's times, or nothing when no reply came in time.
    std::optional<Turn> RoundTrip(std::chrono::milliseconds timeout)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received = 0;
        }
        m_deliveredAt.store(0);
        m_context->RunAsync(
            [this] {
                const VcTestHost::Bytes block(kBlock, 0x5A);
                m_sent = Clock::now();
                m_phone->Send(block);
            },
            0);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [&] { return m_received >= kBlock; }))
            return std::nullopt;
        return Turn{m_replied - m_sent, std::chrono::nanoseconds(m_writtenAt.load() - m_deliveredAt.load())};
    }

    // At the end of the run: the loaded plug-in and the running stand-in keep their unlinked files.
    void RemoveFolder()
    {
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

private:
    fs::path m_folder;
    VcTestHost::HostChannel m_host;
    std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
    std::unique_ptr<Utils::ThreadContext> m_context;
    std::unique_ptr<NyLogV2::Log> m_log;
    std::unique_ptr<VcTestHost::Softphone> m_phone;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::size_t m_received = 0;
    Clock::time_point m_sent;     // softphone's thread
    Clock::time_point m_replied;  // under m_mutex
    std::atomic<std::int64_t> m_deliveredAt{0};
    std::atomic<std::int64_t> m_writtenAt{0};
};

// The stand-in started directly on a listener of this process, one connection for the program.
class Direct {
public:
    Direct()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        ::listen(listener, 1);
        socklen_t len = sizeof(sa);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
        const std::string program = (fs::path(VX_BIN_DIR) / "VoxmereStandIn").string();
        const std::string address = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
        std::vector<std::string> args{program, "VMware", std::to_string(::getpid()), address};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        m_fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
    }

    ~Direct()
    {
        ::close(m_fd);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    std::optional<Clock::duration> RoundTrip()
    {
        const std::vector<char> block(kBlock, 0x5A);
        const auto start = Clock::now();
        if (::write(m_fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            return std::nullopt;
        std::size_t got = 0;
        char buffer[kBlock];
        while (got < kBlock) {
            const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
            if (n <= 0)
                return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        return Clock::now() - start;
    }

private:
    pid_t m_pid = 0;
    int m_fd = -1;
};

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// CPU time of every thread of this process: the plug-in's, the host's, the softphone's, the bench's.
double ProcessCpuUs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Never destroyed: the plug-in's threads run until the process ends, as in a host.
Road* g_road = nullptr;

// Blocks of round trips through the plug-in and direct take turns; each iteration is one round trip.
void BM_ThroughCorvaneBesideDirectTcp(benchmark::State& state)
{
    if (g_road == nullptr)
        g_road = new Road;
    Road* const road = g_road;
    Direct direct;
    std::vector<double> peer;
    std::vector<double> plugIn;
    std::vector<double> tcp;
    std::int64_t i = 0;
    const double cpuStart = ProcessCpuUs();
    for (auto _ : state) {
        if ((i++ / kBlockTurns) % 2 == 0) {
            const auto turn = road->RoundTrip(std::chrono::milliseconds(5000));
            if (!turn) {
                state.SkipWithError("no reply through the plug-in");
                break;
            }
            peer.push_back(Us(turn->m_peer));
            plugIn.push_back(Us(turn->m_plugIn));
        } else {
            const auto took = direct.RoundTrip();
            if (!took) {
                state.SkipWithError("no direct reply");
                break;
            }
            tcp.push_back(Us(*took));
        }
    }
    // What a latency lever costs: the process's CPU time per round trip through the plug-in (the
    // direct ones add a few µs each), and per second of an idle plug-in once its last work is well
    // past.
    const double cpuUs = ProcessCpuUs() - cpuStart;
    state.counters["cpu_us_per_trip"] = peer.empty() ? 0 : cpuUs / static_cast<double>(peer.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double idleStart = ProcessCpuUs();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["idle_cpu_us_per_s"] = ProcessCpuUs() - idleStart;
    Percentiles(state, "corvane", peer);
    Percentiles(state, "in_plugin", plugIn);
    Percentiles(state, "direct", tcp);
    state.counters["added_p99_us"] = Quantile(peer, 0.99) - Quantile(tcp, 0.99);
    state.counters["plugin_added_p99_us"] = Quantile(plugIn, 0.99) - Quantile(tcp, 0.99);
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1)
        state.counters["load1"] = load[0];
}
BENCHMARK(BM_ThroughCorvaneBesideDirectTcp)->Iterations(4000)->UseRealTime();

}  // namespace

// The plug-in stays loaded with its threads running, as in a host; the process ends without
// running its static destructors, and leaves no copy of the plug-in behind.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_road != nullptr)
        g_road->RemoveFolder();
    std::fflush(stdout);
    std::_Exit(0);
}
