// The stream's capture and playback chain with recording stages, fed frame by frame through a
// hand-driven real driver: call order, synchronisation, instant mute, the microphone-stream
// check, the flow statistics with their periodic difference record, and the level control.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "DriverTestEnv.h"
#include "PjsAudioDev/FactoryDriver.h"
#include "PjsAudioDev/StreamFlowStat.h"
#include "ProtoTestSupport.h"

namespace {

using namespace DriverTest;

// What the stages and the library's callbacks were called for, in order.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<bool> silentCaptures;  // per frame the library received
    bool aecOk = true;
    bool levelActive = false;

    void Add(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        names.push_back(name);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(names, {});
    }
};

class RecordingAec final : public PjsAudioDev::IAec {
public:
    explicit RecordingAec(Calls& calls) : m_calls(calls) {}
    bool ProcessSpkFrame(NyDsp::RawFrame<short>&) override
    {
        m_calls.Add("spk");
        return true;
    }
    bool ProcessMicFrame(NyDsp::RawFrame<short>&) override
    {
        m_calls.Add("mic");
        return m_calls.aecOk;
    }
    unsigned SamplesPerFrame() const override { return 480; }
    unsigned GetFreq() const override { return 48000; }
    int ResetCount() const override { return 0; }

private:
    Calls& m_calls;
};

class RecordingLevel final : public PjsAudioDev::IMicLevel {
public:
    explicit RecordingLevel(Calls& calls) : m_calls(calls) {}
    void ProcessFrame(int frameNumber, NyDsp::RawFrame<short>) override
    {
        m_calls.Add("level" + std::to_string(frameNumber));
    }
    bool IsActive() const override { return m_calls.levelActive; }

private:
    Calls& m_calls;
};

class RecordingNc final : public PjsAudioDev::INoiseCancellation {
public:
    explicit RecordingNc(Calls& calls) : m_calls(calls) {}
    bool Start() override { return true; }
    void ProcessFrame(NyDsp::RawFrame<short>&) override { m_calls.Add("nc"); }
    void Stop() override {}

private:
    Calls& m_calls;
};

pj_status_t LibraryCapture(void* user, pjmedia_frame* f)
{
    Calls& calls = *static_cast<Calls*>(user);
    calls.Add("rec");
    const short* s = static_cast<const short*>(f->buf);
    std::lock_guard<std::mutex> lock(calls.mutex);
    calls.silentCaptures.push_back(std::all_of(s, s + f->size / 2, [](short v) { return v == 0; }));
    return PJ_SUCCESS;
}

pj_status_t LibraryPlayback(void* user, pjmedia_frame* f)
{
    static_cast<Calls*>(user)->Add("play");
    std::fill_n(static_cast<short*>(f->buf), f->size / 2, short{500});
    return PJ_SUCCESS;
}

class ChainTest : public ::testing::Test {
protected:
    ChainTest()
    {
        m_setup.m_profile.Lock()->m_stopWaitMs = 0;
        PjsAudioDev::VoiceStages& stages = m_setup.m_init.m_voiceStages;
        stages.m_createWebRtcAec = [this](const NyLogV2::Log&, unsigned, unsigned) {
            return std::make_unique<RecordingAec>(m_calls);
        };
        stages.m_createMicLevel = [this](const NyLogV2::Log&, unsigned, auto, auto) {
            return std::make_unique<RecordingLevel>(m_calls);
        };
        stages.m_createNoiseCancellation = [this](unsigned, unsigned) { return std::make_unique<RecordingNc>(m_calls); };
    }

    // Opens and starts the engine's stream on one device for both directions.
    void Open()
    {
        m_setup.m_init.m_devInputId = 0;
        m_setup.m_init.m_devOutputId = 0;
        m_driver = PjsAudioDev::IDriver::Create(m_setup.m_init);
        pjmedia_aud_param p{};
        p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
        p.rec_id = p.play_id = m_driver->Info().m_outputGlobalIdx;
        p.clock_rate = 48000;
        p.channel_count = 1;
        p.samples_per_frame = 480;
        p.bits_per_sample = 16;
        ASSERT_EQ(pjmedia_aud_stream_create(&p, &LibraryCapture, &LibraryPlayback, &m_calls, &m_stream), PJ_SUCCESS);
        m_real = m_hand.Last();
        ASSERT_EQ(pjmedia_aud_stream_start(m_stream), PJ_SUCCESS);
    }
    void TearDown() override
    {
        if (m_stream != nullptr) {
            if (m_real->started)
                pjmedia_aud_stream_stop(m_stream);
            pjmedia_aud_stream_destroy(m_stream);
        }
    }
    pj_status_t Capture(short value = 1000)
    {
        std::vector<short> buf(480, value);
        return HandDriver::Capture(*m_real, buf);
    }
    pj_status_t Playback()
    {
        std::vector<short> buf(480, 0);
        return HandDriver::Playback(*m_real, buf);
    }

