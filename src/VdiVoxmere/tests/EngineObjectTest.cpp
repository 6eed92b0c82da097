#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Controller.h"
#include "NyNet/HostAddr.h"
#include "ProtoTestSupport.h"
#include "VdiVoxmere/Voxmere.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/ControlResponses.h"
#include "VoxmereControl/DevVolume.h"
#include "VoxmereControl/IVxcClient.h"

// The engine object on a test's engine thread against a controller in the test, on the media
// library's virtual devices.
namespace {

using namespace VoxmereControl;

// Every command that needs the media world, as a controller may send them at once after the
// connection: they reach the engine before its posted connection step has made that world.
void SendEveryCommand(IVxcClientEvents& events)
{
    StreamStartData start;
    start.m_name = "call-1";
    events.OnStartStream(start);
    StreamStopData stop;
    stop.m_name = "call-1";
    events.OnStopStream(stop);
    DtmfData dtmf;
    dtmf.m_streamName = "call-1";
    dtmf.m_digits = std::string("12");
    events.OnSendDtmf(dtmf);
    DtmfPlayer player;
    player.m_name = "player";
    player.m_dtmf = std::string("12");
    events.OnCreateDtmfPlayer(player);
    DtmfDetector detector;
    detector.m_name = "detector";
    detector.m_start = true;
    events.OnSetDtmfDetector(detector);
    GlobalState state;
    state.m_muted = true;
    events.OnGlobalStateChanged(state);
    VoxmereControl::SetSpkDigitalLevel spk;
    spk.m_level = 50;
    events.SetSpkDigitalLevel(spk);
    VoxmereControl::SetMicDigitalLevel mic;
    mic.m_level = 50;
    events.SetMicDigitalLevel(mic);
    MicLevelTrackingEnable tracking;
    tracking.m_enable = true;
    events.EnableMicTracking(tracking);
    AgcCtrl agc;
    agc.m_enable = true;
    events.SetAgcEnable(agc);
    events.OnPlayFile(TestAudioDev{});
}

TEST(EngineObject, CommandsBeforeTheConnectionStepAreDroppedAndTheEngineGoesOn)
{
    ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
    ::unsetenv("VX_VIRTUAL_AUDIO");
    ProtoTest::LogCapture capture;
    VoxmereControlTest::Controller controller;
    ProtoTest::TestThread engine("Voxmere");
    engine.RunSync([&] {
        Utils::IVirtualDestroy* created = VdiVoxmere::CreateVoxmere(
            TcpClientArg{NyNet::HostAddr("127.0.0.1", controller.m_peer.Port())}, /*ppid=*/0, /*selfDestroy=*/false);
        SendEveryCommand(dynamic_cast<IVxcClientEvents&>(*created));
    });
    for (const char* command : {"StartStream", "StopStream", "SendDtmf", "CreateDtmfPlayer", "SetDtmfDetector",
                                "OnGlobalStateChanged", "SetSpkDigitalLevel", "SetMicDigitalLevel"}) {
        EXPECT_EQ(capture.Matching(std::string("R.Voxmere|Error|") + command +
                                   " dropped: no media before the connection is handled")
                      .size(),
                  1u)
            << command;
    }
    EXPECT_EQ(capture.Matching("R.Voxmere|Warning|Can`t EnableMicTracking(true). No pjMedia.").size(), 1u);
    EXPECT_EQ(capture.Matching("R.Voxmere|Warning|Can`t OnAgcEnable(true). No pjMedia.").size(), 1u);
    EXPECT_EQ(capture.Matching("R.Voxmere|Warning|Can`t OnPlayFile. No pjMedia.").size(), 1u);

    // The connection is handled as usual afterwards.
    ASSERT_TRUE(controller.m_peer.Accept(20000));
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(controller.ReadPacket(), nullptr);
    EXPECT_NE(controller.m_received[0]->As<ClientInfo>(), nullptr);
    EXPECT_NE(controller.m_received[1]->As<AudioDeviceListUpdate>(), nullptr);
    EXPECT_NE(controller.m_received[2]->As<DevVolume>(), nullptr);

    // Tracking keeps the driver's capture running and its levels reach the client while the
    // engine ends with the thread: the media world goes before the client and the level control.
    MicLevelTrackingEnable tracking;
    tracking.m_enable = true;
    controller.Send(tracking);
    ASSERT_TRUE(capture.WaitFor("Start SilencePlayer", 20000));
    engine.Join();
    EXPECT_TRUE(capture.Matching("Exception while executing").empty());
    EXPECT_TRUE(capture.Matching("RequestExit").empty());
}

}  // namespace
