#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "Controller.h"
#include "OwnSoundServer.h"
#include "ProgramSandbox.h"
#include "ProtoTestSupport.h"
#include "RtpPeers.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/ControlResponses.h"

// The hot switch end to end: the engine program on the test run's second sound server (whose
// devices and defaults these tests may change), a controller in the test and an RTP peer. During a
// call the test adds a speaker and a microphone (the microphone carries a 1000 Hz tone) and makes
// them the defaults; the controller receives the new lists and switches to them. A server killed
// during a call must leave the engine running and able to switch and to end.
namespace {

using namespace VoxmereControl;
using namespace VoxmereTest;
using VoxmereControlTest::Controller;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kMicHz = 1000;

std::string DevicesServer()
{
    const char* tmp = std::getenv("VX_TEST_TMP");
    if (tmp == nullptr)
        return {};
    const std::string socket = std::string(tmp) + "/pulse-devices/native";
    return ::access(socket.c_str(), F_OK) == 0 ? "unix:" + socket : std::string();
}

std::string Pactl(const std::string& server, const std::string& args)
{
    std::string out;
    FILE* pipe = ::popen(("env -u PULSE_SERVER pactl --server='" + server + "' " + args + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buf[256];
    while (std::fgets(buf, sizeof(buf), pipe) != nullptr)
        out += buf;
    ::pclose(pipe);
    return out;
}

std::vector<std::string> PcmuAttributes()
{
    return {"rtpmap:0 PCMU/8000", "ptime:20"};
}

// The PCMU packets the peer has from streams other than those named in old.
std::vector<RtpPacket> PcmuPackets(const UdpCollector& peer, const std::set<std::uint32_t>& old = {})
{
    std::vector<RtpPacket> packets;
    for (RtpPacket& p : peer.Packets())
        if (p.PayloadType() == 0 && old.count(p.Ssrc()) == 0)
            packets.push_back(std::move(p));
    return packets;
}

std::set<std::uint32_t> Streams(const UdpCollector& peer)
{
    std::set<std::uint32_t> ssrcs;
    for (const RtpPacket& p : peer.Packets())
        ssrcs.insert(p.Ssrc());
    return ssrcs;
}

// The microphone's tone in the last count packets, the last skip packets left out, in dBFS.
double PcmuTone(std::vector<RtpPacket> packets, std::size_t count, std::size_t skip)
{
    packets.resize(packets.size() > skip ? packets.size() - skip : 0);
    std::vector<short> samples;
    for (std::size_t i = packets.size() > count ? packets.size() - count : 0; i < packets.size(); ++i) {
        const std::vector<short> s = DecodePcmu(packets[i].Payload());
        samples.insert(samples.end(), s.begin(), s.end());
    }
    return samples.empty() ? -200 : ToneDbfs(samples, 8000, kMicHz);
}

// What reaches the peer from a new stream (one not in old) after since: when its first packet and
// when the microphone's tone first arrived, and the longest stretch without one of its packets
// after its first (to the end of the watch), watched until the tone has been arriving for toneFor
// or 15 s have passed. The new stream's packets are kept.
struct ToneWatch {
    std::optional<Clock::duration> firstAfter;
    std::optional<Clock::duration> toneAfter;
    Clock::duration longestPause{};
    std::vector<RtpPacket> packets;
};

ToneWatch WatchTone(const UdpCollector& peer, const std::set<std::uint32_t>& old, Clock::time_point since,
                    Clock::duration toneFor)
{
    ToneWatch watch;
    Clock::time_point lastArrival = since;
    while (Clock::now() - since < std::chrono::seconds(15) &&
           !(watch.toneAfter && Clock::now() - since - *watch.toneAfter > toneFor)) {
        std::vector<RtpPacket> packets = PcmuPackets(peer, old);
        const Clock::time_point now = Clock::now();
        if (packets.size() != watch.packets.size()) {
            if (watch.firstAfter)
                watch.longestPause = std::max(watch.longestPause, now - lastArrival);
            else
                watch.firstAfter = now - since;
            lastArrival = now;
            watch.packets = std::move(packets);
            if (!watch.toneAfter && PcmuTone(watch.packets, 5, 0) > -30)
                watch.toneAfter = now - since;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (watch.firstAfter)
        watch.longestPause = std::max(watch.longestPause, Clock::now() - lastArrival);
    return watch;
}

long long Ms(Clock::duration d)
{
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The process id a shell line wrote with "echo $! > path", or 0.
pid_t ReadPid(const std::string& path)
{
    pid_t pid = 0;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(f, "%d", &pid) != 1)
            pid = 0;
        std::fclose(f);
    }
    return pid;
}

class HotSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = DevicesServer();
        if (m_server.empty())
            GTEST_SKIP() << "no sound server for device tests: scripts/test-services.sh starts one under VX_TEST_TMP";
        ::setenv("VX_AUDIO_BACKEND", "pulse", 1);
        ::setenv("PULSE_SERVER", m_server.c_str(), 1);
        ::unsetenv("VX_VIRTUAL_AUDIO");
        m_sandbox.WriteFile("debug.mode", "");
        m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\n");
    }
    void TearDown() override
    {
        if (m_server.empty())
            return;
        // The tone must end with the test: its stream, moved to the default sink when its own goes,
        // would play into the next test on this server.
        if (m_tonePlayer > 0) {
            ::kill(m_tonePlayer, SIGTERM);
            ProtoTest::WaitUntil([this] { return !PlatformMediaTest::Running(m_tonePlayer); }, 10000);
        }
        for (const std::string& index : m_modules)
            Pactl(m_server, "unload-module " + index);
        Pactl(m_server, "set-default-sink vx_spk");
        Pactl(m_server, "set-default-source vx_mic");
        ::unsetenv("PULSE_SERVER");
    }

    void Load(const std::string& args)
    {
        const std::string index = Pactl(m_server, "load-module " + args);
        ASSERT_FALSE(index.empty()) << args;
        m_modules.insert(m_modules.begin(), index.substr(0, index.find('\n')));
    }

    // Reads the controller's packets until a device list names the speaker as the default.
    bool WaitForLists(const std::wstring& speaker)
    {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            const auto packet = m_controller.ReadPacket();
            if (!packet)
                continue;
            if (const auto lists = packet->As<AudioDeviceListUpdate>()) {
                const AudioDeviceList& spk = lists->m_speakers;
                if (spk.m_default >= 0 && spk.m_devices.at(static_cast<std::size_t>(spk.m_default)).m_uiName == speaker)
                    return true;
            }
        }
        return false;
    }

    // No switch runs and none has started for a second.
    bool Settled()
    {
        std::size_t last = 0;
        Clock::time_point since = Clock::now();
        return ProtoTest::WaitUntil(
            [&] {
                const std::size_t begun = Count("HotSwitchDev to sys");
                if (begun != last || Count("HotSwitchDev complete.") != begun) {
                    last = begun;
                    since = Clock::now();
                }
                return Clock::now() - since > std::chrono::seconds(1);
            },
            30000);
    }

    std::size_t Count(const std::string& part) const { return m_sandbox.CountInLogs(part); }

    // The engine's last log lines, for a failure's message.
    std::string LogTail() const
    {
        const std::string logs = m_sandbox.Logs();
        std::size_t at = logs.size();
        for (int lines = 0; lines < 200 && at > 0; ++lines)
            at = logs.rfind('\n', at - 1);
        return logs.substr(at == std::string::npos ? 0 : at);
    }

    std::string m_server;
    std::vector<std::string> m_modules;
    pid_t m_tonePlayer = 0;  // the background tone's `timeout`, which hands a signal on to the player
    ProtoTest::LogCapture m_capture;
    ProgramSandbox m_sandbox;
    Controller m_controller;
};

TEST_F(HotSwitchTest, NewDefaultDevicesTakeTheCallAndARemovedOneFallsBack)
{
    UdpCollector peer;
    auto engine = m_sandbox.Start({"VMware", std::to_string(::getpid()), m_controller.m_peer.Address()});
    ASSERT_TRUE(m_controller.m_peer.Accept(20000));
    ASSERT_TRUE(engine->WaitStdout("OnStateChanged, state: Connected\n"));
    ASSERT_TRUE(WaitForLists(L"VxSpeakers"));
    StreamStartData start;
    start.m_name = "call-1";
    start.m_localSdp = AudioSdp(4000, "0", PcmuAttributes());
    start.m_remoteSdp = AudioSdp(peer.Port(), "0", PcmuAttributes());
    m_controller.Send(start);
    ASSERT_TRUE(peer.WaitFor(0, 25, 10000));
    EXPECT_LT(PcmuTone(PcmuPackets(peer), 25, 0), -40);  // the first microphone is silent

    // A speaker, and a microphone that carries what is played into a third sink: a 1000 Hz tone at
    // full scale in bursts of 250 ms every 400 ms. The engine's gain control sets the microphone to
    // 50 % (18 dB down) and its noise suppression takes a steady tone for noise: a steady or a
    // quieter tone falls below the voice activity's threshold within a second, and the stream goes
    // silent. The gaps between the bursts are shorter than the voice activity's hang-over.
    Load("module-null-sink sink_name=hs_spk rate=48000 channels=1 sink_properties=device.description=HotSpeakers");
    Load("module-null-sink sink_name=hs_tone rate=48000 channels=1 sink_properties=device.description=HotTone");
    Load("module-remap-source master=hs_tone.monitor source_name=hs_mic channels=1 "
         "source_properties=device.description=HotMicrophone");
    const std::string tonePid = m_sandbox.Dir().string() + "/tone.pid";
    ASSERT_EQ(RunCommand("env PULSE_SERVER='" + m_server + "' timeout 90 gst-launch-1.0 -q audiotestsrc is-live=true "
                         "wave=ticks freq=1000 sine-periods-per-tick=250 tick-interval=400000000 volume=1 ! "
                         "audio/x-raw,rate=48000,channels=1 ! pulsesink device=hs_tone buffer-time=40000 "
                         "latency-time=10000 >/dev/null 2>&1 & echo $! > '" + tonePid + "'"),
              0);
    m_tonePlayer = ReadPid(tonePid);
    ASSERT_GT(m_tonePlayer, 0);
    Pactl(m_server, "set-default-sink hs_spk");
    Pactl(m_server, "set-default-source hs_mic");
    ASSERT_TRUE(WaitForLists(L"HotSpeakers"));
    // Each change of the burst may restart the call once; the switch is measured after the last.
    ASSERT_TRUE(Settled());

    SetAudioDeviceRequest request;
    request.m_microphone.m_uiName = L"HotMicrophone";
    request.m_speaker.m_uiName = L"HotSpeakers";
    const std::size_t starts = Count("AddStream 'call-1'");
    const std::set<std::uint32_t> oldStreams = Streams(peer);
    const Clock::time_point switched = Clock::now();
    m_controller.Send(request);
    // The new stream's packets at the peer (the old one may have been moved to the new microphone
    // by the server, so its tone does not count).
    const ToneWatch toSwitch = WatchTone(peer, oldStreams, switched, std::chrono::seconds(1));
    ASSERT_TRUE(toSwitch.toneAfter.has_value()) << "the new microphone's tone never reached the peer";
    std::printf("switch: longest pause of the RTP stream %lld ms, the new microphone's tone at the peer %lld ms after "
                "the request (goal: at most 1000)\n",
                Ms(std::max(*toSwitch.firstAfter, toSwitch.longestPause)), Ms(*toSwitch.toneAfter));
    // The goal is printed beside the figure (0.1 to 0.6 s were seen on a loaded machine); the bound
    // held leaves room for a heavier load, and still fails a new stream that waits for what an idle
    // sink mixed ahead (1.6 to 2.9 s).
    EXPECT_LE(Ms(*toSwitch.toneAfter), 1500);
    EXPECT_LE(Ms(std::max(*toSwitch.firstAfter, toSwitch.longestPause)), 1500);
    EXPECT_GE(Count("AddStream 'call-1'"), starts + 1);
    // The loudest half second of the last second (the server's modules deliver in bursts).
    double micTone = -200;
    for (std::size_t skip = 0; skip <= 25; skip += 5)
        micTone = std::max(micTone, PcmuTone(toSwitch.packets, 25, skip));
    // Printed only: the first packets may come before the engine sets the microphone to 50 %.
    std::printf("the new microphone's tone at the peer, loudest half second: %.1f dBFS peak (played 0)\n", micTone);

    // The peer's tone reaches the new speaker: recorded from its monitor, from before the tone
    // starts until after it ends however long the tools take to start on a loaded machine. The
    // server's modules deliver in bursts of their own latency, so the loudest second counts, in up
    // to three tries.
    const std::string recorded = m_sandbox.Dir().string() + "/hs_spk.wav";
    const std::string recorderPid = m_sandbox.Dir().string() + "/parec.pid";
    double level = -200;
    for (int attempt = 0; attempt < 3 && level <= -30; ++attempt) {
        ASSERT_EQ(RunCommand("env PULSE_SERVER='" + m_server + "' timeout 60 parec -d hs_spk.monitor --rate=8000 "
                             "--channels=1 --format=s16le --file-format=wav " + recorded + " >/dev/null 2>&1 & echo $! > '" +
                             recorderPid + "'"),
                  0);
        const pid_t recorder = ReadPid(recorderPid);
        ASSERT_GT(recorder, 0);
        // Recording: samples follow the header.
        ASSERT_TRUE(ProtoTest::WaitUntil(
            [&] {
                std::error_code ec;
                const std::uintmax_t size = fs::file_size(recorded, ec);
                return !ec && size > 4096;
            },
            10000));
        ASSERT_EQ(RunCommand("timeout 20 gst-launch-1.0 -q audiotestsrc is-live=true freq=700 volume=0.316 "
                             "samplesperbuffer=160 num-buffers=150 ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! "
                             "rtppcmupay min-ptime=20000000 max-ptime=20000000 ! udpsink host=127.0.0.1 port=8100"),
                  0);
        // The engine's jitter buffer and the sink's queue play out; parec completes the file when stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(recorder, SIGTERM);
        ASSERT_TRUE(ProtoTest::WaitUntil([&] { return !PlatformMediaTest::Running(recorder); }, 10000));
        const WavData heard = ReadWav(recorded);
        for (std::size_t at = 0; at + 8000 <= heard.m_samples.size(); at += 4000)
            level = std::max(level, ToneDbfs(std::vector<short>(heard.m_samples.begin() + static_cast<long>(at),
                                                                heard.m_samples.begin() + static_cast<long>(at + 8000)),
                                             8000, 700));
        fs::remove(recorded);
    }
    std::printf("peer's 700 Hz on the new speaker's monitor, loudest second: %.1f dBFS peak (sent -10)\n", level);
    EXPECT_GT(level, -20);

    // The speaker in use goes: the call falls back to the default speaker, and a new stream sends
    // the microphone's tone on without a pause. The goals are printed beside the figures; the
    // bounds held leave room for a heavier load, and still fail a stream that goes silent.
    ASSERT_TRUE(Settled());
    const std::size_t before = Count("AddStream 'call-1'");
    const std::set<std::uint32_t> switchedStreams = Streams(peer);
    const Clock::time_point removed = Clock::now();
    Pactl(m_server, "unload-module " + m_modules.back());
    m_modules.pop_back();
    const ToneWatch fallback = WatchTone(peer, switchedStreams, removed, std::chrono::seconds(2));
    ASSERT_TRUE(fallback.toneAfter.has_value()) << "after the fallback the microphone's tone never reached the peer\n"
                                                << LogTail();
    std::printf("fallback: the microphone's tone at the peer %lld ms after the speaker was removed (goal: at most "
                "1000), then the longest pause of the new stream %lld ms (goal: at most 200)\n",
                Ms(*fallback.toneAfter), Ms(fallback.longestPause));
    EXPECT_LE(Ms(*fallback.toneAfter), 3000);
    EXPECT_LE(Ms(fallback.longestPause), 1000) << LogTail();
    EXPECT_GT(Count("AddStream 'call-1'"), before);
    EXPECT_NE(m_sandbox.Logs().find("OnSndDevChanged"), std::string::npos);
    EXPECT_TRUE(engine->Running());
    m_controller.m_peer.Close();
    ASSERT_EQ(engine->Wait(), 0);
}

class KilledServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (m_server.Server().empty())
            GTEST_SKIP() << "pulseaudio could not be started";
        ::setenv("VX_AUDIO_BACKEND", "pulse", 1);
        ::setenv("PULSE_SERVER", m_server.Server().c_str(), 1);
        ::unsetenv("VX_VIRTUAL_AUDIO");
        m_sandbox.WriteFile("debug.mode", "");
        m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\n");
    }
    void TearDown() override { ::unsetenv("PULSE_SERVER"); }

    std::size_t Count(const std::string& part) const { return m_sandbox.CountInLogs(part); }

    // A null sink and a null source, both the defaults, on a server the test may kill.
    PlatformMediaTest::OwnSoundServer m_server{
        "kill-pulse",
        {"module-null-sink sink_name=ks_spk rate=48000 channels=1 sink_properties=device.description=KillSpeakers",
         "module-null-source source_name=ks_mic rate=48000 channels=1 description=KillMicrophone"},
        "ks_spk",
        "ks_mic"};
    ProtoTest::LogCapture m_capture;
    ProgramSandbox m_sandbox;
    Controller m_controller;
};