    ProtoTest::LogCapture m_capture;
    Calls m_calls;
    PjWorld m_world;
    HandDriver m_hand{{{"Headset", 1, 1}}};
    DriverSetup m_setup;
    std::unique_ptr<PjsAudioDev::IDriver> m_driver;
    pjmedia_aud_stream* m_stream = nullptr;
    HandDriver::Stream* m_real = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(ChainTest, EachFrameRunsTheStagesInOrderAndTheCancellerOnceBothDirectionsRun)
{
    Open();
    // Playback before any capture: nothing reaches the canceller.
    ASSERT_EQ(Playback(), PJ_SUCCESS);
    EXPECT_EQ(m_calls.Take(), (Names{"play"}));
    ASSERT_EQ(Capture(), PJ_SUCCESS);
    EXPECT_EQ(m_calls.Take(), (Names{"level1", "nc", "rec"}));
    ASSERT_EQ(Playback(), PJ_SUCCESS);
    EXPECT_EQ(m_calls.Take(), (Names{"play", "spk"}));
    for (int frame = 2; frame <= 4; ++frame) {
        ASSERT_EQ(Capture(), PJ_SUCCESS);
        EXPECT_EQ(m_calls.Take(), (Names{"level" + std::to_string(frame), "mic", "nc", "rec"}));
        ASSERT_EQ(Playback(), PJ_SUCCESS);
        EXPECT_EQ(m_calls.Take(), (Names{"play", "spk"}));
    }
    // A frame the canceller leaves untouched skips the suppressor.
    m_calls.aecOk = false;
    ASSERT_EQ(Capture(), PJ_SUCCESS);
    EXPECT_EQ(m_calls.Take(), (Names{"level5", "mic", "rec"}));

    const auto synced = m_capture.Matching("Audio streams synchronyzed after ");
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_NE(synced[0].find("|Info|Audio streams synchronyzed after "), std::string::npos);
    EXPECT_NE(synced[0].find("frame diff, played-captured: = 2-1; ."), std::string::npos) << synced[0];
    EXPECT_EQ(m_capture.Matching("first frame capture").size(), 1u);
    EXPECT_EQ(m_capture.Matching("first frame playback").size(), 1u);
}

TEST_F(ChainTest, AfterStopEveryFrameIsRefusedAndNothingRuns)
{
    Open();
    ASSERT_EQ(Capture(), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_aud_stream_stop(m_stream), PJ_SUCCESS);
    m_calls.Take();
    EXPECT_EQ(Capture(), PJMEDIA_EAUD_INVCAP);
    EXPECT_EQ(Playback(), 420008);
    EXPECT_TRUE(m_calls.Take().empty());
}

// The mute flag is read every 10th captured frame: a change reaches the audio within 10 frames.
TEST_F(ChainTest, MuteAndUnmuteReachTheAudioWithinTenFrames)
{
    Open();
    const auto firstWith = [&](bool silent, std::size_t from) {
        std::lock_guard<std::mutex> lock(m_calls.mutex);
        for (std::size_t i = from; i < m_calls.silentCaptures.size(); ++i) {
            if (m_calls.silentCaptures[i] == silent)
                return i;
        }
        return m_calls.silentCaptures.size();
    };
    for (int i = 0; i < 5; ++i)
        Capture();
    m_setup.m_profile.Lock()->m_instaMuted = true;
    for (int i = 0; i < 20; ++i)
        Capture();
    const std::size_t muted = firstWith(true, 0);
    EXPECT_LE(muted - 5, 10u);
    EXPECT_EQ(firstWith(false, muted), 25u);
    m_setup.m_profile.Lock()->m_instaMuted = false;
    for (int i = 0; i < 20; ++i)
        Capture();
    const std::size_t unmuted = firstWith(false, muted);
    EXPECT_LE(unmuted - 25, 10u);
    std::printf("mute took effect after %zu frames, unmute after %zu (goal: at most 10)\n", muted - 5 + 1,
                unmuted - 25 + 1);
    EXPECT_EQ(m_capture.Matching(".Stream-").size() > 0, true);
    EXPECT_EQ(m_capture.Matching("|Info|Muted").size(), 1u);
    EXPECT_EQ(m_capture.Matching("|Info|Unmuted").size(), 2u);  // at creation and on the change
}

TEST_F(ChainTest, AMicrophoneThatStopsDeliveringIsReportedOnceAfter350Frames)
{
    Open();
    ASSERT_EQ(Capture(), PJ_SUCCESS);
    for (int i = 0; i < 351; ++i)
        ASSERT_EQ(Playback(), PJ_SUCCESS);
    EXPECT_EQ(m_setup.m_micIssues, 0);
    ASSERT_EQ(Playback(), PJ_SUCCESS);
    EXPECT_EQ(m_setup.m_micIssues, 1);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(Playback(), PJ_SUCCESS);
    EXPECT_EQ(m_setup.m_micIssues, 1);
    const auto issues = m_capture.Matching("|Warning|Mic stream issue; Playback statistic: PeriodMs ");
    ASSERT_EQ(issues.size(), 1u);
    // The check comes before the frame is counted (the rate follows only when a millisecond passed).
    EXPECT_NE(issues[0].find("; FrameCount 351;"), std::string::npos) << issues[0];
    EXPECT_NE(issues[0].find("Capture statistic: PeriodMs "), std::string::npos) << issues[0];
}

TEST_F(ChainTest, StopLogsBothDirectionsStatistics)
{
    Open();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Playback(), PJ_SUCCESS);
    // The rate needs a period of at least a millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(pjmedia_aud_stream_stop(m_stream), PJ_SUCCESS);
    const auto lines = m_capture.Matching("Playback statistic: PeriodMs ");
    ASSERT_EQ(lines.size(), 1u);
    // Playback alone: from the third frame on the difference to no captures reaches 3.
    EXPECT_NE(lines[0].find("; FrameCount 10; Avg kHz "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("; Delta over 3 -- count 8 (80%); max delta value 10 frames at #10 frame"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("Capture statistic: PeriodMs "), std::string::npos);
    EXPECT_NE(lines[0].find("; FrameCount 0; no stream!! "), std::string::npos);
}

struct DiffLogCase {
    const char* name;
    int periodMs;
    // The texts after "Streams diff (playback-capture) " when the first three frames come within the period.
    std::vector<std::string> records;
};

void PrintTo(const DiffLogCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamsDiffLogTest : public ::testing::TestWithParam<DiffLogCase> {};

// The playback-minus-capture record: at the first frame, then on the first frame after each
// period; the extremes of the records when the stream goes (0-0 without records).
TEST_P(StreamsDiffLogTest, RecordsTheDifferenceOncePerPeriodAndItsExtremesAtTheEnd)
{
    using Clock = std::chrono::steady_clock;
    const int period = GetParam().periodMs;
    ProtoTest::LogCapture capture;
    NyLogV2::Log parent(NyLogV2::LogRoot::RootLog(), "ProxyDrv");
    PjsAudioDev::StreamFlowStatImpl playback(480, 3);
    PjsAudioDev::StreamFlowStatImpl captured(480, 3);
    playback.Start();
    captured.Start();
    const auto records = [&] { return capture.Matching("Streams diff (playback-capture) ").size(); };
    // What each record must say: the difference when its tick came, and the extremes of those.
    std::vector<std::string> expected;
    int low = 0;
    int high = 0;
    bool inTime = false;  // no record came before the first period was over
    {
        PjsAudioDev::StreamsDiffLog diff(playback, captured, parent, period);
        // Record k is due at the first record's time plus k periods; that time lies between what
        // the clock read around the first tick. A tick held up for long is on time all the same.
        Clock::time_point firstBefore;
        Clock::time_point firstAfter;
        // A tick as the device thread makes one per frame; true when it recorded.
        const auto tick = [&] {
            const std::size_t k = records();
            const auto before = Clock::now();
            diff.Tick();
            const auto after = Clock::now();
            const bool recorded = records() > k;
            if (period > 0 && k > 0) {
                const auto due = std::chrono::milliseconds(period) * static_cast<int>(k);
                if (after < firstBefore + due) {
                    EXPECT_FALSE(recorded) << "record " << k << " came within its period";
                }
                if (before >= firstAfter + due) {
                    EXPECT_TRUE(recorded) << "record " << k << " did not come after its period";
                }
            }
            if (recorded) {
                const int d = playback.FrameCount() - captured.FrameCount();
                expected.push_back("= " + std::to_string(d) + ".");
                low = std::min(low, d);
                high = std::max(high, d);
            }
            return recorded;
        };
        // Ticks every millisecond until the next record (with a period; without one, ticks once).
        const auto tickToTheNextRecord = [&] {
            if (period == 0) {
                tick();
                return;
            }
            ASSERT_TRUE(ProtoTest::WaitUntil(tick, period + 10000)) << "no record " << records();
        };

        firstBefore = Clock::now();
        tick();
        firstAfter = Clock::now();
        EXPECT_EQ(records(), period > 0 ? 1u : 0u);
        for (int i = 0; i < 3; ++i) {
            PjsAudioDev::StreamFlowStatImpl::CountFrame(playback, captured);
            tick();
        }
        inTime = records() == (period > 0 ? 1u : 0u);
        tickToTheNextRecord();
        for (int i = 0; i < 5; ++i)
            PjsAudioDev::StreamFlowStatImpl::CountFrame(captured, playback);
        tickToTheNextRecord();
    }
    expected.push_back("min-max: = " + std::to_string(low) + "-" + std::to_string(high) + ".");
    std::vector<std::string> texts;
    for (const std::string& line : capture.Matching("Streams diff (playback-capture) ")) {
        EXPECT_NE(line.find(".ProxyDrv.AudioStat"), std::string::npos) << line;
        EXPECT_NE(line.find("|Info|"), std::string::npos) << line;
        texts.push_back(line.substr(line.find("Streams diff (playback-capture) ") + 32));
    }
    EXPECT_EQ(texts, expected);
    // The table's records are those of a run whose first three frames came within the period.
    if (inTime) {
        EXPECT_EQ(texts, GetParam().records);
    }
    std::printf("[ figure ] %s: first three frames %s the period\n", GetParam().name,
                inTime ? "within" : "after");
}

INSTANTIATE_TEST_SUITE_P(
    Periods, StreamsDiffLogTest,
    ::testing::Values(DiffLogCase{"EveryHalfSecond", 500, {"= 0.", "= 3.", "= -2.", "min-max: = -2-3."}},
                      DiffLogCase{"Disabled", 0, {"min-max: = 0-0."}}),
    [](const ::testing::TestParamInfo<DiffLogCase>& info) { return std::string(info.param.name); });

TEST_F(ChainTest, GainControlSetsTheMicrophoneLevelEachTimeItBecomesActive)
{
    Open();
    m_calls.levelActive = true;
    Capture();
    Playback();
    EXPECT_EQ(m_setup.m_levelCtrl.m_setCalls, 1);
    EXPECT_EQ(m_setup.m_levelCtrl.m_level, 50);
    m_calls.levelActive = false;
    Capture();
    m_calls.levelActive = true;
    Capture();
    EXPECT_EQ(m_setup.m_levelCtrl.m_setCalls, 2);
}

TEST_F(ChainTest, WithoutTheLevelControlEachTryIsLogged)
{
    auto host = std::make_unique<Utils::WeakRefHost>();
    m_setup.m_init.m_levelCtrl = host->Create<Pjsua::IAudioLevelCtrl*>(&m_setup.m_levelCtrl);
    host.reset();
    Open();
    m_calls.levelActive = true;
    Capture();
    Capture();
    EXPECT_EQ(m_capture.Matching("|Error|Lost IAudioLevelCtrl").size(), 2u);
    EXPECT_EQ(m_setup.m_levelCtrl.m_setCalls, 0);
}

}  // namespace
