// The voice stages in a running stream of the engine's driver: a speech-like far end played on a
// virtual speaker comes back on a virtual microphone behind a delay (the media library's loopback
// devices), and what the library receives from the microphone is measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "OwnSoundServer.h"
#include "PjsAudioDev/agc/VoiceStagesFactory.h"
#include "PjsAudioDev/aec/tests/VoiceSignals.h"
#include "PjsAudioDev/tests/DriverTestEnv.h"
#include "ProtoTestSupport.h"

namespace {

using namespace VoiceTest;

// Both directions of the stream as the media library sees them: it plays `far` frame by frame and
// keeps every captured frame.
struct Exchange {
    explicit Exchange(std::vector<short> farEnd) : far(std::move(farEnd)) {}

    static pj_status_t Capture(void* user, pjmedia_frame* f)
    {
        Exchange& self = *static_cast<Exchange*>(user);
        const short* s = static_cast<const short*>(f->buf);
        std::lock_guard<std::mutex> lock(self.mutex);
        self.captured.insert(self.captured.end(), s, s + f->size / 2);
        return PJ_SUCCESS;
    }
    static pj_status_t Playback(void* user, pjmedia_frame* f)
    {
        Exchange& self = *static_cast<Exchange*>(user);
        short* s = static_cast<short*>(f->buf);
        std::lock_guard<std::mutex> lock(self.mutex);
        for (std::size_t i = 0; i < f->size / 2; ++i, ++self.played)
            s[i] = self.played < self.far.size() ? self.far[self.played] : 0;
        return PJ_SUCCESS;
    }
    std::size_t Captured()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return captured.size();
    }

    std::mutex mutex;
    const std::vector<short> far;
    std::size_t played = 0;
    std::vector<short> captured;
};

// Plays `seconds` of a speech-like far end (after 300 ms of silence) on a stream of the engine's
// driver over the default devices and returns what the library received from the microphone. The
// canceller is the one a configuration with this "AecType" and the stream's rate gets.
std::vector<double> RunStream(unsigned rate, const std::vector<short>& far, const std::string& aecType = "WebRTC")
{
    DriverTest::DriverSetup setup;
    PjsAudioDev::ProfileConfig config;
    config.m_preferredSampleRate = rate;
    config.m_aecType = aecType;
    setup.m_profile.Lock()->m_useWebRtcAec = PjsAudioDev::MakeProfile(config, [] {}).m_useWebRtcAec;
    setup.m_init.m_devInputId = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    setup.m_init.m_devOutputId = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    setup.m_init.m_voiceStages = PjsAudioDev::MakeVoiceStages();
    auto driver = PjsAudioDev::IDriver::Create(setup.m_init);
    const PjsAudioDev::DriverInformation info = driver->Info();
    Exchange exchange(far);
    pjmedia_aud_param p{};
    EXPECT_EQ(pjmedia_aud_dev_default_param(info.m_outputGlobalIdx, &p), PJ_SUCCESS);
    p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    p.rec_id = info.m_inputGlobalIdx;
    p.play_id = info.m_outputGlobalIdx;
    p.clock_rate = rate;
    p.channel_count = 1;
    p.samples_per_frame = rate / 100;
    pjmedia_aud_stream* s = nullptr;
    EXPECT_EQ(pjmedia_aud_stream_create(&p, &Exchange::Capture, &Exchange::Playback, &exchange, &s), PJ_SUCCESS);
    if (s == nullptr)
        return {};
    EXPECT_EQ(pjmedia_aud_stream_start(s), PJ_SUCCESS);
    EXPECT_TRUE(ProtoTest::WaitUntil([&] { return exchange.Captured() >= far.size(); }, 60000));
    EXPECT_EQ(pjmedia_aud_stream_stop(s), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_aud_stream_destroy(s), PJ_SUCCESS);
    std::lock_guard<std::mutex> lock(exchange.mutex);
    return std::vector<double>(exchange.captured.begin(),
                               exchange.captured.begin() + std::min(far.size(), exchange.captured.size()));
}

std::vector<short> FarEnd(unsigned rate, double seconds)
{
    std::vector<short> far(rate * 3 / 10, 0);
    const std::vector<short> speech = SpeechLike(rate, seconds - 0.3, -20, 17);
    far.insert(far.end(), speech.begin(), speech.end());
    return far;
}

// The power (dBFS) over [from, to) of the far end at `gain`, delayed by `lag` samples.
double EchoDb(const std::vector<short>& far, double gain, std::size_t lag, std::size_t from, std::size_t to)
{
    std::vector<double> echo(to, 0.0);
    for (std::size_t i = lag; i < to; ++i)
        echo[i] = gain * far[i - lag];
    return PowerDb(echo, from, to);
}

struct EchoCase {
    unsigned rate;
    unsigned delayMs;
    const char* aecType;
    double goalDb;
};

void PrintTo(const EchoCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, " << c.delayMs << " ms, " << c.aecType;
}

