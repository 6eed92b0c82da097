#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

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

}  // namespace
