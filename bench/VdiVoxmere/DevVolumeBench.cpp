// Goal: a device volume request ("DevVolume") costs the engine program about as much with 200 000
// requests pending as with 1 000 (within 2x), and the program's resident memory comes back to its
// level once every reply is out. The controller here sends the whole batch at once and reads every
// reply as it comes; each request is answered by the speaker's volume report 100 ms after it was
// handled, so the time to the last reply less those 100 ms, per request, is what one costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/BenchSupport.h"
#include "EngineListener.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "VoxmereControl/CommandLists.h"
#include "VoxmereControl/DevVolume.h"
#include "VxProtocol/PackHeader.h"
#include "VxProtocol/VxProto.h"

extern char** environ;

namespace {

constexpr double kReportDelaySec = 0.1;
constexpr int kHeaderSize = 26;

// The bytes of one request as the controller sends it.
std::string RequestBytes()
{
    using Proto = VxProtocol::VxProto<1, VoxmereControl::RequestList, VoxmereControl::RespList>;
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "DevVolumeBench");
    std::string bytes;
    Proto proto(
        /*responder=*/false, log,
        [&](const Utils::ByteArray& b) { bytes.append(reinterpret_cast<const char*>(b.Data()), b.Size()); },
        [](const std::shared_ptr<const VxProtocol::Packet>&) { return true; });
    VoxmereControl::DevVolume request;
    request.m_deviceType = 1;
    request.m_deviceName = L"Virtual Speakers";
    request.m_deviceVolume = 0.5f;
    proto.Send(VxProtocol::ContextId(0), VxProtocol::ContextId(0), request);
    return bytes;
}

// The engine program in a folder of its own (its logs go there), connected to a socket of the
// benchmark on the virtual devices.
class Engine {
public:
    Engine() : m_dir(std::filesystem::temp_directory_path() / ("dev-volume-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_dir);
        const std::filesystem::path program = m_dir / "Voxmere";
        std::filesystem::create_symlink(VX_VOXMERE_PATH, program);
        std::ofstream(m_dir / "config.ini") << "VX_DelayExit=0\n";

        const BenchSupport::EngineListener listener;
        const std::string& address = listener.Address();
        const std::string ppid = std::to_string(::getpid());
        const std::string home = m_dir.string();

        std::vector<std::string> env = {"HOME=" + home, "TMPDIR=" + home, "XDG_DATA_HOME=" + home,
                                        "VX_AUDIO_BACKEND=virtual"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string item = *e;
            if (item.rfind("HOME=", 0) != 0 && item.rfind("TMPDIR=", 0) != 0 && item.rfind("XDG_DATA_HOME=", 0) != 0 &&
                item.rfind("VX_AUDIO_BACKEND=", 0) != 0 && item.rfind("VX_VIRTUAL_AUDIO", 0) != 0)
                env.push_back(item);
        }
        std::vector<char*> envp;
        for (std::string& item : env)
            envp.push_back(item.data());
        envp.push_back(nullptr);
        const std::string path = program.string();
        std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>("VMware"),
                                   const_cast<char*>(ppid.c_str()), const_cast<char*>(address.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);

        pollfd p{listener.Fd(), POLLIN, 0};
        if (::poll(&p, 1, 20000) == 1)
            m_conn = ::accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        // Client information, device lists and the speaker's volume.
        m_ok = m_conn >= 0 && ReadPackets(3);
    }

    ~Engine()
    {
        if (m_conn >= 0)
            ::close(m_conn);
        // The closed connection ends the program; one that hangs is killed.
        for (int k = 0; k < 200 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    bool Ok() const { return m_ok; }

    // Sends count requests at once and reads their replies; false when they did not all come.
    bool Exchange(const std::string& request, std::int64_t count)
    {
        std::string batch;
        batch.reserve(request.size() * static_cast<std::size_t>(count));
        for (std::int64_t k = 0; k < count; ++k)
            batch += request;
        std::thread writer([&] {
            std::size_t sent = 0;
            while (sent < batch.size()) {
                const ssize_t n = ::send(m_conn, batch.data() + sent, batch.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<std::size_t>(n);
            }
        });
        const bool ok = ReadPackets(count);
        writer.join();
        return ok;
    }

    // Kilobytes resident now, or at most so far.
    long ResidentKb(const char* field = "VmRSS:") const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(field, 0) == 0)
                return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
        return -1;
    }

private:
    // Reads count whole packets, each within 600 s.
    bool ReadPackets(std::int64_t count)
    {
        std::int64_t packets = 0;
        std::uint64_t need = kHeaderSize;
        bool inHeader = true;
        while (packets < count) {
            if (m_buffer.size() >= need) {
                if (inHeader) {
                    need = VxProtocol::ParseHeader(reinterpret_cast<const std::uint8_t*>(m_buffer.data())).dataSize;
                    m_buffer.erase(0, kHeaderSize);
                    inHeader = false;
                } else {
                    m_buffer.erase(0, need);
                    need = kHeaderSize;
                    inHeader = true;
                    ++packets;
                }
                continue;
            }
            pollfd p{m_conn, POLLIN, 0};
            if (::poll(&p, 1, 600000) != 1)
                return false;
            char chunk[65536];
            const ssize_t n = ::recv(m_conn, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

    std::filesystem::path m_dir;
    pid_t m_pid = 0;
    int m_conn = -1;
    bool m_ok = false;
    std::string m_buffer;
};

void BM_DevVolumeBacklog(benchmark::State& state)
{
    BenchSupport::StartUpOnce();
    const std::int64_t pending = state.range(0);
    const std::string request = RequestBytes();
    Engine engine;
    // The first requests make what the engine keeps for every later one.
    if (!engine.Ok() || !engine.Exchange(request, 100)) {
        state.SkipWithError("the engine did not answer");
        return;
    }
    const long baseKb = engine.ResidentKb();
    double perRequestUs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!engine.Exchange(request, pending)) {
            state.SkipWithError("replies missing");
            return;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed - kReportDelaySec);
        perRequestUs = (elapsed - kReportDelaySec) * 1e6 / static_cast<double>(pending);
    }
    // What the engine still holds once every reply is out, beside what it held before.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    state.counters["us_per_request"] = perRequestUs;
    state.counters["rss_base_MB"] = static_cast<double>(baseKb) / 1024;
    state.counters["rss_peak_MB"] = static_cast<double>(engine.ResidentKb("VmHWM:")) / 1024;
    state.counters["rss_after_MB"] = static_cast<double>(engine.ResidentKb()) / 1024;
    state.SetItemsProcessed(state.iterations() * pending);
}

BENCHMARK(BM_DevVolumeBacklog)->Arg(1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevVolumeBacklog)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
