// The engine's driver over VxSnd: on the virtual devices and on the test run's sound server, a
// stream at 48 kHz carries the microphone through the chain, and its stop ends the device thread
// through a refused frame without waiting out the time limit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "DriverTestEnv.h"
#include "PjsAudioDev/FactoryDriver.h"
#include "ProtoTestSupport.h"

namespace {

using namespace DriverTest;

// "unix:<socket>" of the test run's first sound server (defaults "VxSpeakers", "VxMicrophone").
std::string TestPulseServer()
{
    // Without VX_TEST_TMP there is no server to reach, and the empty result makes the sound-server
    // case skip.
    const char* tmp = std::getenv("VX_TEST_TMP");
    if (tmp == nullptr)
        return {};
    const std::string socket = std::string(tmp) + "/pulse/native";
    // The server counts as present only if its native socket file exists; the address then has the
    // form unix:<path>.
    return ::access(socket.c_str(), F_OK) == 0 ? "unix:" + socket : std::string();
}

// Counters shared between the stream's callbacks and the test thread, which polls them while the
// stream runs, hence the atomics.
struct Frames {
    std::atomic<int> captured{0};
    std::atomic<int> played{0};
    std::atomic<double> peak{0};

    static pj_status_t Capture(void* user, pjmedia_frame* f)
    {
        Frames& self = *static_cast<Frames*>(user);
        const short* s = static_cast<const short*>(f->buf);
        double peak = 0;
        for (std::size_t i = 0; i < f->size / 2; ++i)
            peak = std::max(peak, std::abs(static_cast<double>(s[i])));
        // Reading and storing are two separate atomic operations here, not one read-modify-write,
        // so peak holds the largest absolute sample seen across frames.
        if (peak > self.peak)
            self.peak = peak;
        ++self.captured;
        return PJ_SUCCESS;
    }
    static pj_status_t Playback(void* user, pjmedia_frame* f)
    {
        // Plays silence and counts each frame for the start condition each round waits on.
        std::fill_n(static_cast<short*>(f->buf), f->size / 2, short{0});
        ++static_cast<Frames*>(user)->played;
        return PJ_SUCCESS;
    }
};

struct BackendCase {
    const char* name;
    pjsub_vxsnd_mode mode;
    const char* speakers;
    const char* microphone;
};

void PrintTo(const BackendCase& c, std::ostream* os)
{
    *os << c.name;
}

class DriverDeviceTest : public ::testing::TestWithParam<BackendCase> {};

TEST_P(DriverDeviceTest, AStreamRunsTheMicrophoneThroughAndStopsThroughARefusedFrame)
{
    const BackendCase& c = GetParam();
    std::string server;
    if (c.mode == PJSUB_VXSND_PULSE) {
        server = TestPulseServer();
        if (server.empty())
            GTEST_SKIP() << "no sound server: scripts/test-services.sh starts one under VX_TEST_TMP";
    }
    ProtoTest::LogCapture capture;
    // The virtual microphone plays a tone.
    ::setenv("PJSUB_VIRT_CAPTURE", "sine:1000:-10", 1);
    PjWorld world(c.mode, server);
    ::unsetenv("PJSUB_VIRT_CAPTURE");
    ASSERT_EQ(pjsub_vxsnd_get_mode(), c.mode);
    // Counted before the driver is created: its speakers are expected right after the real devices
    // and its microphone after those, e.g. with 3 real devices at indices 3 and 4.
    const unsigned realDevices = pjmedia_aud_dev_count();
    DriverSetup setup;
    setup.m_init.m_devInputId = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    setup.m_init.m_devOutputId = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    auto driver = PjsAudioDev::IDriver::Create(setup.m_init);
    const PjsAudioDev::DriverInformation info = driver->Info();
    EXPECT_EQ(info.m_outputGlobalIdx, static_cast<int>(realDevices));
    EXPECT_EQ(info.m_inputGlobalIdx, static_cast<int>(realDevices) + 1);
    pjmedia_aud_dev_info dev{};
    ASSERT_EQ(pjmedia_aud_dev_get_info(info.m_outputGlobalIdx, &dev), PJ_SUCCESS);
    EXPECT_EQ(std::string(dev.name), std::string(c.speakers) + "@VxSnd");
    ASSERT_EQ(pjmedia_aud_dev_get_info(info.m_inputGlobalIdx, &dev), PJ_SUCCESS);
    EXPECT_EQ(std::string(dev.name), std::string(c.microphone) + "@VxSnd");

    pjmedia_aud_param p{};
    ASSERT_EQ(pjmedia_aud_dev_default_param(info.m_outputGlobalIdx, &p), PJ_SUCCESS);
    p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    p.rec_id = info.m_inputGlobalIdx;
    p.play_id = info.m_outputGlobalIdx;
    // Frames of 10 ms, e.g. 480 samples at 48 kHz.
    p.samples_per_frame = p.clock_rate / 100;
    Frames frames;
    pjmedia_aud_stream* s = nullptr;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &Frames::Capture, &Frames::Playback, &frames, &s), PJ_SUCCESS);
    // The same stream is started and stopped twice, so a start after a stop has to deliver frames
    // again; before holds the capture count of the previous round.
    for (int round = 0; round < 2; ++round) {
        const int before = frames.captured;
        ASSERT_EQ(pjmedia_aud_stream_start(s), PJ_SUCCESS);
        // Needs more than 20 new captured frames this round and more than 20 played frames in
        // total, within 20 s.
        ASSERT_TRUE(ProtoTest::WaitUntil([&] { return frames.captured > before + 20 && frames.played > 20; }, 20000));
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(pjmedia_aud_stream_stop(s), PJ_SUCCESS);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
        // The stop time is only printed; the absence of a timeout is checked through the log
        // below.
        std::printf("%s: stop took %lld ms (limit 30000)\n", c.name, static_cast<long long>(ms));
    }
    EXPECT_EQ(pjmedia_aud_stream_destroy(s), PJ_SUCCESS);
    // Each of the two stops logs one thread wait, which must be at Info level, end in OK or the
    // special case, and never report a timeout.
    const auto waits = capture.Matching("Wait for thread ");
    ASSERT_EQ(waits.size(), 2u);
    for (const std::string& line : waits) {
        EXPECT_TRUE(line.find("|Info|") != std::string::npos &&
                    (line.find("): OK") != std::string::npos || line.find("(special case)") != std::string::npos))
            << line;
        EXPECT_EQ(line.find("Timeout"), std::string::npos) << line;
    }
    // Only the virtual backend takes its microphone signal from PJSUB_VIRT_CAPTURE, so the tone's
    // peak is checked only there.
    if (c.mode == PJSUB_VXSND_VIRTUAL) {
        // The virtual microphone's tone came through the chain.
        EXPECT_GT(frames.peak.load(), 1000.0);
    }
}

// Each instance is named after its case, so the two backends show up as Virtual and SoundServer.
INSTANTIATE_TEST_SUITE_P(Backends, DriverDeviceTest,
                         ::testing::Values(BackendCase{"Virtual", PJSUB_VXSND_VIRTUAL, "Virtual Speakers",
                                                       "Virtual Microphone"},
                                           BackendCase{"SoundServer", PJSUB_VXSND_PULSE, "VxSpeakers", "VxMicrophone"}),
                         [](const ::testing::TestParamInfo<BackendCase>& info) { return std::string(info.param.name); });

}  // namespace
