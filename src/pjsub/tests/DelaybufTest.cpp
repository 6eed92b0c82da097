// Delay buffer between capture (put) and playback (get): order, underflow generation and its log
// line, overflow drop, latency shrinking and reset.
#include "AudioTestEnv.h"

using namespace AudioTest;

namespace {

// Samples per frame. At the 16000 Hz rate that Create uses this is 10 ms of audio, so a maxDelayMs
// of 80 gives room for 8 frames and 100 gives 1600 samples.
constexpr unsigned kSpf = 160;

// Each test gets its own pool and at most one delay buffer. The buffer is allocated from that
// pool, so TearDown destroys the buffer first and releases the pool after it.
class DelaybufTest : public PjlibFixture {
protected:
    void SetUp() override
    {
        // The base SetUp must run first, because the pool below is created from its Factory().
        PjlibFixture::SetUp();
        m_pool = pj_pool_create(Factory(), "delaybuf", 4096, 4096, nullptr);
    }
    void TearDown() override
    {
        // m_buf stays null in tests that never call Create, such as ArgumentChecks, so no destroy
        // is attempted for them.
        if (m_buf)
            pjmedia_delay_buf_destroy(m_buf);
        pj_pool_release(m_pool);
        PjlibFixture::TearDown();
    }
    void Create(unsigned maxDelayMs, unsigned options = 0)
    {
        // The buffer is mono at 16 kHz and named "Master/sound", the prefix that every expected
        // log line carries. An ASSERT inside this void helper ends only the helper, not the
        // calling test.
        ASSERT_EQ(pjmedia_delay_buf_create(m_pool, "Master/sound", 16000, kSpf, 1, maxDelayMs, options, &m_buf),
                  PJ_SUCCESS);
    }
    // Frame n: sample values n*200 + i, so the order is visible.
    static Samples Numbered(unsigned n)
    {
        Samples s(kSpf);
        // Values for frame n run from n*200 to n*200+159. Frame 2, for example, holds 400..559, so
        // no two frames share a value. The largest n used here, 99, tops out at 19959, which still
        // fits pj_int16_t.
        for (unsigned i = 0; i < kSpf; ++i)
            s[i] = static_cast<pj_int16_t>(n * 200 + i);
        return s;
    }
    void Put(Samples s) { ASSERT_EQ(pjmedia_delay_buf_put(m_buf, s.data()), PJ_SUCCESS); }
    Samples Get()
    {
        Samples s(kSpf);
        // EXPECT rather than ASSERT, so that a failing get still returns a frame for the caller's
        // comparison.
        EXPECT_EQ(pjmedia_delay_buf_get(m_buf, s.data()), PJ_SUCCESS);
        return s;
    }
    std::vector<std::string> LogTexts()
    {
        std::vector<std::string> out;
        // Each line becomes its level, a space, and the text with its leading spaces removed. A
        // level-4 line, for example, compares as "4 Master/sound ...".
        for (const LogLine& l : LogCapture::Take())
            out.push_back(std::to_string(l.level) + " " + l.text.substr(l.text.find_first_not_of(' ')));
        return out;
    }

    pj_pool_t *m_pool = nullptr;
    pjmedia_delay_buf *m_buf = nullptr;
};

TEST_F(DelaybufTest, FramesComeOutInOrder)
{
    // Two queued frames fit easily in 80 ms. get_count reports samples, so it is 0 once the third
    // frame has been taken.
    Create(80);
    Put(Numbered(1));
    Put(Numbered(2));
    EXPECT_EQ(Get(), Numbered(1));
    Put(Numbered(3));
    EXPECT_EQ(Get(), Numbered(2));
    EXPECT_EQ(Get(), Numbered(3));
    EXPECT_EQ(pjmedia_delay_buf_get_count(m_buf), 0u);
}

TEST_F(DelaybufTest, UnderflowIsLoggedAndFilledWithAFadingRepeat)
{
    Create(80);
    LogCapture::Clear();
    // Nothing has ever been put, so the generated frame is all zeros and one level-4 line reports
    // buf_cnt=0.
    EXPECT_EQ(Get(), Samples(kSpf, 0)) << "no history: silence";
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"4 Master/sound Underflow, buf_cnt=0, will generate 1 frame"}));

    Samples tone = Tone(500, 16000, -6, kSpf);
    Put(tone);
    EXPECT_EQ(Get(), tone);
    LogCapture::Clear();
    // Both gets find the buffer empty, so each one generates a frame and logs a line. gen1 must be
    // quieter than the tone but within 7 dB of it. gen2 must sit about 6 dB below gen1, since
    // halving the amplitude gives 20*log10(0.5) ≈ -6.02 dB.
    Samples gen1 = Get();
    Samples gen2 = Get();
    EXPECT_EQ(LogTexts().size(), 2u);
    EXPECT_LT(RmsDb(gen1), RmsDb(tone));
    EXPECT_GT(RmsDb(gen1), RmsDb(tone) - 7);
    EXPECT_NEAR(RmsDb(gen2), RmsDb(gen1) - 6, 1.5) << "each generated frame fades by half";
    EXPECT_GT(Share(gen1, 500, 16000), 0.9) << "the repetition keeps the tone";
}

