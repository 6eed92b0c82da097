#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include <QString>

#include "Controller.h"
#include "ProgramSandbox.h"
#include "ProtoTestSupport.h"
#include "RtpPeers.h"
#include "TestWave.h"
#include "Utils/MsWaveReader.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/ControlResponses.h"

// The engine program with its voice stages in the stream, on virtual devices whose microphone
// hears the speaker back (a loopback path, 100 ms, -6 dB): an RTP peer's in-band digits, played on
// the speaker and so also heard by the microphone, still reach the detector, and the canceller
// keeps them out of what goes back to the peer.
namespace {

namespace fs = std::filesystem;
using namespace VoxmereControl;
using namespace VoxmereTest;
using VoxmereControlTest::Controller;

// Digits at 8000 Hz, 16-bit PCM: 1 s of silence, then each digit 150 ms on and 150 ms off at
// -12 dBFS peak per tone, then 1 s of silence.
void WriteDigits(const fs::path& path, const std::string& digits)
{
    static const char* keys = "123A456B789C*0#D";
    static const double rows[] = {697, 770, 852, 941};
    static const double cols[] = {1209, 1336, 1477, 1633};
    std::vector<short> s(8000, 0);
    for (char d : digits) {
        const int k = static_cast<int>(std::string(keys).find(d));
        for (int i = 0; i < 1200; ++i)
            s.push_back(static_cast<short>(8200 * (std::sin(2 * M_PI * rows[k / 4] * i / 8000.0) +
                                                   std::sin(2 * M_PI * cols[k % 4] * i / 8000.0))));
        s.resize(s.size() + 1200, 0);
    }
    s.resize(s.size() + 8000, 0);
    WriteMonoWave8k(path, s);
}

class VoiceChainTest : public ::testing::Test {
protected:
    VoiceChainTest()
    {
        ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
        ::setenv("VX_VIRTUAL_AUDIO",
                 R"({"devices": [{"id": "spk", "name": "Echo Speakers", "direction": "output", "default": true,)"
                 R"( "sink": "loopback"}, {"id": "mic", "name": "Echo Microphone", "direction": "input",)"
                 R"( "default": true, "source": "loopback:spk:100:0.5"}]})",
                 1);
        m_sandbox.WriteFile("debug.mode", "");
        m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\nAecType=WebRTC\n");
    }
    ~VoiceChainTest() override { ::unsetenv("VX_VIRTUAL_AUDIO"); }

    bool WaitLog(const std::string& part, int timeoutMs = 20000) const
    {
        return ProtoTest::WaitUntil([&] { return m_sandbox.Logs().find(part) != std::string::npos; }, timeoutMs);
    }

    ProtoTest::LogCapture m_capture;
    ProgramSandbox m_sandbox;
    Controller m_controller;
    std::unique_ptr<Child> m_engine;
};

TEST_F(VoiceChainTest, APeersDigitsReachTheDetectorAndTheirEchoStaysHere)
{
    UdpCollector peer;
    m_engine = m_sandbox.Start({"VMware", std::to_string(::getpid()), m_controller.m_peer.Address()});
    ASSERT_TRUE(m_controller.m_peer.Accept(20000));
    ASSERT_TRUE(m_engine->WaitStdout("OnStateChanged, state: Connected\n"));
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(m_controller.ReadPacket(), nullptr);
    StreamStartData start;
    start.m_name = "call-1";
    const std::vector<std::string> attributes = {"rtpmap:0 PCMU/8000", "rtpmap:101 telephone-event/8000",
                                                 "fmtp:101 0-15", "ptime:20"};
    start.m_localSdp = AudioSdp(4000, "0 101", attributes);
    start.m_remoteSdp = AudioSdp(peer.Port(), "0 101", attributes);
    m_controller.Send(start);
    // The stream's chain runs with a canceller.
    ASSERT_TRUE(WaitLog("first frame capture"));
    EXPECT_EQ(m_sandbox.Logs().find("AEC is disabled"), std::string::npos);

    DtmfDetector detector;
    detector.m_name = "det";
    detector.m_start = true;
    m_controller.Send(detector);
    ASSERT_TRUE(WaitLog("AddStream 'det'"));

    const std::string digits = "159#";
    const fs::path wav = m_sandbox.Dir() / "digits.wav";
    WriteDigits(wav, digits);
    peer.Clear();
    ASSERT_EQ(RunCommand("timeout 20 ffmpeg -nostdin -loglevel error -re -i " + wav.string() +
                         " -ac 1 -ar 8000 -af asetnsamples=n=160 -c:a pcm_mulaw -f rtp rtp://127.0.0.1:8100"),
              0);

    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.size() < 2 * digits.size() && std::chrono::steady_clock::now() < deadline) {
        const VoxmereControlTest::PacketPtr p = m_controller.ReadPacket();
        if (!p)
            continue;
        if (const auto e = p->As<ClientEvent>(); e && e->m_sender == "det" && !e->m_data.empty())
            seen += e->m_data[0];
    }
    EXPECT_EQ(seen, "D1D5D9D#");

    // What the engine sent back while the digits played: their echo, if any came through.
    std::vector<short> back;
    for (const RtpPacket& p : peer.Packets()) {
        if (p.PayloadType() != 0)
            continue;
        const std::vector<short> s = DecodePcmu(p.Payload());
        back.insert(back.end(), s.begin(), s.end());
    }
    // The strongest digit tone in any 20 ms of it.
    double echo = -120;
    for (std::size_t at = 0; at + 160 <= back.size(); at += 80) {
        const std::vector<short> window(back.begin() + at, back.begin() + at + 160);
        for (double hz : {697.0, 770.0, 852.0, 941.0, 1209.0, 1336.0, 1477.0, 1633.0})
            echo = std::max(echo, ToneDbfs(window, 8000, hz));
    }
    std::printf("[ figure ] the peer's digits (tones at -12 dBFS peak, echo path -6 dB) sent back to it: %zu "
                "samples, strongest tone in 20 ms %.1f dBFS peak (goal below -40)\n",
                back.size(), echo);
    EXPECT_LT(echo, -40.0);

