#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Controller.h"
#include "OwnSoundServer.h"
#include "ProgramSandbox.h"
#include "ProtoTestSupport.h"
#include "RtpPeers.h"
#include "VirtualAudio.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/ControlResponses.h"
#include "VoxmereControl/DevVolume.h"

// The engine program on a machine without a sound device: no device layer at all, a sound server
// without sinks and sources, or a virtual set that gains its devices later. The engine must stay
// connected, report what it has and answer every request without a driver.
namespace {

using namespace VoxmereControl;
using namespace VoxmereTest;
using VoxmereControlTest::Controller;
using VoxmereControlTest::PacketPtr;
namespace fs = std::filesystem;

StreamStartData PcmuCall(const std::string& name, int remotePort)
{
    StreamStartData start;
    start.m_name = name;
    start.m_localSdp = AudioSdp(4000, "0", {"rtpmap:0 PCMU/8000", "ptime:20"});
    start.m_remoteSdp = AudioSdp(remotePort, "0", {"rtpmap:0 PCMU/8000", "ptime:20"});
    return start;
}

bool HasCrashReport(const fs::path& dir)
{
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().extension() == ".crash")
            return true;
    }
    return false;
}

class NoDeviceTestBase : public ::testing::Test {
protected:
    NoDeviceTestBase()
    {
        ::unsetenv("VX_VIRTUAL_AUDIO");
        ::unsetenv("VX_VIRTUAL_AUDIO_CTL");
        m_sandbox.WriteFile("debug.mode", "");
        m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\n");
    }
    ~NoDeviceTestBase() override
    {
        ::unsetenv("VX_VIRTUAL_AUDIO");
        ::unsetenv("VX_VIRTUAL_AUDIO_CTL");
        ::unsetenv("PULSE_SERVER");
    }

    void StartConnected()
    {
        m_engine = m_sandbox.Start({"VMware", std::to_string(::getpid()), m_controller.m_peer.Address()});
        ASSERT_TRUE(m_controller.m_peer.Accept(20000));
        ASSERT_TRUE(m_engine->WaitStdout("OnStateChanged, state: Connected\n"));
    }

    // The next packet of type T; others are skipped.
    template <class T>
    std::optional<T> Next(int packets = 20)
    {
        for (int i = 0; i < packets; ++i) {
            const PacketPtr packet = m_controller.ReadPacket();
            if (!packet)
                return std::nullopt;
            if (const auto msg = packet->As<T>())
                return *msg;
        }
        return std::nullopt;
    }

    bool WaitLog(const std::string& part, int timeoutMs = 20000) const
    {
        return ProtoTest::WaitUntil([&] { return m_sandbox.Logs().find(part) != std::string::npos; }, timeoutMs);
    }

    std::size_t Count(const std::string& part) const { return m_sandbox.CountInLogs(part); }

    // Neither a fatal end nor an exit request so far, and the disconnect ends the program normally.
    void ExpectAliveThenNormalEnd()
    {
        EXPECT_TRUE(m_engine->Running());
        EXPECT_EQ(Count("Exception while executing"), 0u) << m_sandbox.Logs();
        EXPECT_EQ(Count("RequestExit"), 0u);
        m_controller.m_peer.Close();
        const std::optional<int> code = m_engine->Wait();
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0);
        EXPECT_EQ(m_engine->Stderr().find("Aborted!"), std::string::npos) << m_engine->Stderr();
        EXPECT_FALSE(HasCrashReport(m_sandbox.Dir()));
        EXPECT_TRUE(WaitLog("Exit!", 1000));
    }

    ProtoTest::LogCapture m_capture;
    ProgramSandbox m_sandbox;
    Controller m_controller;
    std::unique_ptr<Child> m_engine;
};

struct NoDeviceCase {
    const char* m_name;
    const char* m_backend;
    bool m_emptyServer;  // a sound server of the test's own without sinks and sources
};

