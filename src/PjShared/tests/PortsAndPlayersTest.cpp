#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pj/errno.h>
#include <pjmedia/frame.h>

#include "NyDsp/DtmfGenerator.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PjShared/DtmfMediaSource.h"
#include "PjShared/PjDtmfDetector.h"
#include "PjShared/PjMediaPort.h"
#include "PjShared/PjPlayer.h"
#include "PjShared/SilenceMediaSource.h"
#include "ProtoTestSupport.h"

// The engine's conference ports as the conference calls them, the players and their sources, and
// the DTMF listener.
namespace {

using namespace PjShared;

pjmedia_frame Frame(std::vector<short>& buffer)
{
    pjmedia_frame f{};
    f.type = PJMEDIA_FRAME_TYPE_AUDIO;
    f.buf = buffer.data();
    f.size = buffer.size() * sizeof(short);
    return f;
}

class PortsTest : public ::testing::Test {
protected:
    ProtoTest::LogCapture m_capture;
    ProtoTest::TestThread m_thread{"Voxmere"};
    NyLogV2::Log m_log{NyLogV2::LogRoot::RootLog(), "PjMedia"};
};

TEST_F(PortsTest, APortAnswersFramesWithoutSamplesItselfAndRefusesWithoutAFunction)
{
    int calls = 0;
    const PjMediaPortParams params(m_log, {1, 8000, 16, 160}, [&](const NyDsp::RawFrame<short>&) { return ++calls > 0; },
                                   FrameFn());
    PjMediaPort port(params, "p");
    EXPECT_EQ(m_capture.Matching("Created media params for: ch count 1, rate 8000, bits per sample 16, samples per "
                                 "frame 160")
                  .size(),
              1u);
    std::vector<short> buffer(160);
    for (pj_size_t size : {pj_size_t(0), pj_size_t(1)}) {
        pjmedia_frame f = Frame(buffer);
        f.size = size;
        f.type = PJMEDIA_FRAME_TYPE_AUDIO;
        EXPECT_EQ(PjMediaPort::GetFrame(&port.Port(), &f), PJ_SUCCESS);
        EXPECT_EQ(f.type, PJMEDIA_FRAME_TYPE_NONE);
        EXPECT_EQ(PjMediaPort::PutFrame(&port.Port(), &f), PJ_SUCCESS);
    }
    pjmedia_frame f = Frame(buffer);
    f.buf = nullptr;
    EXPECT_EQ(PjMediaPort::GetFrame(&port.Port(), &f), PJ_SUCCESS);
    EXPECT_EQ(calls, 0);
    f = Frame(buffer);
    EXPECT_EQ(PjMediaPort::GetFrame(&port.Port(), &f), PJ_SUCCESS);
    EXPECT_EQ(f.type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(PjMediaPort::PutFrame(&port.Port(), &f), PJ_EINVALIDOP);
}

TEST_F(PortsTest, ADtmfPlayerPlaysItsDigitsZeroPaddedThenEndsOnceAndGivesNone)
{
    std::vector<std::pair<int, int>> events;
    std::unique_ptr<PjPlayer> player;
    m_thread.RunSync([&] {
        player = std::make_unique<PjPlayer>(m_log, std::make_unique<DtmfMediaSource>("5", false),
                                            [&](PjPlayer& p, PjPlayer::Event e) { events.emplace_back(e, p.Played()); });
    });
    // 180 ms of tone and 40 ms of pause: 1760 samples, 11 frames of 160.
    std::vector<short> buffer(160);
    std::vector<short> all;
    for (int i = 0; i < 11; ++i) {
        pjmedia_frame f = Frame(buffer);
        ASSERT_EQ(PjMediaPort::GetFrame(&player->Port()->Port(), &f), PJ_SUCCESS) << i;
        ASSERT_EQ(f.type, PJMEDIA_FRAME_TYPE_AUDIO);
        all.insert(all.end(), buffer.begin(), buffer.end());
    }
    pjmedia_frame last = Frame(buffer);
    std::fill(buffer.begin(), buffer.end(), short(7));
    EXPECT_EQ(PjMediaPort::GetFrame(&player->Port()->Port(), &last), PJ_SUCCESS);
    EXPECT_EQ(buffer, std::vector<short>(160, 0)) << "the end comes as a frame of zeros";
    for (int i = 0; i < 2; ++i) {
        pjmedia_frame f = Frame(buffer);
        EXPECT_EQ(PjMediaPort::GetFrame(&player->Port()->Port(), &f), PJ_EINVALIDOP);
        EXPECT_EQ(f.type, PJMEDIA_FRAME_TYPE_NONE);
    }
    m_thread.Drain();
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 1760}}));
    EXPECT_EQ(m_capture.Matching("Player PjPlayer (1760 samples): OK").size(), 1u);
    // The tone, then 320 samples of pause.
    EXPECT_NE(all[100], 0);
    EXPECT_EQ(std::vector<short>(all.end() - 320, all.end()), std::vector<short>(320, 0));
    m_thread.RunSync([&] { player.reset(); });
}