    detector.m_start = false;
    m_controller.Send(detector);
    ASSERT_TRUE(WaitLog("RemoveStream 'det'"));
    m_controller.m_peer.Close();
    ASSERT_EQ(m_engine->Wait(), 0);
}

// The engine on the default virtual devices (the microphone a 1000 Hz sine at -10 dBFS peak) with
// "AecSaveToWave" on: its stream records the call's four taps into "DebugCalls" under the report
// folder.
class WaveDumpTest : public ::testing::Test {
protected:
    WaveDumpTest()
    {
        ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
        ::unsetenv("VX_VIRTUAL_AUDIO");
        ::setenv("PJSUB_VIRT_CAPTURE", "sine:1000:-10", 1);
        m_sandbox.WriteFile("debug.mode", "");
    }
    ~WaveDumpTest() override { ::unsetenv("PJSUB_VIRT_CAPTURE"); }

    // One run of the engine with a PCMU call, which opens the devices; ends once `ready` holds (or
    // after 20 s).
    template <class TReady>
    void Run(const std::string& config, TReady ready)
    {
        m_sandbox.WriteFile("config.ini", config);
        Controller controller;
        UdpCollector peer;
        std::unique_ptr<Child> engine =
            m_sandbox.Start({"VMware", std::to_string(::getpid()), controller.m_peer.Address()});
        ASSERT_TRUE(controller.m_peer.Accept(20000));
        ASSERT_TRUE(engine->WaitStdout("OnStateChanged, state: Connected\n"));
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(controller.ReadPacket(), nullptr);
        StreamStartData start;
        start.m_name = "call-1";
        const std::vector<std::string> attributes = {"rtpmap:0 PCMU/8000", "ptime:20"};
        start.m_localSdp = AudioSdp(4000, "0", attributes);
        start.m_remoteSdp = AudioSdp(peer.Port(), "0", attributes);
        controller.Send(start);
        EXPECT_TRUE(ProtoTest::WaitUntil(ready, 20000));
        controller.m_peer.Close();
        ASSERT_EQ(engine->Wait(), 0);
    }

    bool Logged(const std::string& part) const { return m_sandbox.Logs().find(part) != std::string::npos; }

    // The report folder: the one that holds "download/ringtons", which the engine makes when it
    // connects.
    fs::path ReportFolder() const
    {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_sandbox.Dir(), ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory() && it->path().filename() == "ringtons" && it->path().parent_path().filename() == "download")
                return it->path().parent_path().parent_path();
        }
        return {};
    }

    ProtoTest::LogCapture m_capture;
    ProgramSandbox m_sandbox;
};

TEST_F(WaveDumpTest, TheCallsTapsGoToTheReportFolder)
{
    // A first run without dumps shows where the report folder is.
    Run("VX_DelayExit=0\n", [&] { return Logged("first frame capture"); });
    const fs::path report = ReportFolder();
    ASSERT_FALSE(report.empty());
    const fs::path dumps = report / "DebugCalls";
    fs::create_directories(dumps);

    const auto micInput = [&]() -> fs::path {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dumps, ec))
            if (entry.path().filename().string().find("_MicInp_") != std::string::npos)
                return entry.path();
        return {};
    };
    // Two seconds of the microphone at 48 kHz on their way into the file.
    Run("VX_DelayExit=0\nAecSaveToWave=1\nNoiseCancellation=0\n", [&] {
        const fs::path path = micInput();
        std::error_code ec;
        return !path.empty() && fs::file_size(path, ec) > 2 * 48000 * 2;
    });
    EXPECT_TRUE(Logged("WaveWriters saved"));
    EXPECT_FALSE(Logged("Can't make the wave folder"));

    const std::regex name(R"(^i\d\d_(SpkInp|SpkOut|MicInp|MicOut)_cx_pt0_\d\d-\d\d-\d\d_\d\d-\d\d-\d\d-\d\d\d\.wav$)");
    std::vector<std::string> taps;
    for (const auto& entry : fs::directory_iterator(dumps)) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        EXPECT_TRUE(std::regex_match(file, m, name)) << file;
        if (!m.empty())
            taps.push_back(m[1]);
    }
    std::sort(taps.begin(), taps.end());
    EXPECT_EQ(taps, (std::vector<std::string>{"MicInp", "MicOut", "SpkInp", "SpkOut"}));

    ASSERT_FALSE(micInput().empty());
    Utils::MsWaveReader reader(QString::fromStdString(micInput().string()));
    EXPECT_EQ(reader.Format().SampleRate, 48000u);
    EXPECT_EQ(reader.Format().Channels, 1u);
    std::vector<short> samples;
    for (Utils::MsWaveReader::Iterator it(reader, 0); !it.AtEnd(); it.Next())
        samples.push_back(static_cast<short>(it.Get()));
    ASSERT_GE(samples.size(), 2u * 48000);
    const std::vector<short> last(samples.end() - 48000, samples.end());
    const double tone = ToneDbfs(last, 48000, 1000);
    std::printf("recorded microphone input: %.2f s, 1000 Hz tone %.1f dBFS peak (the device gives -10)\n",
                samples.size() / 48000.0, tone);
    EXPECT_NEAR(tone, -10, 1);
}

}  // namespace
