// Gain steering in a running stream of the engine's driver: a talker in front of a virtual
// microphone whose capture follows the device level, which the engine's level control moves by
// the corrections the stream asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "PjsAudioDev/agc/VoiceStagesFactory.h"
#include "PjsAudioDev/aec/tests/VoiceSignals.h"
#include "PjsAudioDev/tests/DriverTestEnv.h"
#include "ProtoTestSupport.h"

namespace {

using namespace VoiceTest;

double FramePowerDb(const short* f, unsigned n)
{
    double sum = 0;
    for (unsigned i = 0; i < n; ++i)
        sum += double(f[i]) * f[i];
    return 10 * std::log10(std::max(sum / n, 1e-3) / 1073741824.0);
}

// The device: the talker scaled by the level in percent, with the powers of the frames it gave.
// The level control: corrections move the level within [minimum, 100] and note the freshest peak
// the microphone gave before each step.
class TalkerDevice final : public Pjsua::IAudioLevelCtrl {
public:
    TalkerDevice(std::vector<short> talk, int level) : m_talk(std::move(talk)), m_level(level) {}

    static void Source(void* user, pj_int16_t* samples, unsigned count, unsigned, unsigned)
    {
        TalkerDevice& self = *static_cast<TalkerDevice*>(user);
        std::lock_guard<std::mutex> lock(self.m_mutex);
        for (unsigned i = 0; i < count; ++i, ++self.m_at) {
            samples[i] = self.m_at < self.m_talk.size() ? ToSample(self.m_talk[self.m_at] * self.m_level / 100.0) : 0;
            self.m_given.push_back(samples[i]);
        }
        self.m_recent.push_back(FramePowerDb(samples, count));
        if (self.m_recent.size() > 41)
            self.m_recent.pop_front();
    }

    std::int32_t MaxGainPercent() const override { return 100; }
    void Reserved1(std::int32_t) override {}
    void Reserved2(std::int32_t) override {}
    std::int32_t GetMicLevel() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_level;
    }
    // The stream sets the level once its level stage becomes active.
    void SetMicLevel(std::int32_t level) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_level = level;
    }
    void Reserved3(std::int32_t) override {}
    void CorrectMicGain(std::int32_t delta, std::int32_t minLevel) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const double peak = m_recent.empty() ? -100 : *std::max_element(m_recent.begin(), m_recent.end());
        (delta > 0 ? m_upPeaks : m_downPeaks).push_back(peak);
        m_level = std::clamp(m_level + delta, static_cast<int>(minLevel), 100);
    }

    bool Done()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_at >= m_talk.size();
    }

    std::mutex m_mutex;
    const std::vector<short> m_talk;
    std::size_t m_at = 0;
    int m_level;
    std::deque<double> m_recent;
    std::vector<double> m_given;  // everything the microphone gave
    std::vector<double> m_upPeaks, m_downPeaks;
};

// What the media library received from the microphone.
struct Received {
    static pj_status_t Capture(void* user, pjmedia_frame* f)
    {
        Received& self = *static_cast<Received*>(user);
        const short* s = static_cast<const short*>(f->buf);
        std::lock_guard<std::mutex> lock(self.mutex);
        self.samples.insert(self.samples.end(), s, s + f->size / 2);
        return PJ_SUCCESS;
    }
    std::mutex mutex;
    std::vector<double> samples;
};

pj_status_t PlaySilence(void*, pjmedia_frame* f)
{
    std::fill_n(static_cast<short*>(f->buf), f->size / 2, short{0});
    return PJ_SUCCESS;
}

struct GainCase {
    double talkerDbfs;  // RMS of the voiced parts at 100 %
    int startLevel;  // the stream sets 50 % when its level stage becomes active
    int lowestEnd;
    int highestEnd;
    double seconds;  // of talk: about one step per stretch of speech, a stretch every 10 s
};

void PrintTo(const GainCase& c, std::ostream* os)
{
    *os << c.talkerDbfs << " dBFS from " << c.startLevel << " % for " << c.seconds << " s";
}

class StreamGainTest : public ::testing::TestWithParam<GainCase> {};

// Steps up only while the fresh peak is below -29 dBFS (at most to 100 %), down only while it is
// above -9 dBFS (not below the minimum), none in between.
TEST_P(StreamGainTest, StepsTowardsTheBand)
{
    const GainCase& c = GetParam();
    TalkerDevice device(SpeechLike(16000, c.seconds, c.talkerDbfs, 31), c.startLevel);
    DriverTest::PjWorld world(DriverTest::PjWorld::DeskDevices(&device, &TalkerDevice::Source));
    DriverTest::DriverSetup setup;
    setup.m_init.m_levelCtrl = setup.m_host.Create<Pjsua::IAudioLevelCtrl*>(&device);
    setup.m_init.m_devInputId = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
    setup.m_init.m_devOutputId = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    setup.m_init.m_voiceStages = PjsAudioDev::MakeVoiceStages();
    auto driver = PjsAudioDev::IDriver::Create(setup.m_init);
    const PjsAudioDev::DriverInformation info = driver->Info();

    pjmedia_aud_param p{};
    ASSERT_EQ(pjmedia_aud_dev_default_param(info.m_outputGlobalIdx, &p), PJ_SUCCESS);
    p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    p.rec_id = info.m_inputGlobalIdx;
    p.play_id = info.m_outputGlobalIdx;
    p.clock_rate = 16000;
    p.channel_count = 1;
    p.samples_per_frame = 160;
    pjmedia_aud_stream* s = nullptr;
    Received received;
    ASSERT_EQ(pjmedia_aud_stream_create(&p, &Received::Capture, &PlaySilence, &received, &s), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_start(s), PJ_SUCCESS);
    ASSERT_TRUE(ProtoTest::WaitUntil([&] { return device.Done(); }, 60000));
    ASSERT_EQ(pjmedia_aud_stream_stop(s), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_destroy(s), PJ_SUCCESS);

    std::lock_guard<std::mutex> lock(device.m_mutex);
    for (double peak : device.m_upPeaks)
        EXPECT_LT(peak, -29.0) << "step up at a fresh peak of " << peak << " dBFS";
    for (double peak : device.m_downPeaks)
        EXPECT_GT(peak, -9.0) << "step down at a fresh peak of " << peak << " dBFS";
    std::printf("[ figure ] stream, talker at %.0f dBFS from %d %%: %zu steps up, %zu down, level %d %% at the end "
                "(goal %d..%d)\n",
                c.talkerDbfs, c.startLevel, device.m_upPeaks.size(), device.m_downPeaks.size(), device.m_level,
                c.lowestEnd, c.highestEnd);
    EXPECT_GE(device.m_level, c.lowestEnd);
    // The chain (level stage, canceller without a far end, suppressor) hands the talker on.
    const std::size_t to = std::min(device.m_given.size(), received.samples.size()) - 320;
    const double kept = ProjectionGainDb(received.samples, device.m_given, 5 * 16000, to, 320);
    std::printf("[ figure ] the talker through the chain: %.2f dB (goal within 1 dB)\n", kept);
    EXPECT_GT(kept, -1.0);
    EXPECT_LT(kept, 1.0);
    EXPECT_LE(device.m_level, c.highestEnd);
}

INSTANTIATE_TEST_SUITE_P(Talkers, StreamGainTest,
                         ::testing::Values(GainCase{-45, 50, 70, 100, 60}, GainCase{-3, 50, 5, 47, 60},
                                           GainCase{-22, 50, 50, 50, 40}));

}  // namespace
