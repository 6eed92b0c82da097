/*
 * Runs the engine program as a child process in a sandbox directory and drives it from a
 * controller inside the test, on virtual audio devices chosen through environment variables. Each
 * test writes config.ini (mostly VX_DelayExit) and then calls StartConnected. That builds a fresh
 * Controller, starts the engine with a mode, a parent pid and the controller's address, accepts
 * the connection and reads the three packets sent on connect. Tests then send requests and check
 * the controller's packets, the engine's stdout and the sandbox logs, and most end by closing the
 * controller's peer and expecting exit code 0.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Controller.h"
#include "ParentProcess.h"
#include "ProgramSandbox.h"
#include "ProtoTestSupport.h"
#include "RtpPeers.h"
#include "TestWave.h"
#include "Utils/TextEncodings.h"
#include "VirtualAudio.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/ControlResponses.h"
#include "VoxmereControl/DevVolume.h"

// The engine program started as the plug-in starts it, against a controller in the test, on the
// media library's virtual devices.
namespace {

using namespace VoxmereControl;
using VoxmereTest::AudioSdp;
using VoxmereTest::Child;
using VoxmereTest::ParentProcess;
using VoxmereTest::ProgramSandbox;
using VoxmereTest::VirtualAudioControl;
using VoxmereControlTest::Controller;

// "call-1": PCMU from local port 4000 to 5004.
StreamStartData PcmuCall()
{
    StreamStartData start;
    start.m_name = "call-1";
    // Both sides offer only payload type 0 with its rtpmap, so the stream's codec is PCMU at 8000
    // Hz.
    start.m_localSdp = AudioSdp(4000, "0", {"rtpmap:0 PCMU/8000"});
    start.m_remoteSdp = AudioSdp(5004, "0", {"rtpmap:0 PCMU/8000"});
    return start;
}

// Members are constructed in declaration order: the log capture comes before the sandbox, and the
// controller exists only once StartConnected makes it.
class EngineTest : public ::testing::Test {
protected:
    // Selects the virtual backend and clears the device-description and control-socket variables a
    // previous test may have set, so each test starts on the virtual layer's default devices
    // unless it sets them before StartConnected.
    EngineTest()
    {
        ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
        ::unsetenv("VX_VIRTUAL_AUDIO");
        ::unsetenv("VX_VIRTUAL_AUDIO_CTL");
        // Written before any Start, so every engine run in this fixture finds the file in its
        // sandbox.
        m_sandbox.WriteFile("debug.mode", "");
    }
    // Unsets the two variables that tests set, so they don't reach later tests in the process;
    // VX_AUDIO_BACKEND is set again by every constructor.
    ~EngineTest() override
    {
        ::unsetenv("VX_VIRTUAL_AUDIO");
        ::unsetenv("VX_VIRTUAL_AUDIO_CTL");
    }

    // Starts the engine against a fresh controller, waits for the connection and reads what the
    // engine sends at every connection: client information, device lists and speaker volume.
    // item: the program's item ("/entry", name) before the engine's parameters; none: the default.
    std::unique_ptr<Child> StartConnected(const std::string& mode = "VMware", int parentPid = ::getpid(),
                                          std::vector<std::string> item = {})
    {
        // Each call replaces the controller, so a second start in one test listens on a new
        // address and has an empty m_received.
        m_controller = std::make_unique<Controller>();
        // The engine's three parameters go after item: the defaults give {"VMware", own pid,
        // address}, and item {"/entry", "Voxmere"} gives five arguments; the test process, the
        // default parent, lives as long as the engine.
        item.insert(item.end(), {mode, std::to_string(parentPid), m_controller->m_peer.Address()});
        auto engine = m_sandbox.Start(item);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can't be used in a function
        // that returns a value; a failure here lets the test fail later.
        EXPECT_TRUE(m_controller->m_peer.Accept(20000));
        EXPECT_TRUE(engine->WaitStdout("OnStateChanged, state: Connected\n"));
        // The three connection packets (client information, device lists, speaker volume) are read
        // here, so later ReadPacket calls return only what follows the test's own requests.
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(m_controller->ReadPacket(), nullptr);
        return engine;
    }

    bool WaitLog(const std::string& part) const
    {
        // Searches the whole log text each time, so an earlier occurrence satisfies it too; false
        // only when the WaitUntil limit of 20000 runs out.
        return ProtoTest::WaitUntil([&] { return m_sandbox.Logs().find(part) != std::string::npos; }, 20000);
    }

    // Used where a line must appear exactly once, or not at all.
    std::size_t Count(const std::string& part) const { return m_sandbox.CountInLogs(part); }

    ProtoTest::LogCapture m_capture;
    ProgramSandbox m_sandbox;
    std::unique_ptr<Controller> m_controller;
};

TEST_F(EngineTest, SendsClientInfoThenTheListsThenTheVolume)
{
    // A zero delay lets the engine end soon after the close; the Absent exit case below takes at
    // least 5000 ms without a config.
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\n");
    auto engine = StartConnected();
    // StartConnected read exactly three packets, so m_received holds them in the order they
    // arrived.
    ASSERT_EQ(m_controller->m_received.size(), 3u);

    const auto info = m_controller->m_received[0]->As<ClientInfo>();
    ASSERT_NE(info, nullptr);
    const std::string json = Utils::UnicodeToUtf8(info->m_jsonInfo);
    // rfind from position 0 returns 0 only for a prefix match: the JSON must begin with version 8
    // and appVer opened as a string.
    EXPECT_EQ(json.rfind("{\n    \"version\" : 8,\n    \"appVer\" : \"", 0), 0u) << json;
    // Each member is searched for from where the previous one was found, so order is checked as
    // well as presence; if "memory" came before "processor", the search for it from processor's
    // offset would fail.
    std::size_t at = 0;
    for (const char* member : {"\"version\"", "\"appVer\"", "\"osType\" : 2,", "\"os\" : \"Name: ", "\"cpuArch\"",
                               "\"processor\"", "\"memory\"", "\"build\""}) {
        const std::size_t next = json.find(member, at);
        ASSERT_NE(next, std::string::npos) << member << "\n" << json;
        at = next;
    }
    // The closing brace is on its own line at the very end, with no trailing newline.
    EXPECT_EQ(json.substr(json.size() - 2), "\n}");
    // A fresh sandbox holds no stored test sound; the stored-sound test below shows the true case.
    EXPECT_FALSE(info->m_ringtonExists);

    const auto lists = m_controller->m_received[1]->As<AudioDeviceListUpdate>();
    ASSERT_NE(lists, nullptr);
    ASSERT_EQ(lists->m_speakers.m_devices.size(), 1u);
    EXPECT_EQ(lists->m_speakers.m_devices[0].m_uiName, L"Virtual Speakers");
    EXPECT_EQ(lists->m_speakers.m_devices[0].m_pjName, L"Virtual Speakers");
    // The virtual device layer names the defaults.
    EXPECT_EQ(lists->m_speakers.m_default, 0);
    // m_input tells the speakers' list from the microphones' list.
    EXPECT_FALSE(lists->m_speakers.m_input);
    ASSERT_EQ(lists->m_microphones.m_devices.size(), 1u);
    EXPECT_EQ(lists->m_microphones.m_devices[0].m_uiName, L"Virtual Microphone");
    EXPECT_EQ(lists->m_microphones.m_default, 0);
    EXPECT_TRUE(lists->m_microphones.m_input);

    const auto volume = m_controller->m_received[2]->As<DevVolume>();
    ASSERT_NE(volume, nullptr);
    // Type 1 is the speaker, as every volume report in these tests shows.
    EXPECT_EQ(volume->m_deviceType, 1);
    EXPECT_EQ(volume->m_deviceName, L"Virtual Speakers");
    EXPECT_FLOAT_EQ(volume->m_deviceVolume, 1.0f);
    // On the virtual backend none of the volume or watcher setup failures may be logged.
    EXPECT_EQ(m_sandbox.Logs().find("AudioDeviceVolume can`t be used."), std::string::npos);
    EXPECT_EQ(m_sandbox.Logs().find("AudioDeviceWatcher can`t be used."), std::string::npos);
    EXPECT_EQ(m_sandbox.Logs().find("Can`t create volume observer"), std::string::npos);
    // Closing the connection is what ends the engine; with the zero delay it exits with 0.
    m_controller->m_peer.Close();
    EXPECT_EQ(engine->Wait(), 0);
    // The client information's hardware report raised nothing; a machine without sound cards is
    // one note.
    EXPECT_EQ(Count("HardwareComException"), 0u);
    // The note is expected only where the host has no sound card list, and then exactly once.
    if (!std::filesystem::exists("/proc/asound/cards")) {
        EXPECT_EQ(Count("No sound cards: '/proc/asound/cards' is missing"), 1u);
    }
}

// The item "Voxmere" runs the engine as the default item does, with the same parameters.
TEST_F(EngineTest, TheVoxmereItemRunsTheEngine)
{
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\n");
    // "/entry" and "Voxmere" come before the three engine parameters.
    auto engine = StartConnected("VMware", ::getpid(), {"/entry", "Voxmere"});
    ASSERT_EQ(m_controller->m_received.size(), 3u);
    EXPECT_NE(m_controller->m_received[0]->As<ClientInfo>(), nullptr);
    EXPECT_NE(m_controller->m_received[1]->As<AudioDeviceListUpdate>(), nullptr);
    EXPECT_NE(m_controller->m_received[2]->As<DevVolume>(), nullptr);
    m_controller->m_peer.Close();
    EXPECT_EQ(engine->Wait(), 0);
    // A single Exit! line: the item ran the engine's exit path once.
    EXPECT_EQ(Count("Exit!"), 1u);

    // Only mode and parent pid, with no address: the program exits with 255 and prints its usage
    // line to stdout.
    auto refused = m_sandbox.Start({"/entry", "Voxmere", "VMware", "1234"});
    EXPECT_EQ(refused->Wait(), 255);
    EXPECT_EQ(refused->Stdout(), "entry arg: vdiMode ppid [host:port]\n");
}

// Another program changes the speaker's volume (and the microphone's, which is not followed): each
// change of the speaker reaches the controller with its new level.
TEST_F(EngineTest, AnotherProgramsChangesOfTheSpeakerVolumeAreReported)
{
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\n");
    // The control path is in the sandbox and set before StartConnected, so the engine inherits it
    // and VirtualAudioControl sends commands through it.
    const std::string control = (m_sandbox.Dir() / "vxctl").string();
    ::setenv("VX_VIRTUAL_AUDIO_CTL", control.c_str(), 1);
    auto engine = StartConnected();
    // A microphone change comes first; only speaker changes are reported, so the next packet read
    // must be the speaker's own.
    ASSERT_EQ(VirtualAudioControl(control, "volume mic 0.3"), "ok");
    // Each command with the level it must produce: 0.25 set directly, and muting reported as 0.0.
    for (const auto& [command, level] : {std::pair<const char*, float>{"volume spk 0.25", 0.25f},
                                         std::pair<const char*, float>{"mute spk 1", 0.0f}}) {
        ASSERT_EQ(VirtualAudioControl(control, command), "ok");
        const VoxmereControlTest::PacketPtr report = m_controller->ReadPacket();
        ASSERT_NE(report, nullptr) << command;
        const auto volume = report->As<DevVolume>();
        ASSERT_NE(volume, nullptr) << command;
        EXPECT_EQ(volume->m_deviceType, 1);
        EXPECT_EQ(volume->m_deviceName, L"Virtual Speakers");
        EXPECT_FLOAT_EQ(volume->m_deviceVolume, level) << command;
    }
    m_controller->m_peer.Close();
    EXPECT_EQ(engine->Wait(), 0);
}

// A loud microphone during a call: the driver's gain control reads the microphone's system level
// (50 % once it is switched on) and lowers it step by step to the minimum; a level another program
// sets is read at the next step and lowered from there.
TEST_F(EngineTest, TheGainControlReadsAndLowersTheMicrophonesSystemLevel)
{
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\n");
    // A 250 Hz square wave whose level changes every 10 ms between -0.8 and -3.5 dBFS.
    std::vector<short> loud(8000);
    // n/16 flips the sign every 16 samples, a 32-sample period at 8000 Hz, so 250 Hz; n/80
    // switches the amplitude every 80 samples (10 ms) between 30000 and 22000; 8000 samples are
    // one second.
    for (std::size_t n = 0; n < loud.size(); ++n)
        loud[n] = static_cast<short>(((n / 16) % 2 != 0 ? -1 : 1) * ((n / 80) % 2 != 0 ? 22000 : 30000));
    const std::filesystem::path wav = m_sandbox.Dir() / "loud.wav";
    VoxmereTest::WriteMonoWave8k(wav, loud);
    ::setenv("VX_VIRTUAL_AUDIO",
             (R"({"devices": [{"id": "spk", "name": "Desk Speakers", "direction": "output", "default": true},)"
              R"( {"id": "mic", "name": "Desk Microphone", "direction": "input", "default": true, "source": "wav:)" +
              wav.string() + R"("}]})")
                 .c_str(),
             1);
    const std::string control = (m_sandbox.Dir() / "vxctl").string();
    ::setenv("VX_VIRTUAL_AUDIO_CTL", control.c_str(), 1);
    auto engine = StartConnected();
    // The call opens the microphone, which starts the gain control.
    m_controller->Send(PcmuCall());
    // First the switch-on level of 50%, then the first step from 50 to 45, then the floor, where
    // 5% minus 5 stays at 5%.
    ASSERT_TRUE(WaitLog("Set mic level 50% Mic:'Desk Microphone' Result: Success")) << m_sandbox.Logs();
    ASSERT_TRUE(WaitLog("On AgcCorrectrion: currLevel=50% delta=-5% setNew=45%")) << m_sandbox.Logs();
    ASSERT_TRUE(WaitLog("On AgcCorrectrion: currLevel=5% delta=-5% setNew=5%")) << m_sandbox.Logs();
    // The virtual layer's dump shows the default input at 0.0500, the 5% the engine last set.
    EXPECT_NE(VirtualAudioControl(control, "dump").find(R"("direction": "input", "default": true, "volume": 0.0500)"),
              std::string::npos);
    // A level of 0.9 set from outside: the next step reads 90% and lowers it to 85%, so the level
    // is read at each step rather than kept.
    ASSERT_EQ(VirtualAudioControl(control, "volume mic 0.9"), "ok");
    ASSERT_TRUE(WaitLog("On AgcCorrectrion: currLevel=90% delta=-5% setNew=85%")) << m_sandbox.Logs();
    EXPECT_TRUE(WaitLog("Set mic level 85% Mic:'Desk Microphone' Result: Success"));
    m_controller->m_peer.Close();
    EXPECT_EQ(engine->Wait(), 0);
}

TEST_F(EngineTest, SwitchesToListedDevicesOnceAndRunsTheCommandsOnThem)
{
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\n");
    // The connection opens the defaults; the request switches to the others.
    ::setenv("VX_VIRTUAL_AUDIO",
             R"({"devices": [{"id": "spk", "name": "Virtual Speakers", "direction": "output"},)"
             R"( {"id": "desk", "name": "Desk Speakers", "direction": "output"},)"
             R"( {"id": "mic", "name": "Virtual Microphone", "direction": "input"},)"
             R"( {"id": "deskmic", "name": "Desk Microphone", "direction": "input"}]})",
             1);
    auto engine = StartConnected();

    // Sent twice: the first switches, and the second names the same devices and is logged as
    // skipped, counted once below.
    SetAudioDeviceRequest request;
    request.m_microphone.m_uiName = L"Desk Microphone";
    request.m_speaker.m_uiName = L"Desk Speakers";
    m_controller->Send(request);
    m_controller->Send(request);
    // A start with a name but no SDPs: creating the stream fails and is logged, and the engine
    // still runs.
    StreamStartData start;
    start.m_name = "call-1";
    m_controller->Send(start);
    GlobalState state;
    state.m_muted = true;
    m_controller->Send(state);
    // Half volume for the new speaker, logged by OnSetDevVolume.
    DevVolume volume;
    volume.m_deviceType = 1;
    volume.m_deviceName = L"Desk Speakers";
    volume.m_deviceVolume = 0.5f;
    m_controller->Send(volume);
    MicLevelTrackingEnable tracking;
    tracking.m_enable = true;
    m_controller->Send(tracking);
    AgcCtrl agc;
    agc.m_enable = true;
    m_controller->Send(agc);
    // With no test sound stored in this sandbox, the engine logs that it can't play the file.
    m_controller->Send(TestAudioDev{});
    SetSpkDigitalLevel spkLevel;
    spkLevel.m_level = 80;
    m_controller->Send(spkLevel);

    // The test waits on the last two commands' lines and then reads the logs once.
    ASSERT_TRUE(WaitLog("[SetSpkDigitalLevel]"));
    ASSERT_TRUE(WaitLog("Can`t play. File "));
    // One snapshot of the logs, searched for each line; their order is not checked.
    const std::string logs = m_sandbox.Logs();
    for (const char* line : {"HotSwitchDev to sys mic:'Desk Microphone', spk:'Desk Speakers'",
                             "Switching to resolved pj mic=Desk Microphone spk=Desk Speakers",
                             "SetSndDevice: mic-Desk Microphone spk-Desk Speakers", "HotSwitchDev complete.",
                             "UpdateSrvVolCtrl for device 'Desk Speakers'",
                             "OnSetAudioDevice skipped. Device name is same.",
                             "Stream 'call-1' create error: ", "stream info creation fail, local:",
                             "OnSetDevVolume Type: 1 Name: Desk Speakers",
                             "Start SilencePlayer", "AddStream 'Silence'", "SetAgcEnable true", "Can`t play. File "}) {
        EXPECT_NE(logs.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(Count("OnSetAudioDevice skipped. Device name is same."), 1u);
    // Level 80 is applied without the library call failing.
    EXPECT_EQ(Count("PJ call 'pjsua_conf_adjust_tx_level Level:80' failed"), 0u);
    // The switch reports the new speaker's volume, without lists.
    const VoxmereControlTest::PacketPtr report = m_controller->ReadPacket();
    ASSERT_NE(report, nullptr);
    ASSERT_NE(report->As<DevVolume>(), nullptr);
    EXPECT_EQ(report->As<DevVolume>()->m_deviceName, L"Desk Speakers");
    // The failed stream and the commands after it left the engine running.
    EXPECT_TRUE(engine->Running());
    m_controller->m_peer.Close();
    EXPECT_EQ(engine->Wait(), 0);
}

TEST_F(EngineTest, AStoredTestSoundIsAnnouncedAtTheNextStart)
{
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\n");
    auto engine = StartConnected();
    SpkMp3Binary sound;
    // Its bytes are not a real sound; the test checks only that they are stored and announced.
    sound.m_data = Utils::ByteArray(std::string("ID3 not really a sound"));
    m_controller->Send(sound);
    // A message without a buffer stores an empty file instead of failing.
    m_controller->Send(SpkMp3Binary{});
    ASSERT_TRUE(WaitLog("OnSpkMp3 Size:0"));
    m_controller->Send(sound);
    // Three writes, one per message including the empty one, each reported once.
    ASSERT_TRUE(ProtoTest::WaitUntil([&] { return Count("write success:true") == 3; }, 20000));
    m_controller->m_peer.Close();
    ASSERT_EQ(engine->Wait(), 0);

    // A second engine in the same sandbox with a new controller: the file stored by the first run
    // makes m_ringtonExists true.
    auto second = StartConnected();
    const auto info = m_controller->m_received[0]->As<ClientInfo>();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->m_ringtonExists);
    m_controller->m_peer.Close();
    EXPECT_EQ(second->Wait(), 0);
}

// How the end of the control connection ends the engine, by "VX_DelayExit" and VDI mode.
struct ExitCase {
    // Suffix of the test name, also what PrintTo shows.
    const char* name;
    // Value written as VX_DelayExit; nullopt writes no config.ini, so the engine uses its default.
    std::optional<std::string> delayExit;
    // VDI mode, passed as the engine's first parameter.
    const char* mode;
    // Lower bound in ms from the close to the engine's exit.
    int minMs;
    // Lines expected in this order across stdout followed by the logs.
    std::vector<std::string> lines;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineExitTest : public EngineTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(EngineExitTest, EndsAfterTheDelay)
{
    const ExitCase& c = GetParam();
    if (c.delayExit)
        m_sandbox.WriteFile("config.ini", "VX_DelayExit=" + *c.delayExit + "\n");
    auto engine = StartConnected(c.mode);
    // Taken just before the close, so elapsed covers the delay and the shutdown.
    const auto closed = std::chrono::steady_clock::now();
    m_controller->m_peer.Close();
    ASSERT_EQ(engine->Wait(), 0);
    const auto elapsed = std::chrono::steady_clock::now() - closed;
    EXPECT_GE(elapsed, std::chrono::milliseconds(c.minMs));
    // The ordered search runs over the joined text, so a line found in the logs can only come
    // after those found in stdout.
    const std::string all = engine->Stdout() + m_sandbox.Logs();
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
        const std::size_t next = all.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\n" << all;
        at = next;
    }
    // The exit must come from the close, never from the parent's end.
    EXPECT_EQ(all.find("Break by 'Parent' event"), std::string::npos);
}

// Absent takes at least 5000 ms through a full delayed exit; Zero, Negative and One end at once
// (minMs 0 or 1), and Negative expects no break line; NonActive logs selfDestroy=true and a thread
// break instead.
INSTANTIATE_TEST_SUITE_P(
    Delays, EngineExitTest,
    ::testing::Values(ExitCase{"Absent", std::nullopt, "VMware", 5000,
                               {"RequestExit selfDestroy=false", "Exit requested - stop transport", "Delayed exit",
                                "Break by 'RequestExit' event", "Exit!"}},
                      ExitCase{"Zero", "0", "VMware", 0,
                               {"Exit requested - stop transport", "Delayed exit", "Break by 'RequestExit' event"}},
                      ExitCase{"Negative", "-20", "VMware", 0, {"Exit requested - stop transport", "Delayed exit"}},
                      ExitCase{"One", "1", "VMware", 1,
                               {"Exit requested - stop transport", "Delayed exit", "Break by 'RequestExit' event"}},
                      ExitCase{"NonActive", std::nullopt, "NonActive", 5000,
                               {"RequestExit selfDestroy=true", "Exit requested - stop transport", "Break thread ()"}}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, TheParentsEndEndsTheEngineAtOnce)
{
    // With a 60000 delay, an exit through the close path could not finish within the 10000 wait
    // below.
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=60000\n");
    // A separate process whose pid is passed as the engine's parent.
    ParentProcess parent;
    auto engine = StartConnected("VMware", parent.Pid());
    // Parent is among the wait loop's items, so it is being watched before the kill.
    EXPECT_TRUE(engine->WaitStdout("Start waiting iCoreWaitLoop, breakThread 'true' callback 'empty', Items: Parent,Signal\n"));
    parent.Kill();
    // Ends with 0 long before the configured delay, although the controller never closed.
    ASSERT_EQ(engine->Wait(10000), 0);
    EXPECT_NE(engine->Stdout().find("Break by 'Parent' event\n"), std::string::npos) << engine->Stdout();
    // The transport was never stopped through an exit request.
    EXPECT_EQ(m_sandbox.Logs().find("Exit requested - stop transport"), std::string::npos);
}

// Commands whose guard ends the engine: the Error line names the command and the reason.
struct GuardCase {
    const char* name;
    // Sends the case's commands on the connected controller.
    std::function<void(Controller&)> send;
    // Lines expected anywhere in stdout plus logs, in any order.
    std::vector<std::string> lines;
};

void PrintTo(const GuardCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineGuardTest : public EngineTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(EngineGuardTest, LogsTheErrorAndExits)
{
    // A 50 ms delay keeps the guard's exit short.
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=50\n");
    auto engine = StartConnected();
    GetParam().send(*m_controller);
    // The engine closes the connection itself after the guard; the controller only waits for that.
    EXPECT_TRUE(m_controller->m_peer.WaitClosed(20000));
    ASSERT_EQ(engine->Wait(), 0);
    const std::string all = engine->Stdout() + m_sandbox.Logs();
    for (const std::string& line : GetParam().lines)
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EngineGuardTest,
    ::testing::Values(
        GuardCase{"StopUnknownStream",
                  [](Controller& c) {
                      // Stopping a name that was never started.
                      StreamStopData stop;
                      stop.m_name = "nobody";
                      c.Send(stop);
                  },
                  {"stream is stopped 'nobody'", "Exception while executing 'StopStream': ", "stream doesn't exist",
                   "RequestExit selfDestroy=false", "Delayed exit"}},
        GuardCase{"DtmfWithoutDigits",
                  [](Controller& c) {
                      // A stream name but no digits: the empty digits are rejected.
                      DtmfData dtmf;
                      dtmf.m_streamName = "call-1";
                      c.Send(dtmf);
                  },
                  {"send dtmf to stream call-1", "Exception while executing 'SendDtmf': ", "digits is empty",
                   "Delayed exit"}},
        GuardCase{"DtmfToUnknownStream",
                  [](Controller& c) {
                      DtmfData dtmf;
                      dtmf.m_streamName = "call-1";
                      // Digits are present, but no stream named call-1 exists.
                      dtmf.m_digits = "12#";
                      c.Send(dtmf);
                  },
                  {"Exception while executing 'SendDtmf': ", "stream doesn't exist", "Delayed exit"}},
        // Levels past any sensible value are clamped and applied; the second start of a name is
        // the guard's exit.
        GuardCase{"HugeLevelsThenADuplicateName",
                  [](Controller& c) {
                      SetMicDigitalLevel mic;
                      // The largest int32 for the microphone and the smallest for the speaker:
                      // both are clamped and applied, with no guard line.
                      mic.m_level = std::numeric_limits<std::int32_t>::max();
                      c.Send(mic);
                      SetSpkDigitalLevel spk;
                      spk.m_level = std::numeric_limits<std::int32_t>::min();
                      c.Send(spk);
                      const StreamStartData start = PcmuCall();
                      // The same start twice: the second one hits the existing name.
                      c.Send(start);
                      c.Send(start);
                  },
                  {"AddStream 'call-1'", "Exception while executing 'StartStream': ", "stream already exists",
                   "RequestExit selfDestroy=false", "Delayed exit"}}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// Speakers that cannot be opened when the switch starts the streams again: the guard's line and
// the exit request, not a halt.
TEST_F(EngineTest, ABridgeThatFailsWhileTheSwitchRestartsStreamsIsTheGuardsExit)
{
    ::setenv("VX_VIRTUAL_AUDIO",
             R"({"devices":[{"id":"spk","name":"Desk Speakers","direction":"output","default":true},)"
             R"({"id":"mic","name":"Desk Microphone","direction":"input","default":true,"source":"tone:440"},)"
             R"({"id":"bad","name":"Broken Speakers","direction":"output","sink":"wav:/nonexistent/spk.wav"}]})",
             1);
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=50\n");
    auto engine = StartConnected();
    // A call must exist so the switch has a stream to restart.
    m_controller->Send(PcmuCall());
    ASSERT_TRUE(WaitLog("AddStream 'call-1'"));
    SetAudioDeviceRequest request;
    request.m_microphone.m_uiName = L"Desk Microphone";
    request.m_speaker.m_uiName = L"Broken Speakers";
    // Switching to the broken speakers restarts the one stream, which can't be created; the guard
    // then requests the exit.
    m_controller->Send(request);
    // The engine ends the connection itself.
    EXPECT_TRUE(m_controller->m_peer.WaitClosed(20000));
    ASSERT_EQ(engine->Wait(), 0);
    const std::string logs = m_sandbox.Logs();
    for (const char* line : {"Restarts 1 streams and restore global state...",
                             "Can`t create stream. Reason: ", "Exception while executing 'StartStream': ",
                             "RequestExit selfDestroy=false"})
        EXPECT_NE(logs.find(line), std::string::npos) << line << "\n" << logs;
}

// A microphone that cannot be opened: the engine's driver plays on without it.
TEST_F(EngineTest, AMicrophoneThatCannotBeOpenedLeavesTheCallOnPlaybackOnly)
{
    ::setenv("VX_VIRTUAL_AUDIO",
             R"({"devices":[{"id":"spk","name":"Desk Speakers","direction":"output","default":true},)"
             R"({"id":"mic","name":"Desk Microphone","direction":"input","default":true,"source":"tone:440"},)"
             R"({"id":"bad","name":"Broken Microphone","direction":"input","source":"wav:/nonexistent/mic.wav"}]})",
             1);
    // No config.ini is written, so the exit after the close uses the engine's default delay.
    auto engine = StartConnected();
    m_controller->Send(PcmuCall());
    ASSERT_TRUE(WaitLog("AddStream 'call-1'"));
    SetAudioDeviceRequest request;
    request.m_microphone.m_uiName = L"Broken Microphone";
    request.m_speaker.m_uiName = L"Desk Speakers";
    m_controller->Send(request);
    // The switch to the broken microphone falls back to playback, and playback starts.
    ASSERT_TRUE(WaitLog("Will trying to use playback stream only."));
    ASSERT_TRUE(WaitLog("first frame playback"));
    // No command raised an exception: the fallback is not the guard's exit.
    EXPECT_EQ(Count("Exception while executing"), 0u);
    m_controller->m_peer.Close();
    ASSERT_EQ(engine->Wait(), 0);
}

TEST_F(EngineTest, AMalformedExitDelayHaltsWithTheConversionError)
{
    // A non-numeric delay that can't be converted.
    m_sandbox.WriteFile("config.ini", "VX_DelayExit=soon\n");
    auto engine = StartConnected();
    m_controller->m_peer.Close();
    // Only that the process ended is checked, with any code, because the conversion error halts it
    // instead of a normal exit.
    ASSERT_TRUE(engine->Wait().has_value());
    // The halt and the offending value are both reported on stderr.
    EXPECT_NE(engine->Stderr().find("Halt on unexpected exception"), std::string::npos) << engine->Stderr();
    EXPECT_NE(engine->Stderr().find("value 'soon'"), std::string::npos) << engine->Stderr();
}

}  // namespace
