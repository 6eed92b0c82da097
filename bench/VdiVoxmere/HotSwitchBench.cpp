// Goals: the hot switch (the media world made again, both device lists, the update encoded for
// sending) adds at most 20 % to the bare destroy and create of the media world; the engine's
// start to its client information and device lists stays under 200 ms.
#include <benchmark/benchmark.h>

#include <pjmedia-audiodev/vxsnd_dev.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/BenchSupport.h"
#include "EngineListener.h"
#include "EngineLogFile.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/NyLogTagV2.h"
#include "NyLogV2/StandardTags.h"
#include "PjsAudioDev/MatchPjAndSysAudioDevs.h"
#include "VdiVoxmere/DeviceLists.h"
#include "VdiVoxmere/PjMedia.h"
#include "VxProtocol/MakePacket.h"
#include "VxProtocol/PackHeader.h"
#include "iCore/tests/TestThread.h"

extern char** environ;

namespace {

// count virtual devices, half speakers and half microphones.
void ConfigureDevices(int count)
{
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_config_default(&cfg);
    cfg.mode = PJSUB_VXSND_VIRTUAL;
    cfg.virtual_dev_cnt = static_cast<unsigned>(count);
    for (int i = 0; i < count; ++i) {
        pjsub_vxsnd_virtual_dev& dev = cfg.virtual_devs[i];
        const bool output = i < count / 2;
        std::snprintf(dev.id, sizeof(dev.id), "dev%d", i);
        std::snprintf(dev.name, sizeof(dev.name), "%s %d (Bench Audio Device)", output ? "Speakers" : "Microphone", i);
        dev.output_count = output ? 1 : 0;
        dev.input_count = output ? 0 : 1;
        dev.volume = 1.0;
    }
    pjsub_vxsnd_configure(&cfg);
}

// Runs the cycle on an engine thread that logs to a file as the engine does; without info, the
// node's Info records are off.
template <class TCycle>
void RunOnEngineThread(benchmark::State& state, TCycle cycle, bool info = true)
{
    BenchSupport::UseEngineLogFile("hot-switch-bench");
    ConfigureDevices(static_cast<int>(state.range(0)));
    iCoreTest::TestThread thread("Voxmere");
    thread.RunSync([&] {
        NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Voxmere");
        if (!info)
            log.SetLevel(NyLogV2::LevelToMask(NyLogV2::TagInfo.GetLevel() - 1), true);
        auto media = std::make_unique<VdiVoxmere::PjMedia>(log, nullptr, nullptr, VdiVoxmere::MediaFactories{});
        for (auto _ : state)
            cycle(log, media);
        media.reset();
    });
    pjsub_vxsnd_configure(nullptr);
}

// The engine's media cycle without and with the switch's own work: both lists made afresh and the
// update encoded.
void BareCycle(NyLogV2::Log& log, std::unique_ptr<VdiVoxmere::PjMedia>& media)
{
    media.reset();
    media = std::make_unique<VdiVoxmere::PjMedia>(log, nullptr, nullptr, VdiVoxmere::MediaFactories{});
}

std::size_t EncodedUpdateSize(const PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevLists& lists)
{
    return VxProtocol::MakePacket(VxProtocol::PackHeader{}, VdiVoxmere::MakeAudioDeviceListUpdate(lists.m_mic, lists.m_spk))
        .Size();
}

void SwitchCycle(NyLogV2::Log& log, std::unique_ptr<VdiVoxmere::PjMedia>& media)
{
    BareCycle(log, media);
    benchmark::DoNotOptimize(EncodedUpdateSize(PjsAudioDev::MatchPjAndSysAudioDevs::MakeAudioDevLists(log, nullptr)));
}

void BM_BareMediaCycle(benchmark::State& state)
{
    RunOnEngineThread(state, BareCycle);
}

void BM_HotSwitch(benchmark::State& state)
{
    RunOnEngineThread(state, SwitchCycle);
}

// The floor: the same cycles with the node's Info records off (the switch then logs only what is
// more severe).
void BM_BareMediaCycleWithoutInfo(benchmark::State& state)
{
    RunOnEngineThread(state, BareCycle, /*info=*/false);
}

void BM_HotSwitchWithoutInfo(benchmark::State& state)
{
    RunOnEngineThread(state, SwitchCycle, /*info=*/false);
}

// The switch's parts on their own, the media world kept: both lists (with and without their
// records), and the update made and encoded from lists made once.
void BM_SwitchLists(benchmark::State& state, bool info)
{
    RunOnEngineThread(
        state,
        [](NyLogV2::Log& log, std::unique_ptr<VdiVoxmere::PjMedia>&) {
            const PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevLists lists =
                PjsAudioDev::MatchPjAndSysAudioDevs::MakeAudioDevLists(log, nullptr);
            benchmark::DoNotOptimize(lists.m_mic.Entries().size());
        },
        info);
}

void BM_SwitchUpdate(benchmark::State& state)
{
    std::optional<PjsAudioDev::MatchPjAndSysAudioDevs::AudioDevLists> lists;
    RunOnEngineThread(state, [&](NyLogV2::Log& log, std::unique_ptr<VdiVoxmere::PjMedia>&) {
        if (!lists)
            lists = PjsAudioDev::MatchPjAndSysAudioDevs::MakeAudioDevLists(log, nullptr);
        benchmark::DoNotOptimize(EncodedUpdateSize(*lists));
    });
}

BENCHMARK(BM_BareMediaCycle)->Arg(2)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HotSwitch)->Arg(2)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMediaCycleWithoutInfo)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HotSwitchWithoutInfo)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwitchLists, WithRecords, true)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SwitchLists, WithoutInfo, false)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwitchUpdate)->Arg(32)->Unit(benchmark::kMicrosecond);