void PrintTo(const NoDeviceCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class NoDeviceTest : public NoDeviceTestBase, public ::testing::WithParamInterface<NoDeviceCase> {
protected:
    void SetUp() override
    {
        ::setenv("VX_AUDIO_BACKEND", GetParam().m_backend, 1);
        if (!GetParam().m_emptyServer)
            return;
        m_server = std::make_unique<PlatformMediaTest::OwnSoundServer>("nodev-pulse", std::vector<std::string>{},
                                                                       std::string(), std::string());
        if (m_server->Server().empty())
            GTEST_SKIP() << "pulseaudio could not be started";
        ::setenv("PULSE_SERVER", m_server->Server().c_str(), 1);
    }

    std::unique_ptr<PlatformMediaTest::OwnSoundServer> m_server;
};

TEST_P(NoDeviceTest, TheEngineStaysConnectedAndAnswersWithoutDriver)
{
    StartConnected();
    ASSERT_TRUE(Next<ClientInfo>(1).has_value());
    const std::optional<AudioDeviceListUpdate> lists = Next<AudioDeviceListUpdate>(1);
    ASSERT_TRUE(lists.has_value());
    EXPECT_TRUE(lists->m_speakers.m_devices.empty());
    EXPECT_EQ(lists->m_speakers.m_default, -1);
    EXPECT_TRUE(lists->m_microphones.m_devices.empty());
    EXPECT_EQ(lists->m_microphones.m_default, -1);
    const std::optional<DevVolume> volume = Next<DevVolume>(1);
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->m_deviceType, 1);
    EXPECT_EQ(volume->m_deviceName, L"");

    // Every request that needs a device, one after another.
    UdpCollector peer;
    m_controller.Send(PcmuCall("call-1", peer.Port()));
    DtmfData dtmf;
    dtmf.m_streamName = "call-1";
    dtmf.m_digits = "12";
    m_controller.Send(dtmf);
    StreamStopData stop;
    stop.m_name = "call-1";
    m_controller.Send(stop);
    DevVolume setVolume;
    setVolume.m_deviceType = 1;
    setVolume.m_deviceName = L"Desk Speakers";
    setVolume.m_deviceVolume = 0.5f;
    m_controller.Send(setVolume);
    DtmfPlayer player;
    player.m_name = "tone-1";
    player.m_dtmf = "5";
    m_controller.Send(player);
    DtmfDetector detector;
    detector.m_name = "det-1";
    detector.m_start = true;
    m_controller.Send(detector);
    detector.m_start = false;
    m_controller.Send(detector);
    GlobalState state;
    state.m_muted = true;
    state.m_micTrackiinkEnabled = true;
    m_controller.Send(state);
    AgcCtrl agc;
    agc.m_enable = true;
    m_controller.Send(agc);
    SetAudioDeviceRequest request;
    request.m_microphone.m_uiName = L"Desk Microphone";
    request.m_speaker.m_uiName = L"Desk Speakers";
    m_controller.Send(request);

    // The switch ends with the speaker's volume report.
    ASSERT_TRUE(Next<DevVolume>().has_value()) << m_sandbox.Logs();
    ASSERT_TRUE(WaitLog("HotSwitchDev complete.")) << m_sandbox.Logs();
    const std::string logs = m_sandbox.Logs();
    for (const char* line : {"Can't run stream call-1. No driver!", "Stream 'call-1' did not start; DTMF dropped",
                             "Stream 'call-1' did not start; nothing to stop", "SetVolume failed",
                             "Can't run stream tone-1. No driver!", "Can't run stream det-1. No driver!",
                             "Skipped ApplyState mute/unmute", "Can`t ctrl MicTracking. Driver not ready!",
                             "Can`t ctrl SetAgcEnable. Driver not ready!",
                             "HotSwitchDev to sys mic:'Desk Microphone', spk:'Desk Speakers'"}) {
        EXPECT_NE(logs.find(line), std::string::npos) << line;
    }
    // Both switches found no device and made no driver: a state to note, not an error.
    EXPECT_EQ(Count("No sound device to open"), 2u) << logs;
    EXPECT_EQ(Count("[Warning] |No sound device to open"), 2u) << logs;
    EXPECT_EQ(Count("AddStream '"), 0u);
    EXPECT_TRUE(peer.Packets().empty());
    ExpectAliveThenNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(Backends, NoDeviceTest,
                         ::testing::Values(NoDeviceCase{"NoDeviceLayer", "none", false},
                                           NoDeviceCase{"SoundServerWithoutDevices", "pulse", true}),
                         [](const ::testing::TestParamInfo<NoDeviceCase>& info) {
                             return std::string(info.param.m_name);
                         });

// The virtual devices, none at the start; the test adds and removes them as another program would.
class LateDeviceTest : public NoDeviceTestBase {
protected:
    LateDeviceTest() : m_controlPath((m_sandbox.Dir() / "vxctl").string())
    {
        ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
        ::setenv("VX_VIRTUAL_AUDIO", R"({"devices": []})", 1);
        ::setenv("VX_VIRTUAL_AUDIO_CTL", m_controlPath.c_str(), 1);
    }

    // One command to the engine's device set; its answer.
    std::string Control(const std::string& command) const { return VirtualAudioControl(m_controlPath, command); }

    // Reads device lists until one names the speaker as its default ("" for none).
    bool WaitForSpeaker(const std::wstring& speaker)
    {
        for (int i = 0; i < 20; ++i) {
            const std::optional<AudioDeviceListUpdate> lists = Next<AudioDeviceListUpdate>();
            if (!lists)
                return false;
            const AudioDeviceList& spk = lists->m_speakers;
            const std::wstring found =
                spk.m_default < 0 ? std::wstring() : spk.m_devices.at(static_cast<std::size_t>(spk.m_default)).m_uiName;
            if (found == speaker)
                return true;
        }
        return false;
    }

    std::string m_controlPath;
};

TEST_F(LateDeviceTest, DevicesThatAppearLaterAreTakenAndCarryACall)
{
    StartConnected();
    ASSERT_TRUE(WaitForSpeaker(L""));
    UdpCollector peer;
    m_controller.Send(PcmuCall("early", peer.Port()));
    ASSERT_TRUE(WaitLog("Can't run stream early. No driver!"));

    ASSERT_EQ(Control("add output spk Desk Speakers"), "ok");
    ASSERT_EQ(Control("add input mic Desk Microphone"), "ok");
    ASSERT_TRUE(WaitForSpeaker(L"Desk Speakers")) << m_sandbox.Logs();
    ASSERT_TRUE(WaitLog("SetSndDevice: mic-Desk Microphone spk-Desk Speakers")) << m_sandbox.Logs();
    // A start dropped without a driver is not made by a later switch.
    EXPECT_EQ(Count("AddStream 'early'"), 0u);

    m_controller.Send(PcmuCall("call-1", peer.Port()));
    EXPECT_TRUE(peer.WaitFor(0, 25, 10000)) << m_sandbox.Logs();
    DtmfDetector detector;
    detector.m_name = "det-1";
    detector.m_start = true;
    m_controller.Send(detector);
    ASSERT_TRUE(WaitLog("AddStream 'det-1'")) << m_sandbox.Logs();

    // The devices go again during the call: back to no driver, still connected.
    const std::size_t without = Count("No sound device to open");
    ASSERT_EQ(Control("remove mic"), "ok");
    ASSERT_EQ(Control("remove spk"), "ok");
    ASSERT_TRUE(ProtoTest::WaitUntil([&] { return Count("No sound device to open") > without; }, 20000))
        << m_sandbox.Logs();
    ASSERT_TRUE(WaitLog("Can't run stream call-1. No driver!")) << m_sandbox.Logs();
    StreamStopData stop;
    stop.m_name = "call-1";
    m_controller.Send(stop);
    ASSERT_TRUE(WaitLog("Stream 'call-1' did not start; nothing to stop")) << m_sandbox.Logs();
    // The listener is not made again by a switch: its stop is no fault of the controller's either.
    detector.m_start = false;
    m_controller.Send(detector);
    ASSERT_TRUE(WaitLog("Stream 'det-1' did not start; nothing to stop")) << m_sandbox.Logs();
    ExpectAliveThenNormalEnd();
}

}  // namespace