TEST_F(DelaybufTest, OverflowDropsTheOldestSamples)
{
    Create(100, PJMEDIA_DELAY_BUF_SIMPLE_FIFO);   // 1600 samples = 10 frames
    // Twelve frames go into room for ten. Puts 11 and 12 each drop one frame from the front while
    // the count is 1600, which leaves frames 3..12 in the buffer.
    for (unsigned n = 1; n <= 12; ++n)
        Put(Numbered(n));
    std::vector<std::string> log = LogTexts();
    EXPECT_EQ(log, (std::vector<std::string>{"4 Master/sound Dropping 160 eldest samples, buf_cnt=1600",
                                             "4 Master/sound Dropping 160 eldest samples, buf_cnt=1600"}));
    EXPECT_EQ(pjmedia_delay_buf_get_count(m_buf), 1600u);
    EXPECT_EQ(Get(), Numbered(3));
}

TEST_F(DelaybufTest, LatencyBeyondTheBurstsShrinksByHalfFrames)
{
    // 200 ms is room for 20 frames, so the four-frame lead never overflows. The tone's
    // start-offset argument n*kSpf carries the 300 Hz phase across frame boundaries.
    Create(200);
    // The capture side got four frames ahead once, then runs in step with playback.
    for (unsigned n = 0; n < 4; ++n)
        Put(Tone(300, 16000, -10, kSpf, n * kSpf));
    LogCapture::Clear();
    unsigned shrinks = 0;
    Samples out;
    // Each step puts one frame and then gets one, so only the buffer's own adjustments change the
    // surplus. Every frame that comes out is appended to out for the jump check.
    for (unsigned n = 4; n < 404; ++n) {
        Put(Tone(300, 16000, -10, kSpf, n * kSpf));
        Samples got = Get();
        out.insert(out.end(), got.begin(), got.end());
    }
    for (const std::string& line : LogTexts()) {
        if (line.find("Buffer size adjusted from") != std::string::npos)
            ++shrinks;
    }
    // 4 frames ahead: at each get 5 frames are there; shrinking stops below 2 frames at a get.
    EXPECT_EQ(shrinks, 7u);
    // Worked through: 7 cuts of 80 samples take the 640-sample lead down to 80. That lies inside
    // [kSpf/2, kSpf), which the next two checks require.
    unsigned count = pjmedia_delay_buf_get_count(m_buf);
    EXPECT_GE(count, 0u + kSpf / 2);
    EXPECT_LT(count, kSpf);
    // The cuts are blended: no sample jumps by more than the tone's own steepest step.
    double steepest = 32767 * std::pow(10.0, -10 / 20.0) * 2 * M_PI * 300 / 16000;
    for (std::size_t i = 1; i < out.size(); ++i)
        ASSERT_LE(std::abs(out[i] - out[i - 1]), steepest * 1.6 + 2) << "sample " << i;
}

TEST_F(DelaybufTest, SimpleFifoKeepsItsLatency)
{
    // With SIMPLE_FIFO nothing shrinks the lead, so 200 put/get pairs leave the four-frame head
    // start of 640 samples intact. Taking n % 100 keeps the sample values within pj_int16_t.
    Create(200, PJMEDIA_DELAY_BUF_SIMPLE_FIFO);
    for (unsigned n = 0; n < 4; ++n)
        Put(Numbered(n));
    for (unsigned n = 4; n < 204; ++n) {
        Put(Numbered(n % 100));
        Get();
    }
    EXPECT_EQ(pjmedia_delay_buf_get_count(m_buf), 4 * kSpf);
}

TEST_F(DelaybufTest, ResetEmptiesBufferAndHistory)
{
    Create(80);
    Put(Tone(500, 16000, -6, kSpf));
    Put(Tone(500, 16000, -6, kSpf));
    // One frame stays queued and the tone has played, so both the queue and the history are
    // non-empty when reset runs.
    Get();
    ASSERT_EQ(pjmedia_delay_buf_reset(m_buf), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_delay_buf_get_count(m_buf), 0u);
    EXPECT_EQ(Get(), Samples(kSpf, 0)) << "no history after reset";
}

TEST_F(DelaybufTest, ArgumentChecks)
{
    // A separate buffer from m_buf, which TearDown never touches, so this test destroys it itself
    // at the end.
    pjmedia_delay_buf *b = nullptr;
    // Each of these creates is refused: spf 0; 161 samples over 2 channels, which does not divide
    // evenly; and an options value of 8.
    EXPECT_EQ(pjmedia_delay_buf_create(m_pool, "x", 16000, 0, 1, 80, 0, &b), PJ_EINVAL);
    EXPECT_EQ(pjmedia_delay_buf_create(m_pool, "x", 16000, 161, 2, 80, 0, &b), PJ_EINVAL);
    EXPECT_EQ(pjmedia_delay_buf_create(m_pool, "x", 16000, 160, 1, 80, 8, &b), PJ_EINVAL);
    EXPECT_EQ(pjmedia_delay_buf_put(nullptr, nullptr), PJ_EINVAL);
    // Below one frame time: the 400 ms default.
    ASSERT_EQ(pjmedia_delay_buf_create(m_pool, "x", 16000, 160, 1, 5, PJMEDIA_DELAY_BUF_SIMPLE_FIFO, &b), PJ_SUCCESS);
    Samples f(kSpf, 1);
    // Fifty frames of value 1 go into 6400 samples of room (400 ms, 40 frames). The oldest frames
    // are dropped, and the count stays pinned at the full size.
    for (int i = 0; i < 50; ++i)
        pjmedia_delay_buf_put(b, f.data());
    EXPECT_EQ(pjmedia_delay_buf_get_count(b), 6400u);
    pjmedia_delay_buf_destroy(b);
}

} // namespace