class StreamEchoTest : public ::testing::TestWithParam<EchoCase> {};

// The loopback microphone returns the speaker's signal at -6 dB behind the delay, without noise;
// with the stages in the stream, the echo the library receives from 5 s on is the case's goal
// below it. The SBACP canceller rewrites the played frame, so the loopback carries its output.
TEST_P(StreamEchoTest, EchoFallsFromFiveSecondsOnLoopbackDevices)
{
    const EchoCase& c = GetParam();
    const double kLoopGain = 0.5;
    const std::string devices =
        R"({"devices": [{"id": "spk", "name": "Echo Speakers", "direction": "output", "default": true, "sink": "loopback"},)"
        R"( {"id": "mic", "name": "Echo Microphone", "direction": "input", "default": true, "source": "loopback:spk:)" +
        std::to_string(c.delayMs) + ":" + std::to_string(kLoopGain) + R"("}]})";
    ::setenv("VX_VIRTUAL_AUDIO", devices.c_str(), 1);
    // Ten times faster than real time: the stream does not know.
    ::setenv("VX_VIRTUAL_AUDIO_RATE", "10", 1);
    DriverTest::PjWorld world(PJSUB_VXSND_VIRTUAL);
    ::unsetenv("VX_VIRTUAL_AUDIO");
    ::unsetenv("VX_VIRTUAL_AUDIO_RATE");

    const std::vector<short> far = FarEnd(c.rate, 8);
    const std::vector<double> out = RunStream(c.rate, far, c.aecType);
    ASSERT_EQ(out.size(), far.size());
    const std::size_t from = 5 * c.rate, to = far.size();
    const double echoDb = EchoDb(far, kLoopGain, c.delayMs * c.rate / 1000, from, to);
    const double erle = echoDb - PowerDb(out, from, to);
    std::printf("[ figure ] stream at %u Hz with %s on loopback devices, echo path %u ms at -6 dB: ERLE %.1f dB "
                "from 5 s on (goal >= %.0f dB); echo %.1f dBFS, left %.1f dBFS\n",
                c.rate, c.aecType, c.delayMs, erle, c.goalDb, echoDb, PowerDb(out, from, to));
    EXPECT_GE(erle, c.goalDb);
}

INSTANTIATE_TEST_SUITE_P(Rates, StreamEchoTest,
                         ::testing::Values(EchoCase{16000, 120, "WebRTC", 25}, EchoCase{32000, 200, "WebRTC", 25},
                                           EchoCase{48000, 80, "WebRTC", 25}, EchoCase{16000, 120, "SBACP", 20}));

// The same through the sound server, in real time: the delay of the path is the server's, so the
// echo is taken at its quietest over delays up to 500 ms (the figure is a lower bound). The media
// library's sound-server streams keep that delay still through the device thread's stalls, so from
// 5 s on the echo is at least 25 dB down as on the loopback devices.
TEST(StreamEchoServerTest, EchoFallsFromFiveSecondsThroughTheRemappedMonitor)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a real-time goal: ThreadSanitizer slows the device thread 5-15x, so it misses the server's "
                    "periods and the echo path's delay does not stay still";
#endif
    // A null sink whose monitor a remap source offers as the microphone: the speaker heard back
    // through the server, at -6 dB.
    PlatformMediaTest::OwnSoundServer server(
        "echo-pulse",
        {"module-null-sink sink_name=echo_spk rate=48000 channels=1 sink_properties=device.description=EchoSpeakers",
         "module-remap-source master=echo_spk.monitor source_name=echo_mic channels=1 "
         "source_properties=device.description=EchoMicrophone"},
        "echo_spk", "echo_mic");
    if (server.Server().empty() || !server.Pactl("set-source-volume echo_mic 0.5"))
        GTEST_SKIP() << "pulseaudio could not be started";
    DriverTest::PjWorld world(PJSUB_VXSND_PULSE, server.Server());
    ASSERT_EQ(pjsub_vxsnd_get_mode(), PJSUB_VXSND_PULSE);
    const unsigned rate = 48000;
    const std::vector<short> far = FarEnd(rate, 7);
    const std::vector<double> out = RunStream(rate, far);
    ASSERT_EQ(out.size(), far.size());
    const std::size_t from = 5 * rate, to = far.size();
    double echoDb = 0;
    for (std::size_t lag = 0; lag <= rate / 2; lag += rate / 100)
        echoDb = std::min(echoDb, EchoDb(far, 0.5, lag, from, to));
    const double erle = echoDb - PowerDb(out, from, to);
    std::printf("[ figure ] stream at %u Hz through the sound server's remapped monitor at -6 dB: ERLE >= %.1f dB "
                "from 5 s on (goal >= 25 dB); echo >= %.1f dBFS, left %.1f dBFS\n",
                rate, erle, echoDb, PowerDb(out, from, to));
    EXPECT_GE(erle, 25.0);
}

}  // namespace