// The server goes during a call: the device thread ends with the device's failure, the engine runs
// on, a switch asked for afterwards replaces the media and the controller's disconnect ends the
// program.
TEST_F(KilledServerTest, TheEngineRunsOnSwitchesAndEnds)
{
    UdpCollector peer;
    auto engine = m_sandbox.Start({"VMware", std::to_string(::getpid()), m_controller.m_peer.Address()});
    ASSERT_TRUE(m_controller.m_peer.Accept(20000));
    ASSERT_TRUE(engine->WaitStdout("OnStateChanged, state: Connected\n"));
    StreamStartData start;
    start.m_name = "call-1";
    start.m_localSdp = AudioSdp(4000, "0", PcmuAttributes());
    start.m_remoteSdp = AudioSdp(peer.Port(), "0", PcmuAttributes());
    m_controller.Send(start);
    ASSERT_TRUE(peer.WaitFor(0, 25, 10000));

    const Clock::time_point killed = Clock::now();
    ASSERT_TRUE(m_server.Kill());
    ASSERT_TRUE(ProtoTest::WaitUntil([&] { return Count("device failed, device thread ends") > 0; }, 20000))
        << m_sandbox.Logs();
    const auto ms = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    std::printf("the device failure logged %lld ms after the server was killed\n", ms(Clock::now() - killed));
    EXPECT_TRUE(engine->Running());

    // A switch (to the system's defaults, no names) tears the media down and makes it again, which
    // finds no devices now.
    const std::size_t switches = Count("HotSwitchDev to sys");
    const std::size_t lists = Count("0 device(s) (none)");
    SetAudioDeviceRequest request;
    const Clock::time_point asked = Clock::now();
    m_controller.Send(request);
    ASSERT_TRUE(ProtoTest::WaitUntil(
        [&] { return Count("HotSwitchDev to sys") > switches && Count("0 device(s) (none)") > lists; }, 20000))
        << m_sandbox.Logs();
    std::printf("the switch on the dead server made the media again after %lld ms\n", ms(Clock::now() - asked));
    EXPECT_TRUE(engine->Running());

    const Clock::time_point closed = Clock::now();
    m_controller.m_peer.Close();
    const std::optional<int> exit = engine->Wait(20000);
    ASSERT_TRUE(exit.has_value()) << "the program did not end within 20 s of the disconnect";
    EXPECT_EQ(*exit, 0) << engine->Stderr();
    std::printf("the program ended %lld ms after the controller's disconnect\n", ms(Clock::now() - closed));
}

}  // namespace