TEST_F(PortsTest, ADtmfSourceReportsTheEndAfterTheLastSampleAndRefusesBadDigits)
{
    DtmfMediaSource src("1", false);
    std::vector<short> buffer(320);
    const NyDsp::RawFrame<short> f(buffer.data(), 320);
    int total = 0;
    PjMediaSourceBase::NextFrameResult r{};
    for (int i = 0; i < 10 && !(r = src.NextFrame(f)).m_end; ++i)
        total += r.m_count;
    EXPECT_EQ(total, 1760);
    EXPECT_EQ(r.m_count, 0);
    EXPECT_EQ(src.Duration(), 180);
    for (const char* bad : {"12X", "1 2", "a", "#*e"})
        EXPECT_THROW(DtmfMediaSource(bad, false), NyDsp::BadDtmfDigits) << bad;

    // A long string is kept as its characters, not as samples.
    const auto start = std::chrono::steady_clock::now();
    DtmfMediaSource big(std::string(16u << 20, '9'), true);
    EXPECT_EQ(big.NextFrame(f).m_count, 320);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(PortsTest, SilenceNeverEnds)
{
    SilenceMediaSource src;
    EXPECT_EQ(src.AudioParams(), (PjAudioParams{1, 8000, 16, 160}));
    std::vector<short> buffer(160, 5);
    for (int i = 0; i < 1000; ++i) {
        const auto r = src.NextFrame(NyDsp::RawFrame<short>(buffer.data(), 160));
        ASSERT_EQ(r.m_count, 160);
        ASSERT_FALSE(r.m_end);
    }
    EXPECT_EQ(buffer, std::vector<short>(160, 0));
}

// Frames given to the listener's port as the conference gives them; the digits come back marked.
// Once the listener closes, its port refuses every frame and no digit comes from them.
TEST_F(PortsTest, TheListenerMarksStandardAndSpecialDigitsAndRefusesFramesOnceClosing)
{
    std::vector<std::string> texts;
    std::unique_ptr<PjDtmfDetector> listener;
    m_thread.RunSync([&] {
        listener = std::make_unique<PjDtmfDetector>(m_log, [&](const std::string& t) { texts.push_back(t); });
    });
    // The digits come on the listener's thread: read there.
    const auto received = [&] {
        std::vector<std::string> copy;
        m_thread.RunSync([&] { copy = texts; });
        return copy;
    };
    EXPECT_EQ(listener->Port()->Name(), "DtmfListenerPort");
    // 30 frames of a digit at -10 dB and silence; each put's status.
    const auto putDigit = [&](const std::string& digit, bool special) {
        NyDsp::DtmfGeneratorProfile profile;
        profile.special = special;
        profile.power = -10;
        NyDsp::DtmfGenerator gen(profile);
        gen.Add(digit);
        std::vector<short> buffer(160);
        std::vector<pj_status_t> statuses;
        for (int i = 0; i < 30; ++i) {
            for (short& s : buffer)
                s = gen.SamplesLeft() > 0 ? static_cast<short>(gen.NextSample()) : 0;
            pjmedia_frame f = Frame(buffer);
            statuses.push_back(PjMediaPort::PutFrame(&listener->Port()->Port(), &f));
        }
        return statuses;
    };
    EXPECT_EQ(putDigit("5", false), std::vector<pj_status_t>(30, PJ_SUCCESS));
    EXPECT_EQ(putDigit("5", true), std::vector<pj_status_t>(30, PJ_SUCCESS));
    const auto fed = std::chrono::steady_clock::now();
    ASSERT_TRUE(ProtoTest::WaitUntil([&] { return received().size() >= 2; }, 5000));
    EXPECT_EQ(received(), (std::vector<std::string>{"D5", "M5"}));
    const auto took = std::chrono::steady_clock::now() - fed;

    m_thread.RunSync([&] { listener->Close(); });
    EXPECT_EQ(putDigit("7", false), std::vector<pj_status_t>(30, PJ_EINVALIDOP));
    // Twice as long as the digits above took to come: nothing more is detected.
    const auto until = std::chrono::steady_clock::now() + 2 * took + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_thread.Drain();
    }
    EXPECT_EQ(received(), (std::vector<std::string>{"D5", "M5"}));
    m_thread.RunSync([&] { listener.reset(); });
}

// The listener's hand-over is due every 20 ms; listeners destroyed around that moment. The timer
// thread must not reach a listener whose destruction has begun (the thread sanitizer reports the
// timer's post racing the destruction otherwise).
TEST_F(PortsTest, AListenerDestroyedWhileItsHandOverIsDueStopsTheTimerFirst)
{
    std::vector<std::string> texts;
    for (int round = 0; round < 90; ++round) {
        std::unique_ptr<PjDtmfDetector> listener;
        m_thread.RunSync([&] {
            listener = std::make_unique<PjDtmfDetector>(m_log, [&](const std::string& t) { texts.push_back(t); });
        });
        // From just before to just after the first due time.
        std::this_thread::sleep_for(std::chrono::microseconds(18000 + 500 * (round % 9)));
        m_thread.RunSync([&] { listener.reset(); });
    }
    m_thread.Drain();
    EXPECT_TRUE(texts.empty());
}

}  // namespace