// Reads exactly n bytes within the deadline.
bool ReadExactly(int fd, std::vector<std::uint8_t>& out, std::size_t n, std::chrono::steady_clock::time_point end)
{
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t r = ::read(fd, out.data() + got, n - got);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// The engine program started against a listening socket; the time until its client information
// and device lists have arrived.
void BM_StartToClientInfo(benchmark::State& state)
{
    const std::string devices = [&] {
        std::string json = "{\"devices\":[";
        for (int i = 0; i < state.range(0); ++i) {
            json += std::string(i ? "," : "") + "{\"id\":\"d" + std::to_string(i) + "\",\"name\":\"Device " +
                    std::to_string(i) + "\",\"direction\":\"" + (i % 2 ? "input" : "output") + "\"}";
        }
        return json + "]}";
    }();
    ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
    ::setenv("VX_VIRTUAL_AUDIO", devices.c_str(), 1);
    const BenchSupport::EngineListener listener;
    const std::string& address = listener.Address();
    const std::string ppid = std::to_string(::getpid());

    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(20);
        std::vector<char*> argv = {const_cast<char*>(VX_VOXMERE_PATH), const_cast<char*>("VMware"),
                                   const_cast<char*>(ppid.c_str()), const_cast<char*>(address.c_str()), nullptr};
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ::posix_spawn(&pid, VX_VOXMERE_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        const int conn = ::accept(listener.Fd(), nullptr, nullptr);
        bool ok = conn >= 0;
        std::vector<std::uint8_t> bytes;
        for (int packet = 0; ok && packet < 2; ++packet) {
            ok = ReadExactly(conn, bytes, 26, end);
            if (ok)
                ok = ReadExactly(conn, bytes, VxProtocol::ParseHeader(bytes.data()).dataSize, end);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        if (!ok)
            state.SkipWithError("no client information");
        if (conn >= 0)
            ::close(conn);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::unsetenv("VX_VIRTUAL_AUDIO");
}

BENCHMARK(BM_StartToClientInfo)->Arg(32)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
